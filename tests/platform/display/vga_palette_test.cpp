/*
 * Checks the built-in 256-entry palette in two ways, against a data file and against landmarks of
 * the VGA layout, and then the scaling of its six-bit levels to eight bits.
 */
#include "platform/display/vga_palette.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

TEST(VgaPalette, MatchesThePaletteDataFile) {
    std::ifstream data(MANDELVIEW_TEST_DATA_DIR "/vga-default-palette.txt");
    ASSERT_TRUE(data) << "tests/data/vga-default-palette.txt is missing";
    const DacPalette& palette = vga_default_palette();
    int entries = 0;
    for (std::string line; std::getline(data, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        int index = -1, red = -1, green = -1, blue = -1;
        fields >> index >> red >> green >> blue;
        // The index comes from the file, so its range is asserted before it subscripts the
        // palette.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 256);
        EXPECT_EQ(palette[index],
                  (DacColour{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                             static_cast<std::uint8_t>(blue)}))
            << "entry " << index;
        ++entries;
    }
    // The loop checks just the lines it finds; the count makes a shortened file fail too.
    EXPECT_EQ(entries, 256);
}

TEST(VgaPalette, HasTheStandardLayout) {
    const DacPalette& palette = vga_default_palette();
    EXPECT_EQ(palette[0], (DacColour{0, 0, 0}));
    EXPECT_EQ(palette[6], (DacColour{42, 21, 0})); // brown, not dark yellow
    EXPECT_EQ(palette[15], (DacColour{63, 63, 63}));
    // Starts at 17 because each entry is compared with the one before it; entry 16 begins the
    // ramp.
    for (int index = 17; index < 32; ++index) {
        EXPECT_EQ(palette[index].red, palette[index].green);
        EXPECT_EQ(palette[index].green, palette[index].blue);
        EXPECT_GT(palette[index].red, palette[index - 1].red) << "grey ramp at " << index;
    }
    EXPECT_EQ(palette[32], (DacColour{0, 0, 63}));  // first hue circle, brightest
    EXPECT_EQ(palette[104], (DacColour{0, 0, 28})); // fourth, at the middle level
    // The hue circles have 24 entries each: the fourth starts at 32 + 3 * 24 = 104, and nine of
    // them end at 247, which leaves these eight black.
    for (int index = 248; index < 256; ++index) {
        EXPECT_EQ(palette[index], (DacColour{0, 0, 0})) << "entry " << index;
    }
}

TEST(VgaPalette, SixBitLevelsScaleToEightBits) {
    const std::pair<int, int> levels[] = {{0, 0},    {1, 4},    {21, 85},
                                          {32, 130}, {42, 170}, {63, 255}};
    for (auto [six, eight] : levels) {
        // Full level must reach full brightness: 63 gives 255, where multiplying by four would
        // stop at 252.
        EXPECT_EQ(dac_to_8bit(static_cast<std::uint8_t>(six)), eight) << six;
    }
}

} // namespace
