// What other POSIX files need of the exit signals beyond exit_signals.h.
#pragma once

#include "platform/process/exit_signals.h"

#include <cstddef>
#include <memory>
#include <signal.h>

// The signal mask as it was before held: for a wait that lets the exit and
// stop signals in only while it waits (ppoll), so that none slips in between
// a look at what is pending and the wait.
const sigset_t& mask_before_hold(const SignalsHeld& held);

// A stack of its own for the fault handler on the calling thread, from its
// making to its end, so that a fault from the thread's stack running out is
// still handled (the terminal put back). Where the thread has one already
// (a sanitizer's), that one stays.
class SignalStack {
  public:
    SignalStack();
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

  private:
    std::unique_ptr<std::byte[]> memory_;
};
