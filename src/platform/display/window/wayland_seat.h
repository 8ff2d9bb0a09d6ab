// Whether the Wayland compositor the environment names offers a seat (a
// keyboard or pointer): SDL before 2.30 crashes while starting its Wayland
// video on a compositor without one, such as a headless or kiosk compositor
// with no input devices.
#pragma once

#include "platform/process/environment.h"

enum class WaylandSeat {
    no_compositor, // none answers where the environment points
    absent,        // the compositor answered without a seat
    present,
    unknown, // not looked at: the probe is not built, the Wayland client
             // library cannot be loaded, or WAYLAND_SOCKET hands over a
             // connection that only its first user may take
};

// environment is the process's own as start-up read it: a WAYLAND_SOCKET in
// it is left alone; the Wayland library finds the compositor by the same
// variables.
WaylandSeat wayland_seat(const Environment& environment);
