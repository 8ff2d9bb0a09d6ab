// Where a long computation lets the process attend to what cannot wait for it:
// an exit or stop signal that its handler noted, and the open display's own
// step (a window's events). The arithmetic passes one interruption point for
// every point of the picture, so that whatever the view, and on either
// arithmetic path, a signal is acted on within one point's iterations rather
// than at the next pixel plotted, which in a view inside the set never comes.
#pragma once

#include <csignal>

namespace interruption_detail {

// How many points pass between looks when nothing asks for one: a window's
// events are then looked at about every 16 points, whose iterations take
// from a fraction of a microsecond to about 7 us each on the software path.
inline constexpr std::sig_atomic_t points_between_looks = 16;

// Counts down to the next look; a signal handler sets it to zero, so that the
// very next point looks. A handler that runs between the load and the store of
// the count down has its zero overwritten: the look then comes at most
// points_between_looks points later, which still bounds the wait.
inline volatile std::sig_atomic_t points_until_look = 0;

} // namespace interruption_detail

// Acts on a pending exit or stop signal (handle_pending_signal) and runs the
// display's step; sets the count for the next look.
void look_at_interruptions();

// One point of the computation: a decrement and a test, and once every so many
// points, or at once after a signal, the look.
inline void interruption_point() {
    const std::sig_atomic_t left = interruption_detail::points_until_look - 1;
    interruption_detail::points_until_look = left;
    if (left <= 0) [[unlikely]] {
        look_at_interruptions();
    }
}

// The next interruption point looks. Async-signal-safe.
inline void look_at_next_interruption_point() {
    interruption_detail::points_until_look = 0;
}

// What the open display does at a look while the picture is drawn (nullptr
// for nothing): cheap when there is nothing to do, since it comes often. It
// may act on the exit signals as any display operation does. The display
// services install a backend's step when it opens and clear it when it
// closes.
using InterruptionStep = void (*)();
void set_interruption_step(InterruptionStep step);
