#include "platform/display/window/palette.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPalette, DacLevelsBecomeOpaqueArgbScaledLikeTheSnapshot) {
    DacPalette dac{};
    dac[1] = {63, 0, 0};
    dac[2] = {0, 63, 0};
    dac[3] = {0, 0, 63};
    dac[4] = {1, 31, 32}; // 4.05, 125.48 and 129.52, to the nearest level
    dac[5] = {42, 21, 62};
    dac[255] = {63, 63, 63};
    const ArgbPalette argb = argb_palette(dac);
    EXPECT_EQ(argb[0], 0xFF000000u);
    EXPECT_EQ(argb[1], 0xFFFF0000u);
    EXPECT_EQ(argb[2], 0xFF00FF00u);
    EXPECT_EQ(argb[3], 0xFF0000FFu);
    EXPECT_EQ(argb[4], 0xFF047D82u);
    EXPECT_EQ(argb[5], 0xFFAA55FBu);
    EXPECT_EQ(argb[255], 0xFFFFFFFFu);
}

TEST(WindowPalette, TheDefaultPaletteShowsItsKnownColours) {
    const ArgbPalette argb = argb_palette(vga_default_palette());
    EXPECT_EQ(argb[1], 0xFF0000AAu);   // blue
    EXPECT_EQ(argb[6], 0xFFAA5500u);   // brown
    EXPECT_EQ(argb[14], 0xFFFFFF55u);  // yellow
    EXPECT_EQ(argb[31], 0xFFFFFFFFu);  // the top of the grey ramp
    EXPECT_EQ(argb[32], 0xFF0000FFu);  // the first hue circle starts at blue
    EXPECT_EQ(argb[248], 0xFF000000u); // the eight blacks at the end
    EXPECT_EQ(argb[255], 0xFF000000u);
}

} // namespace
