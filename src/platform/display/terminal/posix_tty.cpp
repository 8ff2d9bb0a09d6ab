#include "platform/console/posix_io.h"
#include "platform/display/terminal/tty.h"
#include "platform/keyboard/standard_input.h"
#include "platform/process/posix_exit_signals.h"

#include <algorithm>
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
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long a terminal that takes no output is waited for once the process is
// on its way out or a signal waits to be acted on; then what is left is
// dropped.
constexpr auto stall_limit_when_leaving = std::chrono::milliseconds(20);

struct Tty {
    int fd = -1;
    // Writes are on the way out or before a stop: they wait only briefly.
    bool leaving = false;
    int wake_pipe[2] = {-1, -1};
    struct sigaction previous_resize_action {};
};

Tty tty;

// Shared with the signal handlers.
volatile std::sig_atomic_t resize_signalled = 0;
volatile std::sig_atomic_t wake_fd = -1;
volatile std::sig_atomic_t handler_fd = -1;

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

// Waits until the terminal takes output again (see write_tty). The check of
// the pending signal and the wait are one step (ppoll with the signals held
// until then), so a signal cannot slip in between them. ETIMEDOUT when it
// gave up.
int wait_until_terminal_takes_output(int fd) {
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

} // namespace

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
    const int error = write_all(tty.fd, bytes, wait_until_terminal_takes_output);
    if (error == 0) {
        return TtyWrite::written;
    }
    return error == ETIMEDOUT ? TtyWrite::stalled : TtyWrite::lost;
}

void write_tty_now(std::string_view bytes) {
    if (const int fd = handler_fd; fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = write(fd, bytes.data(), bytes.size());
    }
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
