// A private X server for tests and benchmarks that need a real window system.
#pragma once

#include <string>
#include <sys/types.h>

// The server is stopped when its owner goes (or by stop_xvfb), and ends by
// itself when the thread that started it ends, however that ends, so that a
// test that fails, aborts or is killed leaves no server running.
struct XvfbServer {
    pid_t pid = -1;
    std::string display; // ":N", empty when the server did not start
    std::string failure; // why it did not start
    pid_t started_by = -1;

    XvfbServer() = default;
    XvfbServer(XvfbServer&& other) noexcept;
    XvfbServer& operator=(XvfbServer&& other) noexcept;
    ~XvfbServer();
};

// Starts Xvfb on a free display number with one screen of the given geometry
// ("1280x1024x24") and waits until it accepts clients. It listens on an
// abstract socket alone (the display's name, where clients look first), so
// that it leaves no socket, folder or lock file behind, even when killed.
XvfbServer start_xvfb(const std::string& screen);

void stop_xvfb(XvfbServer& server);

// Runs a shell command with DISPLAY set to the server's and returns what it
// wrote to stdout; exit_status gets its exit status.
std::string run_on_display(const XvfbServer& server, const std::string& command,
                           int* exit_status = nullptr);
