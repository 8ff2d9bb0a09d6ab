/*
 * Decides from two environment variables alone, without trying to connect to a window system.
 */
#include "platform/display/window/identity.h"

DefaultFit window_default_fit(const Environment& environment) {
    const bool window_system =
        environment.non_empty("DISPLAY") || environment.non_empty("WAYLAND_DISPLAY");
    return window_system ? DefaultFit::fits : DefaultFit::never;
}
