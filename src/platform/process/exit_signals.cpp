#include "platform/process/exit_signals.h"

#include "platform/process/at_exit.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

constexpr std::array<int, 4> exit_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Ctrl+Z and the continue after it, caught over the same span.
constexpr std::array<int, 2> stop_signals = {SIGTSTP, SIGCONT};

volatile std::sig_atomic_t pending_signal = 0;
volatile std::sig_atomic_t pending_stop = 0;
volatile std::sig_atomic_t pending_resume = 0;
// Ctrl+Z is left alone when the process was started with it ignored.
bool stop_caught = false;

sigset_t exit_and_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : exit_signals) {
        sigaddset(&set, sig);
    }
    for (int sig : stop_signals) {
        sigaddset(&set, sig);
    }
    return set;
}

// Ends the process by sig's default action, after what a handler can put
// back. Async-signal-safe.
[[noreturn]] void die_by_signal(int sig) {
    run_signal_handler_steps();
    std::signal(sig, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// The snapshot cannot be written from inside a handler, so the first signal is
// noted and acted on at the next display or keyboard operation, which comes
// within one pixel's iterations. A second one acts at once.
void on_exit_signal(int sig) {
    if (pending_signal != 0) {
        die_by_signal(sig);
    }
    pending_signal = sig;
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
        return;
    }
    const int saved_errno = errno;
    run_signal_handler_steps();
    pending_stop = 0;
    stop_now();
    pending_resume = 1;
    errno = saved_errno;
}

// Whoever stopped the process, the terminal may have been used meanwhile.
void on_continue_signal(int) {
    pending_resume = 1;
}

} // namespace

SignalsHeld hold_exit_signals() {
    SignalsHeld held{};
    const sigset_t set = exit_and_stop_signals();
    sigprocmask(SIG_BLOCK, &set, &held.previous);
    return held;
}

void release_held_signals(const SignalsHeld& held) {
    sigprocmask(SIG_SETMASK, &held.previous, nullptr);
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
    for (int sig : exit_signals) {
        sigaction(sig, &action, nullptr);
    }
    struct sigaction inherited {};
    sigaction(SIGTSTP, nullptr, &inherited);
    stop_caught = inherited.sa_handler != SIG_IGN;
    if (stop_caught) {
        action.sa_handler = on_stop_signal;
        sigaction(SIGTSTP, &action, nullptr);
    }
    action.sa_handler = on_continue_signal;
    sigaction(SIGCONT, &action, nullptr);
}

void release_exit_signals() {
    for (int sig : exit_signals) {
        std::signal(sig, SIG_DFL);
    }
    if (stop_caught) {
        std::signal(SIGTSTP, SIG_DFL);
        stop_caught = false;
    }
    std::signal(SIGCONT, SIG_DFL);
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
