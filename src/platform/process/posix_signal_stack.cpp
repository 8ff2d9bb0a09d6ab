// The fault handler's own stack on a thread (posix_exit_signals.h).
#include "platform/process/posix_exit_signals.h"

#include <algorithm>
#include <signal.h>

namespace {

// What the handler has on its own stack: the steps of the way out (the
// terminal's reset among them) and the handing on, with room to spare.
std::size_t signal_stack_size() {
    return std::max<std::size_t>(128 * 1024, SIGSTKSZ);
}

} // namespace

SignalStack::SignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        return;
    }
    memory_ = std::make_unique<std::byte[]>(signal_stack_size());
    stack_t own{};
    own.ss_sp = memory_.get();
    own.ss_size = signal_stack_size();
    if (sigaltstack(&own, nullptr) != 0) {
        memory_.reset();
    }
}

SignalStack::~SignalStack() {
    if (memory_) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
}
