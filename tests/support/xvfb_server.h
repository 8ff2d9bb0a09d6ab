// A private X server for tests and benchmarks that need a real window system.
#pragma once

#include <string>
#include <sys/types.h>

struct XvfbServer {
    pid_t pid = -1;
    std::string display; // ":N", empty when the server did not start
    std::string failure; // why it did not start
};

// Starts Xvfb on a free display number with one screen of the given geometry
// ("1280x1024x24") and waits until it accepts clients.
XvfbServer start_xvfb(const std::string& screen);

void stop_xvfb(XvfbServer& server);

// Runs a shell command with DISPLAY set to the server's and returns what it
// wrote to stdout; exit_status gets its exit status.
std::string run_on_display(const XvfbServer& server, const std::string& command,
                           int* exit_status = nullptr);
