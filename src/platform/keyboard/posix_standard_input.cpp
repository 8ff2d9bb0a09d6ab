#include "platform/console/streams.h"
#include "platform/keyboard/standard_input.h"

#include <poll.h>
#include <unistd.h>

InputReadiness wait_for_standard_input(int timeout_ms, int other) {
    if (standard_input_held()) {
        return InputReadiness::standard_input;
    }
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {other, POLLIN, 0}};
    if (poll(watched, other >= 0 ? 2 : 1, timeout_ms) <= 0) {
        return InputReadiness::none;
    }
    // Data, the end of input, a hang-up, and a closed descriptor all end the
    // wait; only the last would otherwise keep it going for ever.
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return InputReadiness::standard_input;
    }
    return InputReadiness::other;
}
