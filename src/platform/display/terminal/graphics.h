// The ways the terminal display draws the picture.
#pragma once

#include <cstdint>

enum class TerminalGraphics : std::int16_t {
    cells, // two pixels per character cell, in colours
    sixel, // sixel images, the 256 colours as their palette
    kitty, // the kitty graphics protocol's images
};
