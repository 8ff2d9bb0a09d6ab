// The palette's colours as a terminal is told them: 24-bit values where the
// terminal takes them, else the nearest of the xterm 256 colours.
#pragma once

#include "platform/display/vga_palette.h"

#include <array>
#include <cstdint>
#include <string>

// An xterm colour number (16 to 255), or 0xRRGGBB when the terminal takes
// 24-bit colour.
using TerminalColour = std::uint32_t;

using TerminalPalette = std::array<TerminalColour, 256>;

// The nearest colour of the xterm 6 x 6 x 6 cube and grey ramp (numbers 16 to
// 255) by distance in RGB; 0 to 15 are left out because terminals let the user
// change them.
std::uint8_t nearest_xterm_colour(DacColour colour);

// Every DAC entry as the terminal's colour, worked out once per palette.
TerminalPalette terminal_palette(const DacPalette& dac, bool truecolor);

// The SGR parameters that make colour the foreground or background:
// "38;5;N" / "48;5;N", or "38;2;R;G;B" / "48;2;R;G;B".
void append_colour_parameters(std::string& out, TerminalColour colour, bool foreground,
                              bool truecolor);
