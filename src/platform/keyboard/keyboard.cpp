#include "platform/keyboard/keyboard.h"

#include "platform/keyboard/standard_input.h"
#include "platform/process/exit_signals.h"

namespace {

constexpr int key_poll_timeout_ms = 10;

// The open display's key source, while it has one.
DisplayKeyWait display_key_wait = nullptr;
bool display_reads_input = false;

} // namespace

void set_display_key_wait(DisplayKeyWait wait) {
    display_key_wait = wait;
    display_reads_input = false;
}

void set_display_reads_standard_input() {
    display_reads_input = display_key_wait != nullptr;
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
    if (display_key && display_reads_input) {
        return 0;
    }
    // The display's wait has used the time already, or returned because
    // standard input is ready.
    const InputReadiness input = wait_for_standard_input(display_key ? 0 : key_poll_timeout_ms);
    handle_pending_signal();
    return input == InputReadiness::standard_input ? 1 : 0;
}
