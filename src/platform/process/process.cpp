#include "platform/process/process.h"

#include "platform/console/console.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// A standard descriptor closed at start-up is opened on /dev/null, so that no
// file opened later (the snapshot, the terminal, the window system's
// connection) takes its number and gets what was meant for standard input,
// output or error.
void open_closed_standard_descriptors() {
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

void on_failed_write_signal(int) {}

// A write into a pipe nobody reads or beyond the file size limit fails with
// EPIPE or EFBIG instead of ending the process: what cannot be written is
// lost, the run goes on, and end_process says so. Caught rather than ignored, so
// that a program started from this one gets the default actions back.
void survive_failed_writes() {
    struct sigaction action {};
    action.sa_handler = on_failed_write_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGPIPE, SIGXFSZ}) {
        sigaction(sig, &action, nullptr);
    }
}

// A library that gives up ends the process through exit(), as Xlib does when
// the connection to the X server breaks: the way out is then end_process's,
// except for the status, which stays the library's.
void finish_at_library_exit() {
    block_exit_signals();
    run_exit_steps();
    flush_console_output();
}

} // namespace

void start_process() {
    open_closed_standard_descriptors();
    survive_failed_writes();
    std::atexit(finish_at_library_exit);
}

void end_process(int status, std::string_view report) {
    block_exit_signals();
    run_exit_steps();
    if (!report.empty()) {
        write_error_bytes(report);
    }
    flush_console_output();
    if (const int error = console_output_error(); error != 0) {
        write_error_line(std::string("mandelview: cannot write standard output: ") +
                         std::strerror(error));
        if (status == 0 || status == 1 || status == 2) {
            status = status_output_lost;
        }
    }
    _exit(status);
}
