# SPDX-License-Identifier: MIT
# Draws the icons with the viewer itself: runs it off screen on a view of the
# set that reads well when small, takes its snapshot and turns it, with
# ImageMagick, into square icons of each size, the 4:3 picture centred on a
# transparent ground.
#
#   cmake -DVIEWER=<program> [-DEMULATOR=<command;args>] -DCONVERT=<ImageMagick>
#         -DBOUNDS="<min x> <max x> <min y> <max y>" -DSIZES="48;128;256"
#         -DOUTPUT_DIR=<folder> -P draw_icons.cmake
#
# or, where the viewer's snapshot of the view was taken otherwise (the web
# edition's program, which saves no files of its own):
#
#   cmake -DSNAPSHOT=<indexed PNG> -DCONVERT=... -DSIZES=... -DOUTPUT_DIR=... -P draw_icons.cmake
#
# OUTPUT_DIR gets hicolor/<size>x<size>/apps/mandelview.png for each size.
set(required CONVERT SIZES OUTPUT_DIR)
if(NOT DEFINED SNAPSHOT)
    list(APPEND required VIEWER BOUNDS)
endif()
foreach(name IN LISTS required)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
        message(FATAL_ERROR "draw_icons.cmake needs -D${name}=...")
    endif()
endforeach()

set(work "${OUTPUT_DIR}/drawing")
file(REMOVE_RECURSE "${work}")
if(NOT DEFINED SNAPSHOT)
    file(MAKE_DIRECTORY "${work}")
    file(WRITE "${work}/bounds.txt" "${BOUNDS}\n")
    set(SNAPSHOT "${work}/snapshot.png")

    # Nothing of the builder's own settings may choose another display, adapter
    # or file.
    set(ENV{MANDELVIEW_DISPLAY} offscreen)
    set(ENV{MANDELVIEW_ADAPTER} vga)
    set(ENV{MANDELVIEW_SNAPSHOT} "${SNAPSHOT}")
    execute_process(
        COMMAND ${EMULATOR} "${VIEWER}"
        INPUT_FILE "${work}/bounds.txt"
        OUTPUT_VARIABLE said
        ERROR_VARIABLE complained
        RESULT_VARIABLE status)
    if(NOT status STREQUAL "0" OR NOT EXISTS "${SNAPSHOT}")
        message(FATAL_ERROR "the viewer drew no picture for the icons (status ${status}):\n"
                            "${said}${complained}")
    endif()
endif()

foreach(size IN LISTS SIZES)
    # The picture is 320 x 200 pixels shown at 4:3; the box filter averages
    # the pixels each icon pixel covers, so fine detail turns to its mean
    # colour instead of to noise. No time stamps: the same viewer draws the
    # same files.
    math(EXPR picture_height "${size} * 3 / 4")
    set(folder "${OUTPUT_DIR}/hicolor/${size}x${size}/apps")
    file(MAKE_DIRECTORY "${folder}")
    execute_process(
        COMMAND "${CONVERT}" "${SNAPSHOT}"
            -filter Box -resize "${size}x${picture_height}!"
            -background none -gravity center -extent "${size}x${size}"
            -strip -define png:exclude-chunks=date,time
            "PNG32:${folder}/mandelview.png"
        ERROR_VARIABLE complained
        RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "ImageMagick made no ${size} x ${size} icon:\n${complained}")
    endif()
endforeach()
file(REMOVE_RECURSE "${work}")
