/*
 * Acts on pending signals, then runs the open display's step, at each look.
 */
#include "platform/process/interruption_point.h"

#include "platform/process/exit_signals.h"

namespace {

// The open display's, while it has one.
InterruptionStep display_step = nullptr;

} // namespace

void look_at_interruptions() {
    // Reset first, so that a signal noted during the steps below can still zero the count.
    interruption_detail::points_until_look = interruption_detail::points_between_looks;
    handle_pending_signal();
    if (display_step != nullptr) {
        display_step();
    }
}

void set_interruption_step(InterruptionStep step) {
    display_step = step;
}
