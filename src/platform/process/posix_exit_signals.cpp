#include "platform/process/posix_exit_signals.h"

#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"
#include "platform/process/interruption_point.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <signal.h>
#include <unistd.h>

namespace {

// Caught over the whole span, whatever was there before.
constexpr std::array<int, 4> requested_exits = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The other signals whose default action ends the process without a fault,
// caught while that default is in force. The real-time signals join them.
constexpr std::array other_exits = {
    SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU,
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};
// Signals that cannot wait for the next operation: a fault returns to the
// instruction that raised it, and abort() ends the process itself once the
// handler returns.
constexpr std::array immediate_exits = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};
// Ctrl+Z and the continue after it, caught over the same span.
constexpr std::array<int, 2> stop_signals = {SIGTSTP, SIGCONT};

volatile std::sig_atomic_t pending_signal = 0;
volatile std::sig_atomic_t pending_stop = 0;
volatile std::sig_atomic_t pending_resume = 0;

// What each caught signal had before, put back when the span ends, and the
// action a fault is handed on to.
struct CaughtSignals {
    std::array<struct sigaction, NSIG> previous{};
    std::array<bool, NSIG> caught{};
};
CaughtSignals caught_signals;

// The mask from before each hold still in force, the outermost first. Only
// the program's own course holds and releases, never a handler.
struct Holds {
    static constexpr int capacity = 8;
    std::array<sigset_t, capacity> previous{};
    int depth = 0;
};
Holds holds;

template <typename Visit>
void for_each_deferred_candidate(Visit visit) {
    for (int sig : requested_exits) {
        visit(sig);
    }
    for (int sig : other_exits) {
        visit(sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        visit(sig);
    }
}

// Every signal that is noted and acted on later, with the stop signals: what
// the handlers block while they run and what the registry's changes hold off.
sigset_t exit_and_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for_each_deferred_candidate([&](int sig) { sigaddset(&set, sig); });
    sigaddset(&set, SIGABRT);
    for (int sig : stop_signals) {
        sigaddset(&set, sig);
    }
    return set;
}

void unblock(int sig) {
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

// Ends the process by sig's default action, after what a handler can put
// back. Async-signal-safe.
[[noreturn]] void die_by_signal(int sig) {
    run_signal_handler_steps();
    std::signal(sig, SIG_DFL);
    unblock(sig);
    raise(sig);
    _exit(128 + sig);
}

// The snapshot cannot be written from inside a handler, so the first signal is
// noted and acted on at the next display or keyboard operation or point of the
// drawing. A second one acts at once.
void on_exit_signal(int sig) {
    if (pending_signal != 0) {
        die_by_signal(sig);
    }
    pending_signal = sig;
    look_at_next_interruption_point();
}

// A fault or an abort: what a handler can put back, then the action that was
// there before. A fault the processor raised is handed on by returning: the
// instruction runs again and raises it into that action, with its own
// details, as if this handler had never been there. A signal sent is raised
// again. Async-signal-safe.
void on_immediate_signal(int sig, siginfo_t* info, void*) {
    run_signal_handler_steps();
    sigaction(sig, &caught_signals.previous[sig], nullptr);
    if (sig != SIGABRT && info != nullptr && info->si_code > 0) {
        return;
    }
    unblock(sig);
    raise(sig);
    _exit(128 + sig);
}

// Stops the process by SIGTSTP's own action and returns once it goes on (at
// once in an orphaned process group, where the system ignores the stop).
// Async-signal-safe.
void stop_now() {
    struct sigaction own {};
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(SIGTSTP, &default_action, &own);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, SIGTSTP);
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &just_this, &before);
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &own, nullptr);
}

// Like the exit signals, Ctrl+Z is acted on at the next display or keyboard
// operation, which can put the terminal back properly; a second one stops the
// process at once with what a handler can do.
void on_stop_signal(int) {
    if (pending_stop == 0) {
        pending_stop = 1;
        look_at_next_interruption_point();
        return;
    }
    const int saved_errno = errno;
    run_signal_handler_stop_steps();
    pending_stop = 0;
    stop_now();
    pending_resume = 1;
    look_at_next_interruption_point();
    errno = saved_errno;
}

