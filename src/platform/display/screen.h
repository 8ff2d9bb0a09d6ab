// The screen the display services draw on: 320 x 200 colour indices and the
// DAC's 256 colours. Backends show it; they never change it.
#pragma once

#include "platform/display/vga_palette.h"

#include <array>
#include <cstdint>

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;

struct Screen {
    // Row-major, row 0 at the top, column 0 at the left.
    std::array<std::uint8_t, screen_width * screen_height> pixels{};
    DacPalette dac{};

    std::uint8_t at(int column, int row) const { return pixels[row * screen_width + column]; }
};
