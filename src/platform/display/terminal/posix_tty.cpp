#include "platform/console/posix_io.h"
#include "platform/console/streams.h"
#include "platform/display/terminal/tty.h"
#include "platform/keyboard/standard_input.h"
#include "platform/process/at_exit.h"
#include "platform/process/posix_exit_signals.h"
#include "platform/process/posix_kernel_switch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long a terminal that takes no output is waited for once the process is
// on its way out or a signal waits to be acted on; then what is left is
// dropped.
constexpr auto stall_limit_when_leaving = std::chrono::milliseconds(20);
// How long the reset waits for a terminal that takes no output: long enough
// for one that was only busy, short enough that the way out stays prompt.
constexpr int reset_wait_ms = 200;
// The terminal counts as behind when the writes waited for it at least
// behind_share of the last behind_window: what is queued for a terminal that
// reads that slowly can take longer to arrive than the way out may.
constexpr auto behind_window = std::chrono::milliseconds(250);
constexpr auto behind_share = std::chrono::milliseconds(25);

// The waits for the terminal lately, each as its start and end.
struct Waits {
    static constexpr std::size_t kept = 32;
    std::array<std::pair<Clock::time_point, Clock::time_point>, kept> recent{};
    std::size_t next = 0;
};

struct Tty {
    int fd = -1;
    // Writes are on the way out or before a stop: they wait only briefly.
    bool leaving = false;
    int wake_pipe[2] = {-1, -1};
    struct sigaction previous_resize_action {};
    Waits waits;
};

Tty tty;

// The resets a signal handler writes, prepared by the program's own course:
// two slots, one of them in use, so that a handler never reads one half
// written. In each, the reset after a cut and the plain one.
struct PreparedResets {
    struct Reset {
        std::array<char, 2048> bytes{};
        volatile std::sig_atomic_t size = 0;
    };
    std::array<std::array<Reset, 2>, 2> slots{};
    volatile std::sig_atomic_t active = 0;
};

PreparedResets resets;

// Shared with the signal handlers.
volatile std::sig_atomic_t resize_signalled = 0;
volatile std::sig_atomic_t wake_fd = -1;
volatile std::sig_atomic_t handler_fd = -1;
// A write to the terminal is under way, the last one was given up on, and the
// terminal was behind at the last look.
volatile std::sig_atomic_t writing = 0;
volatile std::sig_atomic_t last_write_cut = 0;
volatile std::sig_atomic_t behind = 0;

// The window size changed: noted for the next look, and the key wait's poll
// is woken through the pipe.
void on_resize(int) {
    const int saved_errno = errno;
    resize_signalled = 1;
    if (const int fd = wake_fd; fd >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
    }
    errno = saved_errno;
}

void catch_resize() {
    if (pipe2(tty.wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_fd = tty.wake_pipe[1];
    }
    resize_signalled = 0;
    struct sigaction action {};
    action.sa_handler = on_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &tty.previous_resize_action);
}

bool behind_at(Clock::time_point now) {
    Clock::duration waited{};
    for (const auto& [start, end] : tty.waits.recent) {
        const Clock::time_point from = std::max(start, now - behind_window);
        if (end > from) {
            waited += end - from;
        }
    }
    return waited >= behind_share;
}

void note_wait(Clock::time_point start, Clock::time_point end) {
    tty.waits.recent[tty.waits.next] = {start, end};
    tty.waits.next = (tty.waits.next + 1) % Waits::kept;
    behind = behind_at(end) ? 1 : 0;
}

