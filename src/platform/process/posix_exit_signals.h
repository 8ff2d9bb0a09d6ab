// What other POSIX files need of the exit signals beyond exit_signals.h.
#pragma once

#include "platform/process/exit_signals.h"

#include <signal.h>

// The signal mask as it was before held: for a wait that lets the exit and
// stop signals in only while it waits (ppoll), so that none slips in between
// a look at what is pending and the wait.
const sigset_t& mask_before_hold(const SignalsHeld& held);
