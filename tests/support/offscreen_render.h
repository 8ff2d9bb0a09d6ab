// The picture of a view as the offscreen display holds it after the scan.
#pragma once

#include "platform/display/display.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/screen.h"
#include "support/arithmetic_policies.h"
#include "viewer/raster_scan.h"

template <typename Fpu = DefaultArithmetic>
Screen render_offscreen(const ViewBounds& bounds) {
    start_display({.backend = &offscreen_backend()});
    set_video_mode(MODE_256);
    render_view_with<Fpu>(bounds, 320, 200, 255);
    Screen screen = current_screen();
    set_video_mode(MODE_RESTORE);
    return screen;
}
