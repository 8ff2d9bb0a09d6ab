// The web display outside the web edition (MANDELVIEW_WEB=OFF): its identity
// alone, so that MANDELVIEW_DISPLAY=web is refused as a display this build
// leaves out.
#include "platform/display/web/backend.h"
#include "platform/display/web/identity.h"

namespace {

constexpr DisplayBackend left_out = {.identity = web_identity};

} // namespace

const DisplayBackend& web_backend() {
    return left_out;
}
