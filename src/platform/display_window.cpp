#include "platform/console.h"
#include "platform/display_backend.h"

// Placeholder until the SDL2 window is in: every switch is refused.
namespace {

bool open_window(const Screen&) {
    write_error_line("mandelview: this build has no window display yet");
    return false;
}
void ignore_pixel(const Screen&, int, int) {}
void nothing() {}

constexpr DisplayBackend window = {open_window, ignore_pixel, nullptr, nothing, nothing};

} // namespace

const DisplayBackend& window_backend() {
    return window;
}
