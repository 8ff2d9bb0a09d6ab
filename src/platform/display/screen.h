// The screen the display services draw on: 320 x 200 colour indices and the
// DAC's 256 colours, with the set-up and the end-of-process hooks the rest of
// the platform uses.
#pragma once

#include "platform/display/vga_palette.h"
#include "platform/process/settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;

struct Screen {
    // Row-major, row 0 at the top, column 0 at the left.
    std::array<std::uint8_t, screen_width * screen_height> pixels{};
    DacPalette dac{};

    std::uint8_t at(int column, int row) const { return pixels[row * screen_width + column]; }
};

// Chooses the backend, the adapter code and the snapshot path, and records the
// start-up text mode. Called once at start-up, before anything is drawn.
void configure_display(DisplayKind display, std::optional<std::int16_t> adapter_code,
                       std::string snapshot_path);

const Screen& current_screen();
bool in_graphics_mode();

// Where MANDELVIEW_SNAPSHOT asks the screen to be saved; empty for nowhere.
const std::string& configured_snapshot_path();

// One step of the key wait on the display's own events: nullopt when the
// display has none (then only standard input counts), else whether the display
// has a key, after waiting at most timeout_ms or until standard input is ready.
std::optional<bool> wait_for_display_key(int timeout_ms);

// For the end of the process while the graphics mode is still on: saves the
// snapshot and lets the backend leave the picture where it is.
void finish_display_at_exit();

// Around a stop of the process (Ctrl+Z) while the graphics mode is on: the
// backend puts the terminal back, and shows the picture again afterwards.
void suspend_display();
void resume_display();
