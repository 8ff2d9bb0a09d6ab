// The window display where the build leaves it out (MANDELVIEW_WINDOW=OFF):
// its identity alone, so that MANDELVIEW_DISPLAY=window is refused as a
// display this build leaves out.
#include "platform/display/window/backend.h"
#include "platform/display/window/identity.h"

namespace {

constexpr DisplayBackend left_out = {.identity = window_identity};

} // namespace

const DisplayBackend& window_backend() {
    return left_out;
}
