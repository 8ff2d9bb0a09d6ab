/*
 * Writes out a whole byte range through partial writes, leaving the wait on a full descriptor to
 * the caller's function, and waits for readiness with poll.
 */
#include "platform/console/posix_io.h"

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <unistd.h>

bool would_block() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

int write_all(int fd, std::string_view bytes, BlockedWrite blocked) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && would_block()) {
            if (const int error = blocked(fd); error != 0) {
                return error;
            }
        } else {
            return written < 0 ? errno : EIO;
        }
    }
    return 0;
}

bool wait_until_ready(int fd, short events) {
    pollfd watched{fd, events, 0};
    int ready = 0;
    do {
        ready = poll(&watched, 1, -1);
    } while (ready < 0 && errno == EINTR);
    // POLLHUP counts as ready because a hung-up pipe may report it alone, and the next read then
    // returns at once; POLLERR or POLLNVAL alone gives false.
    return ready > 0 && (watched.revents & (events | POLLHUP)) != 0;
}
