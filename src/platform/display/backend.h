// How a backend shows the screen. The display services own the screen and call
// these as it changes; a backend never computes anything of the picture. What a
// backend must put back on the way out (the terminal's colours, a window) it
// registers with the exit steps in open() and withdraws in close(); a key
// source of its own it hands to the keyboard the same way.
#pragma once

#include "platform/display/screen.h"

#include <cstdint>
#include <optional>
#include <string>

struct DisplayBackend {
    // The adapter code the display passes as, judged once at start-up;
    // nullopt when there is nothing to draw on. chosen_by_setting is true when
    // MANDELVIEW_DISPLAY named this display. nullptr: a VGA whenever it is there.
    std::optional<std::int16_t> (*adapter_code)(bool chosen_by_setting) = nullptr;
    // The switch to mode 13h: start showing screen (cleared, palette loaded).
    // snapshot_path is where a snapshot the user asks for goes (empty: the
    // backend's own choice). Returns false when the picture cannot be shown;
    // the switch is then refused.
    bool (*open)(const Screen& screen, const std::string& snapshot_path) = nullptr;
    // One pixel of screen has a new index.
    void (*pixel_changed)(const Screen& screen, int column, int row) = nullptr;
    // The program's own restore: the picture goes away.
    void (*close)() = nullptr;
};
