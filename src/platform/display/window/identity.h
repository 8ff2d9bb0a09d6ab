// The window display's identity: the default wherever a window system is
// there to open it on; no settings of its own.
#pragma once

#include "platform/process/settings.h"

// Where a window is the default: on X11 and Wayland where the variables name
// a window system (posix_window_system.cpp); on Windows, where the program
// has no console of its own to draw on, as when it was started from the
// desktop rather than from a shell (windows_window_system.cpp).
DefaultFit window_default_fit(const Environment& environment);

inline constexpr DisplayIdentity window_identity = {
    .name = "window",
    .default_fit = window_default_fit,
};
