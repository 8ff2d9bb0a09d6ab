# The web edition's tests: the unit tests of the number rules and the
# software arithmetic compiled to WebAssembly and run under node, the page's
# own scripts under node's test runner, and the page in a real browser
# against the native program's pictures (label browser).
include(GoogleTest)

# GoogleTest from Debian's source package, compiled with Emscripten like the
# code under test; without threads, which the tests do not use.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(MANDELVIEW_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (libgtest-dev)")
add_subdirectory(${MANDELVIEW_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

find_program(MANDELVIEW_NODE NAMES node nodejs REQUIRED)
# The generated glue takes node's own fetch for a browser's and cannot load
# its code with it.
set(node_command ${MANDELVIEW_NODE} --no-experimental-fetch)

# A unit test as a node program: the same sources as natively, the host's
# files reachable (the fixtures), the exit status the tests' own.
function(mandelview_wasm_test name path)
    add_executable(${name} ${path}.cpp)
    target_link_libraries(${name} PRIVATE viewer offscreen_display ${ARGN} GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE
        MANDELVIEW_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    target_link_options(${name} PRIVATE
        "SHELL:-s ENVIRONMENT=node" "SHELL:-s NODERAWFS=1" "SHELL:-s EXIT_RUNTIME=1"
        "SHELL:-s ALLOW_MEMORY_GROWTH=1")
    set_property(TARGET ${name} PROPERTY RULE_LAUNCH_LINK
        "${CMAKE_COMMAND} -E env NODE_PATH=${MANDELVIEW_NODE_PATH}")
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${node_command})
    gtest_discover_tests(${name} TEST_PREFIX wasm. DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 LABELS unit)
endfunction()

mandelview_wasm_test(number_rules_test platform/console/number_rules_test)
mandelview_wasm_test(arithmetic_test platform/arithmetic/arithmetic_test)
mandelview_wasm_test(policies_test platform/arithmetic/policies_test)
mandelview_wasm_test(soft_extended_test platform/arithmetic/soft_extended_test)
mandelview_wasm_test(unpacked_extended_test platform/arithmetic/unpacked_extended_test)
mandelview_wasm_test(fast_extended_test platform/arithmetic/fast_extended_test)
mandelview_wasm_test(general_iteration_test kernel/general_iteration_test)
mandelview_wasm_test(soft_orbits_test kernel/soft_orbits_test)
mandelview_wasm_test(exact_iteration_test kernel/exact_iteration_test)
mandelview_wasm_test(scan_axis_test kernel/scan_axis_test)
mandelview_wasm_test(columns_ahead_test kernel/columns_ahead_test)
# The operands of the kernel's iteration and the scan's sums, by kind.
foreach(test general_iteration_test exact_iteration_test fast_extended_test)
    target_sources(${test} PRIVATE support/kernel_operands.cpp)
endforeach()
mandelview_wasm_test(wide_integer_test platform/arithmetic/wide_integer_test)
mandelview_wasm_test(escape_kernel_test viewer/escape_kernel_test)
mandelview_wasm_test(raster_scan_test viewer/raster_scan_test)
mandelview_wasm_test(bounds_text_test viewer/bounds_text_test)
mandelview_wasm_test(environment_test platform/process/environment_test)
mandelview_wasm_test(settings_test platform/process/settings_test window_display)
mandelview_wasm_test(posix_kernel_switch_test platform/process/posix_kernel_switch_test)
mandelview_wasm_test(vga_palette_test platform/display/vga_palette_test)

# The page's own scripts.
file(GLOB page_unit_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/tests/unit/*.test.mjs)
add_test(NAME page.unit COMMAND ${MANDELVIEW_NODE} --test ${page_unit_tests}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
set_tests_properties(page.unit PROPERTIES LABELS unit TIMEOUT 120)

# The page in a real browser, against the native program: each file of
# web/tests/browser/ one test, with the built site, the native build to hold it
# to (MANDELVIEW_NATIVE_PROGRAM, a native build's src/mandelview) and the
# browser (found on the PATH, or MANDELVIEW_CHROMIUM).
set(MANDELVIEW_NATIVE_PROGRAM "" CACHE FILEPATH "A native mandelview for the browser tests to compare with")
if(NOT MANDELVIEW_NATIVE_PROGRAM)
    message(FATAL_ERROR "The browser tests compare the page with the native program: "
        "configure with -DMANDELVIEW_NATIVE_PROGRAM=<native build>/src/mandelview, "
        "or -DMANDELVIEW_TESTS=OFF")
endif()
file(GLOB browser_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/tests/browser/*.test.mjs)
foreach(path ${browser_tests})
    get_filename_component(name ${path} NAME_WE)
    add_test(NAME page.browser.${name} COMMAND ${MANDELVIEW_NODE} --test ${path}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
    set_tests_properties(page.browser.${name} PROPERTIES LABELS browser TIMEOUT 600
        ENVIRONMENT "MANDELVIEW_SITE=${MANDELVIEW_SITE_DIR};MANDELVIEW_NATIVE_PROGRAM=${MANDELVIEW_NATIVE_PROGRAM}")
endforeach()
