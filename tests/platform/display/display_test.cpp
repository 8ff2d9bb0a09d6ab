#include "platform/display/display.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/screen.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

const DisplayBackend* const offscreen = &offscreen_backend();
const DisplayBackend* const no_display = nullptr;

void enter_offscreen_graphics() {
    start_display({.backend = offscreen});
    ASSERT_NE(set_video_mode(MODE_256), 0);
}

TEST(Display, AdapterCodeFollowsTheDisplayAndTheSetting) {
    struct Case {
        const DisplayBackend* display;
        std::optional<std::int16_t> forced;
        std::int16_t expected;
    };
    const Case cases[] = {
        {offscreen, std::nullopt, ADAPTER_VGA}, {no_display, std::nullopt, 2},
        {offscreen, 16, ADAPTER_MCGA},          {offscreen, 4, 4},
        {no_display, 8, ADAPTER_VGA},
    };
    for (const Case& c : cases) {
        start_display({.backend = c.display, .adapter_code = c.forced});
        EXPECT_EQ(query_adapter().adapter_code, c.expected);
    }
}

TEST(Display, SwitchClearsTheScreenLoadsThePaletteAndDrawsIn15) {
    enter_offscreen_graphics();
    set_color(7);
    set_pixel(3, 4);
    ASSERT_NE(set_video_mode(MODE_RESTORE), 0);
    ASSERT_NE(set_video_mode(MODE_256), 0);
    const Screen& screen = current_screen();
    EXPECT_TRUE(std::all_of(screen.pixels.begin(), screen.pixels.end(),
                            [](std::uint8_t index) { return index == 0; }));
    EXPECT_EQ(screen.dac, vga_default_palette());
    EXPECT_EQ(set_pixel(10, 20), 0);
    EXPECT_EQ(screen.at(10, 20), 15);
    EXPECT_EQ(query_adapter().current_mode, MODE_256);
    set_video_mode(MODE_RESTORE);
}

TEST(Display, SetColorClampsAndReturnsThePreviousColour) {
    enter_offscreen_graphics();
    EXPECT_EQ(set_color(1), 15);
    EXPECT_EQ(set_color(254), 1);
    EXPECT_EQ(set_color(300), 254);
    EXPECT_EQ(set_color(0), 255);
    set_video_mode(MODE_RESTORE);
}

TEST(Display, SetPixelStoresAndReturnsTheOldIndex) {
    enter_offscreen_graphics();
    set_color(42);
    EXPECT_EQ(set_pixel(319, 199), 0);
    set_color(43);
    EXPECT_EQ(set_pixel(319, 199), 42);
    EXPECT_EQ(current_screen().at(319, 199), 43);
    EXPECT_EQ(current_screen().at(0, 0), 0);
    set_video_mode(MODE_RESTORE);
}

TEST(Display, PointsOffTheScreenAreNotDrawn) {
    enter_offscreen_graphics();
    const Screen before = current_screen();
    set_color(9);
    for (auto [column, row] : {std::pair{-1, 0}, {320, 0}, {0, -1}, {0, 200}, {-32768, 32767}}) {
        EXPECT_EQ(set_pixel(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row)), -1);
    }
    EXPECT_EQ(current_screen().pixels, before.pixels);
    set_video_mode(MODE_RESTORE);
}

TEST(Display, OutsideTheGraphicsModeNothingIsDrawn) {
    start_display({.backend = offscreen});
    EXPECT_EQ(set_color(5), -1);
    EXPECT_EQ(set_pixel(1, 1), -1);
    EXPECT_FALSE(in_graphics_mode());
}

TEST(Display, SwitchIsRefusedWithoutADisplayOrA256ColourAdapter) {
    for (auto [display, adapter] : {std::pair{no_display, std::optional<std::int16_t>{8}},
                                    {offscreen, std::optional<std::int16_t>{4}}}) {
        start_display({.backend = display, .adapter_code = adapter});
        EXPECT_EQ(set_video_mode(MODE_256), 0);
        EXPECT_FALSE(in_graphics_mode());
        EXPECT_EQ(set_color(3), -1);
        EXPECT_EQ(set_pixel(0, 0), -1);
        EXPECT_NE(set_video_mode(MODE_RESTORE), 0);
    }
}

TEST(Display, UnknownModesAreRefused) {
    start_display({.backend = offscreen});
    EXPECT_EQ(set_video_mode(0x12), 0);
    EXPECT_FALSE(in_graphics_mode());
}

} // namespace
