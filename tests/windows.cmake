# The Windows edition's tests, cross-built with mingw-w64 and run under wine
# (the toolchain's emulator, cmake/wine-run): the unit tests of every portable
# module, the Windows files' own tests, and the program started from inside
# wine with pipes made there (support/windows_child.cpp). What needs the host
# around wine (a pseudo-terminal, an X server) is tested from the host:
# tests/platform/windows_edition_test.cpp in a native build given the program
# (MANDELVIEW_WINDOWS_PROGRAM).

# Debian has no Windows build of GoogleTest: it is built from its sources
# (the googletest package), without its own warnings as errors.
set(googletest_sources /usr/src/googletest CACHE PATH "GoogleTest's sources, for the Windows tests")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${googletest_sources} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main)
    target_compile_options(${target} PRIVATE -Wno-error)
endforeach()
include(GoogleTest)

add_library(test_support STATIC
    support/kernel_operands.cpp
    support/picture_views.cpp
    support/windows_png_reader.cpp
    support/windows_temporary_folder.cpp
    support/windows_child.cpp
)
target_include_directories(test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_support PUBLIC viewer offscreen_display gtest windowscodecs ole32 uuid)
# The program support/windows_child.cpp starts.
target_compile_definitions(test_support PRIVATE
    MANDELVIEW_BINARY="$<TARGET_FILE_NAME:mandelview>"
    MANDELVIEW_BINARY_FOLDER="$<TARGET_FILE_DIR:mandelview>")

# One wine server for all the tests, made persistent, so that each test
# program does not start one anew (and wait for it to go), and stopped after
# them. Wine's own services (services.exe, winedevice.exe, plugplay.exe, ...)
# start with the first program of a server and keep that program's standard
# error open as long as the server runs: a test's would keep the test runner
# waiting for its end until its time ran out. So a program of the fixture's
# own starts them, with every standard stream on the null device.
set(wine_prefix ${PROJECT_BINARY_DIR}/wine-prefix)
add_test(NAME WineServer.Start COMMAND sh -c [=[
    exec </dev/null >/dev/null 2>&1
    [ -f "$WINEPREFIX/.made" ] || "$0" cmd.exe /c exit || exit
    # A server still lingering after the build's last program would not
    # become persistent.
    wineserver -k; wineserver -w
    wineserver -p && wine cmd.exe /c exit
    ]=] ${PROJECT_SOURCE_DIR}/cmake/wine-run)
add_test(NAME WineServer.Stop COMMAND sh -c "wineserver -k </dev/null >/dev/null 2>&1; true")
set_tests_properties(WineServer.Start PROPERTIES FIXTURES_SETUP wine_server)
set_tests_properties(WineServer.Stop PROPERTIES FIXTURES_CLEANUP wine_server)
set_tests_properties(WineServer.Start WineServer.Stop PROPERTIES
    ENVIRONMENT "WINEPREFIX=${wine_prefix};WINEDEBUG=-all" LABELS "unit;process")

# Not run here: the death tests, whose children GoogleTest starts again
# from the test program (the traps are the process tests' here), and the
# settings' defaults of the POSIX edition, whose window is the default where
# DISPLAY is set (on Windows, where the program has no console of its own).
set(not_on_windows "-*DeathTest*:Settings.DefaultsWithNothingSet:Settings.AReachableWindowSystemMakesTheWindowTheDefault:Settings.EmptyValuesCountAsUnset")
function(mandelview_test name path label)
    add_executable(${name} ${path}.cpp)
    target_link_libraries(${name} PRIVATE test_support viewer ${ARGN} gtest_main)
    target_compile_definitions(${name} PRIVATE
        MANDELVIEW_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER ${not_on_windows}
        PROPERTIES TIMEOUT 120 LABELS ${label} FIXTURES_REQUIRED wine_server)
    if(NOT label STREQUAL "unit")
        add_dependencies(${name} mandelview)
    endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/portable_unit_tests.cmake)

if(MANDELVIEW_HAS_CHARCONV_DECIMAL)
    add_library(number_rules_clib STATIC
        ${PROJECT_SOURCE_DIR}/src/platform/console/number_rules.cpp
        ${PROJECT_SOURCE_DIR}/src/platform/console/decimal_conversion_clib.cpp)
    target_include_directories(number_rules_clib PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(number_rules_clib PRIVATE MANDELVIEW_CHARCONV_DECIMAL=0)
    add_executable(number_rules_clib_test platform/console/number_rules_test.cpp)
    target_link_libraries(number_rules_clib_test PRIVATE number_rules_clib gtest_main)
    gtest_discover_tests(number_rules_clib_test DISCOVERY_TIMEOUT 60 TEST_PREFIX clib.
        PROPERTIES TIMEOUT 120 LABELS unit FIXTURES_REQUIRED wine_server)
    mandelview_test(decimal_conversion_test platform/console/decimal_conversion_test unit)
endif()

mandelview_test(windows_snapshot_file_test platform/display/windows_snapshot_file_test unit)

if(MANDELVIEW_TERMINAL)
    mandelview_test(terminal_cell_encoder_test platform/display/terminal/cell_encoder_test unit
        terminal_display)
endif()

if(MANDELVIEW_WINDOW)
    mandelview_test(window_virtual_keys_test platform/display/window/virtual_keys_test unit
        window_display)
endif()

# The program started from inside wine, its streams pipes made there.
mandelview_test(windows_console_test platform/console/windows_streams_test process)

# The AVX2 lanes in the program ask for no 32-byte alignment (see
# src/kernel/CMakeLists.txt): no aligned move of a 256- or 512-bit register,
# where the disassembly has 256-bit code at all.
add_test(NAME WindowsProgram.NoWideVectorMoveAsksForAlignment
    COMMAND sh -c [=[
        code="$("$0" -d --no-show-raw-insn "$1")" || exit 1
        printf '%s\n' "$code" | grep -q '%ymm' || { echo "no 256-bit code in $1"; exit 1; }
        ! printf '%s\n' "$code" | grep -E 'v(movap[sd]|movdqa(32|64)?|movntp[sd]|movntdqa?)[[:space:]].*%[yz]mm'
    ]=] ${CMAKE_OBJDUMP} $<TARGET_FILE:mandelview>)
set_tests_properties(WindowsProgram.NoWideVectorMoveAsksForAlignment PROPERTIES LABELS unit)
