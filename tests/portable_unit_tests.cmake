# The unit tests of the portable modules that the native and the Windows
# builds both run: included by tests/CMakeLists.txt and tests/windows.cmake,
# each with its own mandelview_test(<target> <path without .cpp> <label>
# [libraries...]).

mandelview_test(escape_kernel_test viewer/escape_kernel_test unit)
mandelview_test(raster_scan_test viewer/raster_scan_test unit)
mandelview_test(bounds_text_test viewer/bounds_text_test unit)

mandelview_test(exact_iteration_test kernel/exact_iteration_test unit)
mandelview_test(general_iteration_test kernel/general_iteration_test unit)
mandelview_test(soft_orbits_test kernel/soft_orbits_test unit)
mandelview_test(scan_axis_test kernel/scan_axis_test unit)
mandelview_test(columns_ahead_test kernel/columns_ahead_test unit)

mandelview_test(number_rules_test platform/console/number_rules_test unit)

mandelview_test(arithmetic_test platform/arithmetic/arithmetic_test unit)
mandelview_test(policies_test platform/arithmetic/policies_test unit)
mandelview_test(fast_extended_test platform/arithmetic/fast_extended_test unit)
mandelview_test(soft_extended_test platform/arithmetic/soft_extended_test unit)
mandelview_test(unpacked_extended_test platform/arithmetic/unpacked_extended_test unit)
mandelview_test(wide_integer_test platform/arithmetic/wide_integer_test unit)
# Against the coprocessor itself: only where the build has it.
if(MANDELVIEW_X87)
    mandelview_test(x87_orbits_test kernel/x87_orbits_test unit)
    mandelview_test(x87_differential_test platform/arithmetic/x87_differential_test unit)
endif()

mandelview_test(environment_test platform/process/environment_test unit)
mandelview_test(settings_test platform/process/settings_test unit window_display)

mandelview_test(pc_keyboard_test platform/keyboard/pc_keyboard_test unit)

mandelview_test(changed_area_test platform/display/changed_area_test unit)
mandelview_test(vga_palette_test platform/display/vga_palette_test unit)
mandelview_test(explore_gesture_test platform/display/explore_gesture_test unit)

if(MANDELVIEW_WINDOW)
    mandelview_test(window_geometry_test platform/display/window/geometry_test unit window_display)
endif()

if(MANDELVIEW_TERMINAL)
    foreach(helper cell_geometry colours classification replies cell_picture pixel_geometry
        mouse_reports)
        mandelview_test(terminal_${helper}_test platform/display/terminal/${helper}_test unit
            terminal_display)
    endforeach()
endif()
