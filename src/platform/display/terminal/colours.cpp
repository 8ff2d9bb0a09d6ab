/*
 * Turns palette entries into terminal colours ahead of drawing, and spells a single colour as SGR
 * parameters when output is built. A TerminalColour does not say which of its two forms it holds,
 * so terminal_palette and append_colour_parameters must be given the same truecolor: 208 taken as
 * 24-bit would be written as 0;0;208.
 */
#include "platform/display/terminal/colours.h"

#include <limits>

namespace {

constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

struct Rgb {
    int red;
    int green;
    int blue;
};

// Needs a number from 16 to 255; a lower one would index before cube_levels. 208 is cube entry
// 192, with digits 5, 2, 0 in base 6, so 255, 135, 0; 232 to 255 are greys from 8 to 238.
Rgb xterm_rgb(int number) {
    if (number >= 232) {
        const int level = 8 + 10 * (number - 232);
        return {level, level, level};
    }
    const int cube = number - 16;
    return {cube_levels[cube / 36], cube_levels[cube / 6 % 6], cube_levels[cube % 6]};
}

Rgb screen_rgb(DacColour colour) {
    return {dac_to_8bit(colour.red), dac_to_8bit(colour.green), dac_to_8bit(colour.blue)};
}

// No root is taken, since only the order of distances matters.
int squared_distance(Rgb a, Rgb b) {
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

} // namespace

std::uint8_t nearest_xterm_colour(DacColour colour) {
    const Rgb wanted = screen_rgb(colour);
    int best = 16;
    int best_distance = std::numeric_limits<int>::max();
    for (int number = 16; number < 256; ++number) {
        const int distance = squared_distance(wanted, xterm_rgb(number));
        // On a tie the lower number stays, as only a strictly smaller distance replaces it.
        if (distance < best_distance) {
            best = number;
            best_distance = distance;
        }
    }
    return static_cast<std::uint8_t>(best);
}

TerminalPalette terminal_palette(const DacPalette& dac, bool truecolor) {
    TerminalPalette colours{};
    for (std::size_t index = 0; index < dac.size(); ++index) {
        if (truecolor) {
            const Rgb rgb = screen_rgb(dac[index]);
            colours[index] = static_cast<TerminalColour>(rgb.red << 16 | rgb.green << 8 | rgb.blue);
        } else {
            colours[index] = nearest_xterm_colour(dac[index]);
        }
    }
    return colours;
}

void append_colour_parameters(std::string& out, TerminalColour colour, bool foreground,
                              bool truecolor) {
    out += foreground ? "38;" : "48;";
    if (truecolor) {
        out += "2;";
        out += std::to_string(colour >> 16 & 0xFF);
        out += ';';
        out += std::to_string(colour >> 8 & 0xFF);
        out += ';';
        out += std::to_string(colour & 0xFF);
    } else {
        out += "5;";
        out += std::to_string(colour);
    }
}
