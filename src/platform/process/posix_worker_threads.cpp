#include "platform/process/posix_exit_signals.h"
#include "platform/process/worker_threads.h"

#include <csignal>
#include <signal.h>
#include <utility>

namespace {

// Every signal but the faults of a thread's own instructions.
sigset_t signals_workers_block() {
    sigset_t set;
    sigfillset(&set);
    for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) {
        sigdelset(&set, fault);
    }
    return set;
}

} // namespace

std::jthread start_worker_thread(std::function<void(std::stop_token)> body) {
    // A new thread starts with its creator's mask: blocked here, around the
    // creation, no signal can reach the worker before it runs.
    // The mask comes back however the creation ends (it throws
    // std::system_error where the system has no thread to give).
    struct MaskRestored {
        sigset_t before;
        ~MaskRestored() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    } restored{};
    const sigset_t blocked = signals_workers_block();
    pthread_sigmask(SIG_BLOCK, &blocked, &restored.before);
    // A fault of the worker's own is handled on a stack of the worker's own,
    // as the main thread's are.
    return std::jthread([body = std::move(body)](std::stop_token stop) {
        const SignalStack stack;
        body(std::move(stop));
    });
}
