/*
 * Accepts the graphics switch and ignores pixel changes, since the display services already keep
 * the picture in their Screen.
 */
#include "platform/display/offscreen/backend.h"

#include "platform/display/offscreen/identity.h"

namespace {

bool open_offscreen(const Screen&, const DisplaySetup&) {
    return true;
}
void pixel_changed_offscreen(const Screen&, int, int) {}
void close_offscreen() {}

// With adapter_code left null, start_display reports a VGA unless a code is forced.
constexpr DisplayBackend offscreen = {
    .identity = offscreen_identity,
    .open = open_offscreen,
    .pixel_changed = pixel_changed_offscreen,
    .close = close_offscreen,
};

} // namespace

const DisplayBackend& offscreen_backend() {
    return offscreen;
}
