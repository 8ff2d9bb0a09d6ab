/*
 * Converts entries of the default VGA palette into terminal colours, either xterm 256-colour
 * indices or 24-bit RGB values, and writes such colours as escape sequence parameters. Single
 * entries are checked first, then whole tables from terminal_palette, then the text. A
 * TerminalColour does not say which of the two kinds it holds, so the true-colour flag has to
 * travel along with it.
 */
#include "platform/display/terminal/colours.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalColours, NearestXtermColourOfPaletteEntries) {
    const DacPalette& palette = vga_default_palette();
    struct Case {
        int index;
        int expected;
    };
    const Case cases[] = {
        {0, 16},   // black: cube 0,0,0
        {1, 19},   // 0,0,170: nearest cube level 175
        {4, 124},  // 170,0,0
        {6, 130},  // brown 170,85,0: 175,95,0
        {7, 248},  // 170,170,170: grey 168 is nearer than cube 175,175,175
        {8, 240},  // 85,85,85: grey 88 is nearer than cube 95,95,95
        {15, 231}, // white
        {32, 21},  // the first hue circle starts at pure blue 0,0,255
        {248, 16}, // the blacks at the end
        {255, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_xterm_colour(palette[c.index]), c.expected)
            << "palette entry " << c.index;
    }
}

// Cube colours are numbered 16 + 36 * red + 6 * green + blue with levels 0 to 5, so full red is 16
// + 180 = 196 and full yellow 16 + 180 + 30 = 226.
TEST(TerminalColours, ExactCubeAndGreyColoursMapToThemselves) {
    // 6-bit levels whose 8-bit values are exactly xterm levels: 0 -> 0 and 63 -> 255.
    EXPECT_EQ(nearest_xterm_colour({63, 0, 0}), 196);
    EXPECT_EQ(nearest_xterm_colour({0, 63, 0}), 46);
    EXPECT_EQ(nearest_xterm_colour({0, 0, 63}), 21);
    EXPECT_EQ(nearest_xterm_colour({63, 63, 0}), 226);
}

TEST(TerminalColours, PaletteInTwentyFourBitsIsTheDacScaledTo8Bits) {
    const DacPalette& palette = vga_default_palette();
    const TerminalPalette colours = terminal_palette(palette, true);
    EXPECT_EQ(colours[0], 0x000000u);
    EXPECT_EQ(colours[1], 0x0000AAu);
    EXPECT_EQ(colours[6], 0xAA5500u);
    EXPECT_EQ(colours[15], 0xFFFFFFu);
    for (int index = 0; index < 256; ++index) {
        const DacColour dac = palette[index];
        EXPECT_EQ(colours[index],
                  static_cast<TerminalColour>(dac_to_8bit(dac.red) << 16 |
                                              dac_to_8bit(dac.green) << 8 | dac_to_8bit(dac.blue)));
    }
}

TEST(TerminalColours, PaletteIn256ColoursStaysInTheCubeAndGreys) {
    const TerminalPalette colours = terminal_palette(vga_default_palette(), false);
    for (int index = 0; index < 256; ++index) {
        // Indices 0 to 15 are the colours users can redefine in their terminal, so a result there
        // would have no dependable RGB value.
        EXPECT_GE(colours[index], 16u) << index;
        EXPECT_LE(colours[index], 255u) << index;
    }
    // The grey ramp stays grey: xterm's grey ramp or the cube's diagonal.
    for (int index = 16; index < 32; ++index) {
        const TerminalColour c = colours[index];
        const bool grey_ramp = c >= 232;
        // On the diagonal all three levels are equal: 59 - 16 = 43 gives 43 / 36 = 1, 43 / 6 % 6 =
        // 1 and 43 % 6 = 1.
        const bool cube_grey = c >= 16 && c < 232 && (c - 16) / 36 == (c - 16) / 6 % 6 &&
                               (c - 16) / 6 % 6 == (c - 16) % 6;
        EXPECT_TRUE(grey_ramp || cube_grey) << index << " -> " << c;
    }
}

TEST(TerminalColours, ColourParameters) {
    std::string out;
    // The first flag picks foreground (38) or background (48), the second 24-bit or indexed
    // colour. The text is appended without a separator, hence the bars between the calls.
    append_colour_parameters(out, 124, true, false);
    out += '|';
    append_colour_parameters(out, 16, false, false);
    out += '|';
    append_colour_parameters(out, 0xAA5500, true, true);
    out += '|';
    append_colour_parameters(out, 0x000000, false, true);
    EXPECT_EQ(out, "38;5;124|48;5;16|38;2;170;85;0|48;2;0;0;0");
}

} // namespace
