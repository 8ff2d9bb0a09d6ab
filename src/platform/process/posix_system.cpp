#include "platform/process/system.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void open_closed_standard_streams() {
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

namespace {

void on_failed_write_signal(int) {}

} // namespace

// Caught rather than ignored, so that a program started from this one gets
// the default actions back.
void survive_failed_writes() {
    struct sigaction action {};
    action.sa_handler = on_failed_write_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGPIPE, SIGXFSZ}) {
        sigaction(sig, &action, nullptr);
    }
}

Environment process_environment() {
    return Environment(environ);
}

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(getpid());
}
