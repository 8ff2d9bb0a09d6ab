// The process itself: its start, before any other part of the platform, and
// every normal way out.
#pragma once

#include <string_view>

// Opens the null device on any standard stream that is closed, lets failed
// writes fail instead of ending the process, and has a library's exit() leave
// the way end_process does.
void start_process();

// The statuses of the platform's own, beside the viewer's 0, 1 and 2, the
// arithmetic's 129 and 132 and the 128 + n of a signal n.
// Standard output could not take everything written to it.
inline constexpr int status_output_lost = 74;
// The window system the picture was shown on went away.
inline constexpr int status_window_system_gone = 69;

// Ends the process with status: the exit steps run (a graphics mode still on
// is left on the screen and saved as the snapshot, the terminal's settings
// are put back), then report, if any, goes to standard error as it is, and
// pending standard output is written. When some of standard output could not
// be written, whenever it was, one line on standard error says why, and the
// dialogue's statuses (0, 1, 2) become status_output_lost; any other status
// (an arithmetic trap's, the window system's) stands.
[[noreturn]] void end_process(int status, std::string_view report = {});