// Waits until the terminal takes output again (see write_tty). The check of
// the pending signal and the wait are one step (ppoll with the signals held
// until then), so a signal cannot slip in between them. ETIMEDOUT when it
// gave up.
int wait_until_terminal_takes_output(int fd) {
    const Clock::time_point start = Clock::now();
    struct NoteWait {
        Clock::time_point start;
        ~NoteWait() { note_wait(start, Clock::now()); }
    } noted{start};
    std::optional<Clock::time_point> give_up_at;
    for (;;) {
        const SignalsHeld held = hold_exit_signals();
        if (!give_up_at && (tty.leaving || exit_or_stop_pending())) {
            give_up_at = Clock::now() + stall_limit_when_leaving;
        }
        timespec left{};
        if (give_up_at) {
            const auto remaining = std::max(*give_up_at - Clock::now(), Clock::duration::zero());
            const auto nanoseconds =
                std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
            left = {static_cast<time_t>(nanoseconds / 1'000'000'000),
                    static_cast<long>(nanoseconds % 1'000'000'000)};
        }
        pollfd writable{fd, POLLOUT, 0};
        const int ready =
            ppoll(&writable, 1, give_up_at ? &left : nullptr, &mask_before_hold(held));
        const int error = errno;
        release_held_signals(held);
        if (ready > 0) {
            return 0; // writable, or an error the next write reports
        }
        if (ready == 0 || error != EINTR) {
            return ETIMEDOUT;
        }
    }
}

// Milliseconds since start, on the clock a signal handler may read.
long milliseconds_since(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

// Writes bytes to fd, waiting at most reset_wait_ms for it to take them; what
// it has not taken by then is left. Async-signal-safe.
void write_within_reset_wait(int fd, const char* bytes, std::size_t size) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            return; // hung up: nobody reads it any more
        }
        const long left = reset_wait_ms - milliseconds_since(start);
        if (left <= 0) {
            return;
        }
        pollfd writable{fd, POLLOUT, 0};
        poll(&writable, 1, static_cast<int>(left));
    }
}

// Discards what the terminal has not taken. A process in the background
// would be stopped for it (SIGTTOU) unless that is blocked meanwhile: on the
// way out it may discard as well. Async-signal-safe.
void discard_output_now(int fd) {
    sigset_t stop_for_output;
    sigemptyset(&stop_for_output);
    sigaddset(&stop_for_output, SIGTTOU);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stop_for_output, &before);
    tcflush(fd, TCOFLUSH);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The reset prepared for now: after a cut, or the plain one. Async-signal-safe.
void write_prepared_reset(int fd, bool cut) {
    const PreparedResets::Reset& reset = resets.slots[resets.active][cut ? 0 : 1];
    if (cut) {
        discard_output_now(fd);
    }
    write_within_reset_wait(fd, reset.bytes.data(), static_cast<std::size_t>(reset.size));
}

// The terminal while it is asked something: its settings as they were, and
// the same without echo and line editing, for the way out and a stop.
struct Asking {
    volatile std::sig_atomic_t fd = -1;
    termios saved{};
    termios quiet{};
};

Asking asking;

// Async-signal-safe.
void put_back_settings_after_asking() {
    if (const int fd = asking.fd; fd >= 0) {
        tcsetattr(fd, TCSANOW, &asking.saved);
    }
}

void quiet_again_after_stop() {
    if (const int fd = asking.fd; fd >= 0) {
        tcsetattr(fd, TCSANOW, &asking.quiet);
    }
}

constexpr ExitSteps asking_steps = {
    .at_exit = put_back_settings_after_asking,
    .in_signal_handler = put_back_settings_after_asking,
    .before_stop = put_back_settings_after_asking,
    .after_continue = quiet_again_after_stop,
    .before_stop_in_signal_handler = put_back_settings_after_asking,
};

timespec timespec_of(Clock::duration duration) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::max(duration, Clock::duration::zero()))
                                 .count();
    return {static_cast<time_t>(nanoseconds / 1'000'000'000),
            static_cast<long>(nanoseconds % 1'000'000'000)};
}

// Waits until fd is ready for events or the deadline passes, acting on an
// exit or stop signal as soon as one is pending (handle_pending_signal: the
// terminal's settings go back first). The look at what is pending and the
// wait are one step (ppoll), so a signal cannot slip in between.
bool ready_before(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const SignalsHeld held = hold_exit_signals();
        if (exit_or_stop_pending()) {
            release_held_signals(held);
            handle_pending_signal();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            release_held_signals(held);
            return false;
        }
        const timespec left = timespec_of(deadline - now);
        pollfd watched{fd, events, 0};
        const int ready = ppoll(&watched, 1, &left, &mask_before_hold(held));
        release_held_signals(held);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Writes the question, waiting for a terminal that takes no output (held by
// its flow control) until the deadline at most.
bool write_question(int fd, std::string_view question, Clock::time_point deadline) {
    while (!question.empty()) {
        const ssize_t written = write(fd, question.data(), question.size());
        if (written > 0) {
            question.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!ready_before(fd, POLLOUT, deadline)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// Reads what the terminal has now, without waiting; false at its end.
bool read_available(int fd, std::string& into) {
    char bytes[512];
    for (;;) {
        const ssize_t got = read(fd, bytes, sizeof bytes);
        if (got > 0) {
            into.append(bytes, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void exchange(int fd, std::string_view question, std::chrono::milliseconds bound,
              const std::function<bool(std::string_view)>& take) {
    const Clock::time_point deadline = Clock::now() + bound;
    if (!write_question(fd, question, deadline)) {
        return;
    }
    std::string read;
    while (ready_before(fd, POLLIN, deadline)) {
        read.clear();
        const bool open = read_available(fd, read);
        if (take(read) || !open) {
            return;
        }
    }
}

// Whether fd is the terminal standard input reads.
bool standard_input_is(int fd) {
    struct stat terminal {};
    struct stat input {};
    return fstat(fd, &terminal) == 0 && fstat(STDIN_FILENO, &input) == 0 &&
           S_ISCHR(input.st_mode) && input.st_rdev == terminal.st_rdev;
}

// TIOCSTI puts a byte into the terminal's input queue as if typed; it works
// only on the process's controlling terminal, and newer kernels may switch
// it off.
bool can_push_into_input(int fd) {
    return tcgetsid(fd) == getsid(0) && kernel_switch_on("/proc/sys/dev/tty/legacy_tiocsti", true);
}

} // namespace

bool ask_tty(std::string_view question, std::chrono::milliseconds bound,
             const std::function<bool(std::string_view)>& take, std::string& typed_before) {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    termios saved{};
    if (tcgetpgrp(fd) != getpgrp() || tcgetattr(fd, &saved) != 0) {
        close(fd);
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_lflag |= ISIG;
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    catch_exit_signals();
    // The steps are registered before the switch and withdrawn once the
    // settings are back, with the signals that act from their handler held
    // meanwhile, so that none finds the terminal quiet with nothing
    // registered to put it back.
    SignalsHeld held = hold_exit_signals();
    asking.saved = saved;
    asking.quiet = quiet;
    asking.fd = fd;
    register_exit_steps(asking_steps);
    const bool quietened = tcsetattr(fd, TCSANOW, &quiet) == 0;
    // What the line editing holds now was typed before the question.
    int waiting = 0;
    if (quietened && ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        typed_before.resize(static_cast<std::size_t>(waiting));
        ssize_t got = -1;
        do {
            got = read(fd, typed_before.data(), typed_before.size());
        } while (got < 0 && errno == EINTR);
        typed_before.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    release_held_signals(held);
    if (quietened) {
        exchange(fd, question, bound, take);
    }
    held = hold_exit_signals();
    put_back_settings_after_asking();
    asking.fd = -1;
    withdraw_exit_steps(asking_steps);
    release_held_signals(held);
    release_exit_signals();
    close(fd);
    return quietened;
}

void give_back_typed_keys(std::string_view typed_before, std::string_view typed_while_asked) {
    if (typed_before.empty() && typed_while_asked.empty()) {
        return;
    }
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    termios settings{};
    const bool known = tcgetattr(fd, &settings) == 0;
    if (known && can_push_into_input(fd)) {
        const auto push = [fd](std::string_view keys) {
            for (const char key : keys) {
                ioctl(fd, TIOCSTI, &key);
            }
        };
        if (!typed_before.empty()) {
            termios unechoed = settings;
            unechoed.c_lflag &= static_cast<tcflag_t>(~ECHO);
            tcsetattr(fd, TCSANOW, &unechoed);
            push(typed_before);
            tcsetattr(fd, TCSANOW, &settings);
        }
        push(typed_while_asked);
    } else if (standard_input_is(fd)) {
        if (known && (settings.c_lflag & ECHO) != 0) {
            // Shown now, as the terminal would have shown them.
            std::string shown;
            for (const char key : typed_while_asked) {
                if (key == '\n') {
                    shown += "\r\n";
                } else if (static_cast<unsigned char>(key) >= 0x20 && key != 0x7F) {
                    shown += key;
                }
            }
            write_all(fd, shown, [](int) { return EIO; });
        }
        hold_standard_input(typed_before);
        hold_standard_input(typed_while_asked);
    }
    close(fd);
}

bool controlling_terminal_present() {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

std::string open_tty() {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::string("/dev/tty: ") + std::strerror(errno);
    }
    tty.fd = fd;
    tty.leaving = false;
    tty.waits = {};
    writing = 0;
    last_write_cut = 0;
    behind = 0;
    catch_resize();
    handler_fd = fd;
    return {};
}

void close_tty() {
    sigaction(SIGWINCH, &tty.previous_resize_action, nullptr);
    handler_fd = -1;
    wake_fd = -1;
    for (int& fd : tty.wake_pipe) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    close(tty.fd);
    tty.fd = -1;
}

TerminalSize tty_size() {
    winsize size{};
    if (ioctl(tty.fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return {};
    }
    return {size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
}

// The descriptor does not block: a terminal that takes no output is waited
// for as above, never inside a write that no signal could end.
TtyWrite write_tty(std::string_view bytes, bool leaving) {
    tty.leaving = leaving;
    writing = 1;
    const int error = write_all(tty.fd, bytes, wait_until_terminal_takes_output);
    last_write_cut = error != 0 ? 1 : 0;
    writing = 0;
    behind = tty_behind() ? 1 : 0;
    if (error == 0) {
        return TtyWrite::written;
    }
    return error == ETIMEDOUT ? TtyWrite::stalled : TtyWrite::lost;
}

bool tty_behind() {
    return behind_at(Clock::now());
}

void prepare_tty_reset(std::string_view when_cut, std::string_view plain) {
    const int next = 1 - resets.active;
    const std::string_view both[2] = {when_cut, plain};
    for (int kind = 0; kind < 2; ++kind) {
        PreparedResets::Reset& reset = resets.slots[next][kind];
        const std::size_t size = std::min(both[kind].size(), reset.bytes.size());
        std::copy_n(both[kind].data(), size, reset.bytes.data());
        reset.size = static_cast<std::sig_atomic_t>(size);
    }
    resets.active = next;
}

bool reset_tty(bool cut_short) {
    const bool cut = cut_short || last_write_cut != 0 || tty_behind();
    // A handler that strikes in the middle finds a write under way, and
    // writes the reset whole after discarding this one's start.
    writing = 1;
    write_prepared_reset(tty.fd, cut);
    writing = 0;
    return cut;
}

void reset_tty_now() {
    const int saved_errno = errno;
    if (const int fd = handler_fd; fd >= 0) {
        write_prepared_reset(fd, writing != 0 || last_write_cut != 0 || behind != 0);
    }
    errno = saved_errno;
}

bool discard_tty_output_if_behind() {
    if (last_write_cut == 0 && !tty_behind()) {
        return false;
    }
    discard_output_now(tty.fd);
    return true;
}

bool tty_size_changed() {
    if (resize_signalled == 0) {
        return false;
    }
    resize_signalled = 0;
    char bytes[64];
    while (tty.wake_pipe[0] >= 0 && read(tty.wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
    return true;
}

void wait_for_input_or_resize(int timeout_ms) {
    wait_for_standard_input(timeout_ms, tty.wake_pipe[0]);
}
