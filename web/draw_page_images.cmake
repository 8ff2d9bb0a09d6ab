# The page's own images, made with ImageMagick from the picture the program
# drew for its icons (draw-picture.mjs): the maskable icon, the picture
# within the middle of a black square that a launcher may cut to any shape,
# and the manifest's screenshots (a wide and a narrow screen), the picture at
# 4:3 with sharp pixels on the page's black.
#
#   cmake -DSNAPSHOT=<indexed PNG> -DCONVERT=<ImageMagick> -DOUTPUT_DIR=<folder> -P draw_page_images.cmake
#
# OUTPUT_DIR gets icon-maskable-512.png, screenshot-wide.png (1280 x 800) and
# screenshot-narrow.png (720 x 1280).
foreach(name IN ITEMS SNAPSHOT CONVERT OUTPUT_DIR)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
        message(FATAL_ERROR "draw_page_images.cmake needs -D${name}=...")
    endif()
endforeach()
file(MAKE_DIRECTORY "${OUTPUT_DIR}")

# file, filter, the picture's size, the square or screen's size. The
# maskable icon's picture lies within its middle 80 %, which every mask
# keeps; the box filter averages the pixels it shrinks, the point filter
# keeps the enlarged ones sharp.
foreach(image IN ITEMS "icon-maskable-512.png|Box|384x288|512x512" "screenshot-wide.png|Point|1064x800|1280x800"
                       "screenshot-narrow.png|Point|720x540|720x1280")
    string(REPLACE "|" ";" parts "${image}")
    list(GET parts 0 file)
    list(GET parts 1 filter)
    list(GET parts 2 picture)
    list(GET parts 3 ground)
    execute_process(
        COMMAND "${CONVERT}" "${SNAPSHOT}"
            -filter ${filter} -resize "${picture}!"
            -background black -gravity center -extent "${ground}"
            -strip -define png:exclude-chunks=date,time
            "PNG24:${OUTPUT_DIR}/${file}"
        ERROR_VARIABLE complained
        RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "ImageMagick made no ${file}:\n${complained}")
    endif()
endforeach()
