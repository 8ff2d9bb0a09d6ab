// The terminal display where the build leaves it out (MANDELVIEW_TERMINAL=OFF):
// its identity alone, so that MANDELVIEW_DISPLAY=terminal is refused as a
// display this build leaves out and MANDELVIEW_TERMINAL_GRAPHICS is still
// checked.
#include "platform/display/terminal/backend.h"
#include "platform/display/terminal/identity.h"

namespace {

constexpr DisplayBackend left_out = {.identity = terminal_identity};

} // namespace

const DisplayBackend& terminal_backend() {
    return left_out;
}
