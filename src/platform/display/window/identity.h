// The window display's identity: the default wherever a window system is
// reachable, by the variables that name one; no settings of its own.
#pragma once

#include "platform/process/settings.h"

inline DefaultFit window_default_fit(const Environment& environment) {
    const bool window_system =
        environment.non_empty("DISPLAY") || environment.non_empty("WAYLAND_DISPLAY");
    return window_system ? DefaultFit::fits : DefaultFit::never;
}

inline constexpr DisplayIdentity window_identity = {
    .name = "window",
    .default_fit = window_default_fit,
};
