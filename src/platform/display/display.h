// The display services the viewer calls: adapter query, mode switch and
// restore, drawing colour and pixel writes. What they draw on is the screen
// (screen.h), which a backend (backend.h) shows.
#pragma once

#include "platform/display/adapter.h"
#include "platform/display/backend.h"
#include "platform/display/screen.h"
#include "platform/process/environment.h"
#include "platform/process/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr std::int16_t MODE_256 = 19; // 0x13: 320 x 200 pixels, 256 colours
inline constexpr std::int16_t MODE_RESTORE = -1;

// The video configuration: eleven 16-bit words, of which the viewer reads
// only the adapter code.
struct VideoConfig {
    std::int16_t pixels_across;
    std::int16_t pixels_down;
    std::int16_t text_columns;
    std::int16_t text_rows;
    std::int16_t colours;
    std::int16_t bits_per_pixel;
    std::int16_t video_pages;
    std::int16_t current_mode;
    std::int16_t adapter_code;
    std::int16_t monitor_code;
    std::int16_t video_memory_kb;
};

VideoConfig query_adapter();

// MODE_256 clears the screen to index 0, loads the default palette and makes
// 15 the drawing colour; MODE_RESTORE returns to the start-up text mode.
// Returns non-zero on success and 0 when the switch is refused.
std::int16_t set_video_mode(std::int16_t mode);

// Makes index (clamped to 0..255) the drawing colour and returns the previous
// one; -1 outside the graphics mode.
std::int16_t set_color(std::int16_t index);

// Writes the drawing colour to one pixel and returns its old index; -1 for a
// point off the screen or outside the graphics mode, where nothing is written.
std::int16_t set_pixel(std::int16_t column, std::int16_t row);

// The display services' start, once, before anything is drawn: the backend,
// the adapter code and the snapshot path, and the start-up text mode. A
// backend that finds nothing to draw on, or that the build leaves out, leaves
// the program without a display.
void start_display(DisplaySetup setup);

const Screen& current_screen();
bool in_graphics_mode();
