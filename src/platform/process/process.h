// The process itself: its start, before any other part of the platform, and
// every normal way out.
#pragma once

#include <string_view>

// Opens /dev/null on any standard descriptor that is closed, lets failed
// writes fail instead of ending the process, and has a library's exit() leave
// the way end_process does.
void start_process();

// Ends the process with status: the exit steps run (a graphics mode still on
// is left on the screen and saved as the snapshot, the terminal's settings
// are put back), then report, if any, goes to standard error as it is, and
// pending standard output is written.
[[noreturn]] void end_process(int status, std::string_view report = {});