// Whoever stopped the process, the terminal may have been used meanwhile.
void on_continue_signal(int) {
    pending_resume = 1;
    look_at_next_interruption_point();
}

void catch_signal(int sig, const struct sigaction& action) {
    if (sigaction(sig, &action, &caught_signals.previous[sig]) == 0) {
        caught_signals.caught[sig] = true;
    }
}

bool has_default_action(int sig) {
    struct sigaction current {};
    return sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_DFL;
}

bool is_ignored(int sig) {
    struct sigaction current {};
    return sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_IGN;
}

} // namespace

// The signals' default actions end the process by themselves.
void start_exit_signals() {}

SignalsHeld hold_exit_signals() {
    if (holds.depth == Holds::capacity) {
        std::abort(); // a hold never released
    }
    const sigset_t set = exit_and_stop_signals();
    sigprocmask(SIG_BLOCK, &set, &holds.previous[holds.depth]);
    return {holds.depth++};
}

void release_held_signals(const SignalsHeld& held) {
    if (held.depth != holds.depth - 1) {
        std::abort(); // released out of turn
    }
    holds.depth = held.depth;
    sigprocmask(SIG_SETMASK, &holds.previous[held.depth], nullptr);
}

const sigset_t& mask_before_hold(const SignalsHeld& held) {
    return holds.previous[held.depth];
}

void block_exit_signals() {
    const sigset_t set = exit_and_stop_signals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void catch_exit_signals() {
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    action.sa_mask = exit_and_stop_signals();
    action.sa_flags = 0; // no SA_RESTART: a wait in poll or read returns at once
    for (int sig : requested_exits) {
        catch_signal(sig, action);
    }
    for_each_deferred_candidate([&](int sig) {
        if (!caught_signals.caught[sig] && has_default_action(sig)) {
            catch_signal(sig, action);
        }
    });

    // A fault's handler runs on a stack of its own, the main thread's made
    // once and kept to the end (worker threads make theirs as they start), so
    // that a fault from the stack running out still puts back what it can.
    static const SignalStack* const main_thread_stack = new SignalStack;
    static_cast<void>(main_thread_stack);
    struct sigaction immediate {};
    immediate.sa_sigaction = on_immediate_signal;
    immediate.sa_mask = exit_and_stop_signals();
    immediate.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int sig : immediate_exits) {
        if (!is_ignored(sig)) {
            catch_signal(sig, immediate);
        }
    }

    // Ctrl+Z is left alone when the process was started with it ignored.
    if (!is_ignored(SIGTSTP)) {
        action.sa_handler = on_stop_signal;
        catch_signal(SIGTSTP, action);
    }
    action.sa_handler = on_continue_signal;
    catch_signal(SIGCONT, action);
}

void release_exit_signals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (caught_signals.caught[sig]) {
            sigaction(sig, &caught_signals.previous[sig], nullptr);
            caught_signals.caught[sig] = false;
        }
    }
    if (const int sig = pending_signal; sig != 0) {
        pending_signal = 0;
        raise(sig);
    }
    pending_resume = 0;
    if (pending_stop != 0) {
        // The terminal is back already: the stop can take its own course now.
        pending_stop = 0;
        raise(SIGTSTP);
    }
}

void deliver_interrupt_key() {
    raise(SIGINT);
}

bool exit_or_stop_pending() {
    return pending_signal != 0 || pending_stop != 0;
}

void handle_pending_signal() {
    if (pending_signal == 0 && pending_stop == 0 && pending_resume == 0) [[likely]] {
        return;
    }
    if (const int sig = pending_signal; sig != 0) {
        block_exit_signals();
        run_exit_steps();
        die_by_signal(sig);
    }
    if (pending_stop != 0) {
        pending_stop = 0;
        run_stop_steps();
        stop_now();
        pending_resume = 1;
    }
    if (pending_resume != 0) {
        pending_resume = 0;
        run_continue_steps();
    }
}
