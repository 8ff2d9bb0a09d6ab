// Looks for a program's window on an X server from inside the test, without
// starting a program for each look, so that a window is seen within a
// millisecond or so of being mapped.
#pragma once

#include <chrono>
#include <string>

// The id (as xdotool prints it) of the first viewable window whose name is
// name on the X server display (":N"), looked for until within has passed;
// empty when none appeared.
std::string wait_for_viewable_window(const std::string& display, const std::string& name,
                                     std::chrono::milliseconds within);
