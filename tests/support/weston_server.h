// A private Wayland compositor for tests: Weston with its headless backend and
// CPU renderer, on a socket in a runtime folder of its own.
#pragma once

#include "support/xwd_image.h"

#include <optional>
#include <string>
#include <sys/types.h>

struct WestonOptions {
    int width = 1600; // the output, in Weston's units
    int height = 1200;
    int scale = 1; // real pixels per unit across and down
    // A seat with a keyboard and a pointer, which the headless backend has
    // none of by itself.
    bool seat = true;
};

// The compositor is stopped and its runtime folder removed when its owner
// goes (or by stop_weston); it ends by itself when the thread that started it
// ends, however that ends.
struct WestonServer {
    pid_t pid = -1;
    std::string folder;  // its runtime folder, with its log and configuration
    std::string socket;  // the socket's absolute path: WAYLAND_DISPLAY for a client
    std::string failure; // why it did not start; empty when it runs
    int keys = -1;       // the seat's keys come through this pipe
    pid_t started_by = -1;

    WestonServer() = default;
    WestonServer(WestonServer&& other) noexcept;
    WestonServer& operator=(WestonServer&& other) noexcept;
    ~WestonServer();
};

// Starts Weston and waits until it answers clients and shows its desktop, one
// plain colour, desktop_colour, with no panel.
WestonServer start_weston(const WestonOptions& options);

void stop_weston(WestonServer& server);

inline constexpr std::uint32_t desktop_colour = 0xFF00FF;

// The whole output as the compositor shows it, in real pixels, through
// Weston's screenshooter; nullopt when no picture could be taken.
std::optional<RgbImage> take_screenshot(const WestonServer& server);

// Presses and releases a key (a Linux key code, such as 57 for the space bar)
// on the seat's keyboard, for the window that has the keyboard focus.
bool press_key(const WestonServer& server, int key_code);

// The end of Weston's log, for the message of a failing test.
std::string weston_log(const WestonServer& server);
