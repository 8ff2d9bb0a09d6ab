#include "platform/display/backend.h"

namespace {

bool open_offscreen(const Screen&) {
    return true;
}
void pixel_changed_offscreen(const Screen&, int, int) {}
void close_offscreen() {}
void abandon_offscreen() {}

constexpr DisplayBackend offscreen = {
    open_offscreen, pixel_changed_offscreen, nullptr, close_offscreen, abandon_offscreen,
};

} // namespace

const DisplayBackend& offscreen_backend() {
    return offscreen;
}
