#include "platform/process/process.h"

#include "platform/console/console.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"
#include "platform/process/system.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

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
    start_exit_signals();
    open_closed_standard_streams();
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
    // No exit steps again and no library's clean-up: the steps have run.
    std::_Exit(status);
}
