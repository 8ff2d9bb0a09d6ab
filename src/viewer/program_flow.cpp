/*
 * Carries one ViewBounds from the console scan through the checks and the drawing to the closing
 * echo. Both refusals come before the first mode change, so their exits have no display to
 * restore, and the echo is printed only after the restore.
 */
#include "viewer/program_flow.h"

#include "platform/console/console.h"
#include "platform/display/display.h"
#include "platform/keyboard/keyboard.h"
#include "platform/process/process.h"
#include "viewer/bounds_text.h"
#include "viewer/raster_scan.h"
#include "viewer/view_bounds.h"

#include <cstdint>

int run_viewer() {
    // Bounds that receive no number stay at +0.
    ViewBounds bounds{};

    print_text(" Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25 \n");
    console_scan(bounds_format, &bounds.min_x, &bounds.max_x, &bounds.min_y, &bounds.max_y);

    // Equal bounds are refused too, as they span no area; input without any number leaves 0 >= 0
    // and ends here.
    if (bounds.min_x >= bounds.max_x || bounds.min_y >= bounds.max_y) {
        print_text("\n Illegal data \n");
        end_process(1);
    }

    const VideoConfig config = query_adapter();
    if (config.adapter_code != ADAPTER_MCGA && config.adapter_code != ADAPTER_VGA) {
        print_text("\n Error: Cannot set graphics mode \n");
        end_process(2);
    }

    set_video_mode(MODE_256);

    std::int16_t width = 320;
    std::int16_t height = 200;
    std::int16_t limit = 255;
    render_view(bounds, width, height, limit);

    // Polls without reading the key.
    while (!key_available()) {
    }

    set_video_mode(MODE_RESTORE);

    console_print(" Input values:  %10.6f %10.6f %10.6f %10.6f \n", bounds.min_x, bounds.max_x,
                  bounds.min_y, bounds.max_y);
    return 0;
}
