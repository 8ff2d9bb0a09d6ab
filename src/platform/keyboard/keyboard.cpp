#include "platform/keyboard/keyboard.h"

#include "platform/process/exit_signals.h"

#include <poll.h>
#include <unistd.h>

namespace {

constexpr int key_poll_timeout_ms = 10;

// The open display's key source, while it has one.
DisplayKeyWait display_key_wait = nullptr;

} // namespace

void set_display_key_wait(DisplayKeyWait wait) {
    display_key_wait = wait;
}

std::optional<bool> wait_for_display_key(int timeout_ms) {
    if (display_key_wait == nullptr) {
        return std::nullopt;
    }
    return display_key_wait(timeout_ms);
}

std::int16_t key_available() {
    const std::optional<bool> display_key = wait_for_display_key(key_poll_timeout_ms);
    handle_pending_signal();
    if (display_key == true) {
        return 1;
    }
    // The display's wait has used the time already, or returned because
    // standard input is ready.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, display_key ? 0 : key_poll_timeout_ms);
    handle_pending_signal();
    if (ready <= 0) {
        return 0;
    }
    // Data, the end of input, a hang-up, and a closed descriptor all end the
    // wait; only the last would otherwise keep it going for ever.
    return (input.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0 ? 1 : 0;
}
