// How a backend shows the screen. The display services own the screen and call
// these as it changes; a backend never computes anything of the picture.
#pragma once

#include "platform/display/screen.h"

#include <cstdint>
#include <optional>

struct DisplayBackend {
    // The switch to mode 13h: start showing screen (cleared, palette loaded).
    // Returns false when the picture cannot be shown; the switch is then refused.
    bool (*open)(const Screen& screen);
    // One pixel of screen has a new index.
    void (*pixel_changed)(const Screen& screen, int column, int row);
    // One step of the key wait, or nullptr for a backend without events of its
    // own: shows everything drawn so far, then handles the backend's events for
    // at most timeout_ms, returning early when standard input has something to
    // read. True when the backend itself has a key for the program.
    bool (*wait_for_key)(const Screen& screen, int timeout_ms);
    // The program's own restore: the picture goes away.
    void (*close)();
    // The process ends in the graphics mode: the picture stays as it is.
    void (*abandon)();
    // The process is about to stop (Ctrl+Z): the terminal as it was found, the
    // picture left where it is. nullptr for a backend with nothing to put back.
    void (*suspend)() = nullptr;
    // The process goes on after a stop: show screen again from scratch.
    void (*resume)(const Screen& screen) = nullptr;
};

// The screen in memory only: nothing to show, nothing to tear down.
const DisplayBackend& offscreen_backend();

// A window of its own, through SDL2.
const DisplayBackend& window_backend();

// Half-block cells on the controlling terminal.
const DisplayBackend& terminal_backend();

// The adapter code the controlling terminal passes as, judged from the
// environment alone; nullopt when there is no terminal to draw on.
// selected_by_setting is true when MANDELVIEW_DISPLAY asked for the terminal.
std::optional<std::int16_t> terminal_adapter_code(bool selected_by_setting);

// For a signal handler that ends or stops the process at once: resets the
// colours and shows the cursor on the terminal the picture is drawn on, if any.
// Async-signal-safe.
void restore_terminal_display_now();
