#include "platform/process/process.h"

#include "platform/arithmetic/fpu.h"
#include "platform/console/console.h"
#include "platform/display/backend.h"
#include "platform/display/screen.h"
#include "platform/keyboard/key_mode.h"
#include "platform/process/exit_signals.h"
#include "platform/process/settings.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::array<int, 4> exit_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Ctrl+Z and the continue after it, caught over the same span.
constexpr std::array<int, 2> stop_signals = {SIGTSTP, SIGCONT};

volatile std::sig_atomic_t pending_signal = 0;
volatile std::sig_atomic_t pending_stop = 0;
volatile std::sig_atomic_t pending_resume = 0;
// Ctrl+Z is left alone when the process was started with it ignored.
bool stop_caught = false;

// Ends the process by sig's default action, after the terminal settings.
[[noreturn]] void die_by_signal(int sig) {
    restore_terminal_settings_now();
    restore_terminal_display_now();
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
    restore_terminal_settings_now();
    restore_terminal_display_now();
    pending_stop = 0;
    stop_now();
    pending_resume = 1;
    errno = saved_errno;
}

// Whoever stopped the process, the terminal may have been used meanwhile.
void on_continue_signal(int) {
    pending_resume = 1;
}

void block_exit_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : exit_signals) {
        sigaddset(&set, sig);
    }
    for (int sig : stop_signals) {
        sigaddset(&set, sig);
    }
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

// What every way out does to the process state: the picture is saved and left
// as it is, and the terminal gets its settings back.
void leave_graphics_state() {
    block_exit_signals();
    finish_display_at_exit();
    leave_key_mode();
}

// A standard descriptor closed at start-up is opened on /dev/null, so that no
// file opened later (the snapshot, the terminal, the window system's
// connection) takes its number and gets what was meant for standard input,
// output or error.
void open_closed_standard_descriptors() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void on_failed_write_signal(int) {}

// A write into a pipe nobody reads or beyond the file size limit fails with
// EPIPE or EFBIG instead of ending the process: what cannot be written is
// lost, and the run ends with its own status. Caught rather than ignored, so
// that a program started from this one gets the default actions back.
void survive_failed_writes() {
    struct sigaction action {};
    action.sa_handler = on_failed_write_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGPIPE, SIGXFSZ}) {
        sigaction(sig, &action, nullptr);
    }
}

// A library that gives up ends the process through exit(), as Xlib does when
// the connection to the X server breaks: the way out is then end_process's,
// except for the status, which stays the library's.
void finish_at_library_exit() {
    flush_console_output();
    leave_graphics_state();
}

std::optional<std::string_view> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

} // namespace

void start_platform(const char* const* environment) {
    open_closed_standard_descriptors();
    survive_failed_writes();
    std::atexit(finish_at_library_exit);
    prepare_x87();
    SettingsResult read = read_settings(environment_value);
    if (!read.error.empty()) {
        write_error_line(read.error);
        end_process(2);
    }
    const std::optional<std::string> no87 = no87_entry(environment);
    choose_arithmetic(no87.has_value());
    if (no87 && !no87->empty()) {
        print_text(*no87 + "\n");
    }
    DisplayKind display = read.settings.display;
    std::optional<std::int16_t> adapter_code = read.settings.adapter_code;
    if (display == DisplayKind::terminal && !adapter_code) {
        adapter_code = terminal_adapter_code(read.settings.display_chosen);
        if (!adapter_code) {
            display = DisplayKind::none;
        }
    }
    configure_display(display, adapter_code, std::move(read.settings.snapshot_path));
}

void end_process(int status) {
    block_exit_signals();
    flush_console_output();
    leave_graphics_state();
    _exit(status);
}

void catch_exit_signals() {
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : exit_signals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (int sig : stop_signals) {
        sigaddset(&action.sa_mask, sig);
    }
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
        leave_graphics_state();
        die_by_signal(sig);
    }
    if (pending_stop != 0) {
        pending_stop = 0;
        suspend_display();
        restore_terminal_settings_now();
        stop_now();
        pending_resume = 1;
    }
    if (pending_resume != 0) {
        pending_resume = 0;
        reenter_key_mode();
        resume_display();
    }
}
