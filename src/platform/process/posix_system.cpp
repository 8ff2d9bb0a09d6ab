#include "platform/process/system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

// Standard output is opened for reading only, so that every write to it fails
// as a write to a closed descriptor does (EBADF): what the program writes
// there is lost, and end_process says so, as for a full device. Standard
// error has nowhere to say it.
void open_closed_standard_streams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int opened = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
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

int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) {
            return count;
        }
    }
    // A system without the call (the browser's POSIX layer) or a mask larger
    // than the set: what the standard library knows.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
