// The picture of a view as the offscreen display holds it after the scan.
#pragma once

#include "kernel/columns_ahead.h"
#include "platform/display/display.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/screen.h"
#include "support/arithmetic_policies.h"
#include "viewer/raster_scan.h"

#include <cstdlib>

// The threads a test's pictures are computed with: the suite's
// MANDELVIEW_THREADS, else one per processor, as a run of the program has them.
inline void choose_suite_threads() {
    const char* threads = std::getenv("MANDELVIEW_THREADS");
    choose_threads(threads != nullptr ? std::atoi(threads) : 0);
}

template <typename Fpu = DefaultArithmetic>
Screen render_offscreen(const ViewBounds& bounds) {
    choose_suite_threads();
    start_display({.backend = &offscreen_backend()});
    set_video_mode(MODE_256);
    render_view_with<Fpu>(bounds, 320, 200, 255);
    Screen screen = current_screen();
    set_video_mode(MODE_RESTORE);
    return screen;
}
