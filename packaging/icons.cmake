# SPDX-License-Identifier: MIT
# The icons the program draws of itself, for the desktop (packaging/) and for
# the page (web/): the view they show, their sizes, ImageMagick, which turns
# the picture into squares (draw_icons.cmake), and the files they make.

set(MANDELVIEW_ICON_BOUNDS "-2.1 0.7 -1.05 1.05") # the whole set, filling a 4:3 frame
set(MANDELVIEW_ICON_SIZES 48 128 256)

# MANDELVIEW_CONVERT: ImageMagick 7 calls itself magick, 6 convert, which
# Debian's installs as convert-im6.q16 behind an alternatives link: the
# program itself first, before any other convert on the PATH. One that is not
# ImageMagick's would draw no icon. what_else says how to do without.
function(mandelview_find_imagemagick what_else)
    find_program(MANDELVIEW_CONVERT NAMES magick convert-im6.q16 convert)
    if(MANDELVIEW_CONVERT)
        execute_process(COMMAND ${MANDELVIEW_CONVERT} -version
            OUTPUT_VARIABLE convert_version ERROR_QUIET RESULT_VARIABLE convert_status)
    endif()
    if(NOT MANDELVIEW_CONVERT OR NOT convert_status EQUAL 0
            OR NOT convert_version MATCHES "ImageMagick")
        message(FATAL_ERROR "The icons need ImageMagick (Debian's imagemagick), found: "
                            "'${MANDELVIEW_CONVERT}'; ${what_else}")
    endif()
endfunction()

# The icon files draw_icons.cmake makes under folder, one for each size.
function(mandelview_icon_files folder out_var)
    set(files)
    foreach(size IN LISTS MANDELVIEW_ICON_SIZES)
        list(APPEND files ${folder}/hicolor/${size}x${size}/apps/mandelview.png)
    endforeach()
    set(${out_var} ${files} PARENT_SCOPE)
endfunction()
