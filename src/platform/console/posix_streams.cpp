#include "platform/console/posix_io.h"
#include "platform/console/streams.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keys given back to standard input (hold_standard_input).
std::string held_input;

// For a descriptor that another program left non-blocking (the flag belongs
// to the open file, which they share): waits until the write can go on. One
// that can never be written again has no reason of its own.
int wait_as_blocking_write(int fd) {
    return wait_until_ready(fd, POLLOUT) ? 0 : EIO;
}

} // namespace

int write_standard_stream(WrittenStream stream, std::string_view bytes) {
    const int fd = stream == WrittenStream::output ? STDOUT_FILENO : STDERR_FILENO;
    return write_all(fd, bytes, wait_as_blocking_write);
}

void hold_standard_input(std::string_view keys) {
    held_input += keys;
}

bool standard_input_held() {
    return !held_input.empty();
}

std::size_t read_standard_input(std::span<unsigned char> into) {
    if (!held_input.empty()) {
        const std::size_t line_end = held_input.find('\n');
        const std::size_t line = line_end == std::string::npos ? held_input.size() : line_end + 1;
        const std::size_t taken = std::min(line, into.size());
        std::copy_n(held_input.begin(), taken, into.begin());
        held_input.erase(0, taken);
        return taken;
    }
    ssize_t got = -1;
    do {
        got = read(STDIN_FILENO, into.data(), into.size());
    } while (got < 0 &&
             (errno == EINTR || (would_block() && wait_until_ready(STDIN_FILENO, POLLIN))));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool standard_output_is_character_device() {
    struct stat status {};
    return fstat(STDOUT_FILENO, &status) == 0 && S_ISCHR(status.st_mode);
}

std::optional<TextSize> standard_streams_text_size() {
    for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
        winsize size{};
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            return TextSize{size.ws_col, size.ws_row};
        }
    }
    return std::nullopt;
}
