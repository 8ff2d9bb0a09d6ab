// What a window manager does when the user clicks a window's close button.
#pragma once

#include <string>

// Sends the window the WM_DELETE_WINDOW request of the window-manager
// protocol, through the X server named by display (":N"); window is its id as
// xdotool prints it. False when the request could not be sent.
bool ask_window_to_close(const std::string& display, const std::string& window);
