// The exit requests of the Windows console, taken as the signals they stand
// for: Windows has no signals of that kind, but control events that it
// delivers to a handler on a thread of its own. The handler notes one as the
// POSIX handlers note a signal, and the main thread acts on it at the next
// display or keyboard operation or point of the drawing (exit_signals.h).
//
// Each event ends the process with the status of the signal it stands for
// (128 + n), as the other editions end by that signal:
//   Ctrl+C and Ctrl+Break: SIGINT's, 130 (DOS had one interrupt for both, and
//     the window display takes both as the interrupt key);
//   the console window closed, the user logging off: SIGHUP's, 129;
//   the system shutting down: SIGTERM's, 143.
// Windows has no stop and continue: there is nothing for Ctrl+Z to do.
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"
#include "platform/process/interruption_point.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <windows.h>

namespace {

constexpr int interrupt_status = 128 + 2;
constexpr int hang_up_status = 128 + 1;
constexpr int terminate_status = 128 + 15;

// How long a handler of an event after which the system ends the process
// itself (the console closed, log-off, shutdown: it allows five seconds)
// waits for the main thread to end it properly.
constexpr DWORD wait_for_main_thread_ms = 4500;

struct ExitRequests {
    // The status of the event noted and not acted on yet; 0 for none.
    std::atomic<int> pending_status{0};
    // Between catch_exit_signals and release_exit_signals.
    std::atomic<bool> catching{false};
    // On the way out: events are no longer acted on.
    std::atomic<bool> leaving{false};
    // What the registry's changes hold off: an event acted on from its
    // handler waits until the change is complete.
    std::recursive_mutex hold;
    int hold_depth = 0;
    LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
    void (*previous_abort)(int) = SIG_DFL;
};

ExitRequests requests;

// Ends the process with status as a signal's default action does: nothing
// more is written, and no library's clean-up runs.
[[noreturn]] void end_by_request(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

// From a handler, at once: what a handler can put back, then the end.
[[noreturn]] void end_now(int status) {
    {
        const std::lock_guard held(requests.hold);
        run_signal_handler_steps();
    }
    end_by_request(status);
}

int status_of(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return interrupt_status;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
        return hang_up_status;
    case CTRL_SHUTDOWN_EVENT:
        return terminate_status;
    default:
        return 0;
    }
}

// The events after which the system ends the process once the handler
// returns.
bool ends_after_handler(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// Notes an event for the main thread; true when it was the first.
bool note(int status) {
    int none = 0;
    if (!requests.pending_status.compare_exchange_strong(none, status)) {
        return false;
    }
    look_at_next_interruption_point();
    return true;
}

BOOL WINAPI on_console_event(DWORD event) {
    const int status = status_of(event);
    if (status == 0) {
        return FALSE;
    }
    if (requests.leaving) {
        // The main thread is ending the process already.
        if (ends_after_handler(event)) {
            Sleep(wait_for_main_thread_ms);
        }
        return TRUE;
    }
    if (!requests.catching) {
        // Nothing is shown that needs putting back: the default action.
        end_by_request(status);
    }
    if (!note(status)) {
        // A second event before the first was acted on acts at once.
        end_now(status);
    }
    if (ends_after_handler(event)) {
        Sleep(wait_for_main_thread_ms);
        end_now(status);
    }
    return TRUE;
}

// A crash puts the console back (its modes, colours and cursor), then goes
// on to whatever handles it: the system's report, a debugger.
LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
    {
        const std::lock_guard held(requests.hold);
        run_signal_handler_steps();
    }
    return requests.previous_filter != nullptr ? requests.previous_filter(exception)
                                               : EXCEPTION_CONTINUE_SEARCH;
}

// abort(): the same, then the C library's own end.
void on_abort(int) {
    {
        const std::lock_guard held(requests.hold);
        run_signal_handler_steps();
    }
    std::signal(SIGABRT, SIG_DFL);
}

} // namespace

void start_exit_signals() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void catch_exit_signals() {
    // Ctrl+C is delivered even where the process was started with it
    // ignored (a new process group), as SIGINT is always caught.
    SetConsoleCtrlHandler(nullptr, FALSE);
    requests.previous_filter = SetUnhandledExceptionFilter(on_crash);
    requests.previous_abort = std::signal(SIGABRT, on_abort);
    requests.catching = true;
}

void release_exit_signals() {
    requests.catching = false;
    SetUnhandledExceptionFilter(requests.previous_filter);
    std::signal(SIGABRT, requests.previous_abort);
    if (const int status = requests.pending_status.exchange(0); status != 0) {
        end_by_request(status);
    }
}

void handle_pending_signal() {
    if (requests.pending_status.load(std::memory_order_relaxed) == 0) [[likely]] {
        return;
    }
    const int status = requests.pending_status;
    block_exit_signals();
    run_exit_steps();
    end_by_request(status);
}

bool exit_or_stop_pending() {
    return requests.pending_status != 0;
}

SignalsHeld hold_exit_signals() {
    requests.hold.lock();
    return {requests.hold_depth++};
}

void release_held_signals(const SignalsHeld& held) {
    if (held.depth != requests.hold_depth - 1) {
        std::abort(); // released out of turn
    }
    requests.hold_depth = held.depth;
    requests.hold.unlock();
}

void block_exit_signals() {
    requests.leaving = true;
}

void deliver_interrupt_key() {
    if (!requests.catching) {
        end_by_request(interrupt_status);
    }
    if (!note(interrupt_status)) {
        end_now(interrupt_status);
    }
}
