#include "platform/console/posix_io.h"
#include "platform/display/explore_gesture.h"

#include <cerrno>
#include <poll.h>

namespace {

// The companion reads the channel only after the run: a pipe that fills (it
// never does for one line) is waited on as a blocking write would be.
int wait_to_write(int fd) {
    return wait_until_ready(fd, POLLOUT) ? 0 : EIO;
}

} // namespace

bool write_explore_line(int descriptor, std::string_view line) {
    return write_all(descriptor, line, wait_to_write) == 0;
}
