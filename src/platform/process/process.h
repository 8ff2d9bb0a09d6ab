// Start-up and every way out of the process: the settings and NO87 before the
// viewer runs, and at the end the flush of standard output, the snapshot and
// the terminal settings, whatever ends the run.
#pragma once

// Opens /dev/null on any standard descriptor that is closed, lets failed
// writes fail instead of ending the process, has a library's exit() leave the
// way end_process does, prepares the arithmetic, reads the settings (an
// unknown value ends the process with status 2), chooses the software
// arithmetic when there is a NO87 entry, prints its text and captures the
// display mode.
void start_platform(const char* const* environment);

// Ends the process with status: pending standard output is written, a
// graphics mode still on is left on the screen and saved as the snapshot, and
// the terminal's settings are put back.
[[noreturn]] void end_process(int status);
