#include "platform/display/window/geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowGeometry, LetterboxIsTheLargestCentred4By3Rectangle) {
    struct Case {
        int width, height;
        PixelRect expected;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},       // exactly 4:3
        {1280, 960, {0, 0, 1280, 960}},     //
        {1000, 500, {166, 0, 667, 500}},    // wide: bars left and right, 666.67 rounds up
        {640, 600, {0, 60, 640, 480}},      // tall: bars above and below
        {1920, 1080, {240, 0, 1440, 1080}}, // a 16:9 screen in full screen
        {641, 481, {0, 0, 641, 481}},       // 480.75 rounds to 481
        {643, 480, {1, 0, 640, 480}},       // odd spare pixels: the extra one goes right
        {3, 1, {1, 0, 1, 1}},               // never narrower than a pixel
        {0, 480, {0, 0, 0, 0}},             // a minimised window
    };
    for (const Case& c : cases) {
        EXPECT_EQ(letterbox(c.width, c.height), c.expected) << c.width << " x " << c.height;
    }
}

TEST(WindowGeometry, FirstSizeIsTheLargestWholeMultipleThatFits) {
    struct Case {
        int usable_width, usable_height;
        double pixels_per_unit;
        WindowSize expected;
    };
    const Case cases[] = {
        {1280, 1024, 1, {1280, 960}}, // 4x: the most, also on larger desktops
        {3840, 2160, 1, {1280, 960}}, //
        {1920, 1050, 1, {1280, 960}}, // a desktop with a panel
        {1024, 768, 1, {960, 720}},   // 3x
        {1280, 720, 1, {960, 720}},   // 3x: the height decides
        {800, 600, 1, {640, 480}},    // 2x
        {639, 480, 1, {320, 240}},    // not even 2x fits
        {200, 100, 1, {320, 240}},    // nothing fits: the picture at its own size
        {1920, 1080, 2, {640, 480}},  // doubled high-DPI: 1280 x 960 real pixels
        {1280, 720, 2, {640, 480}},   // 2560 x 1440 real pixels
        {640, 360, 2, {480, 360}},    // 1280 x 720 real pixels: 3x
        {1280, 720, 1.5, {853, 640}}, // 1920 x 1080 real pixels: 4x
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_window_size(c.usable_width, c.usable_height, c.pixels_per_unit), c.expected)
            << c.usable_width << " x " << c.usable_height << " at " << c.pixels_per_unit;
    }
}

} // namespace

namespace {

TEST(WindowGeometry, ThePixelUnderAPointIsTheOneItFallsInOrTheNearestOnTheEdge) {
    const PixelRect area{40, 0, 640, 480}; // two output pixels a column, 2.4 a row
    struct Case {
        double x, y;
        PointedPixel expected;
    };
    const Case cases[] = {
        {40, 0, {0, 0, true}},         {41.9, 2.3, {0, 0, true}},
        {42, 2.4, {1, 1, true}},       {679.9, 479.9, {319, 199, true}},
        {680, 240, {319, 100, false}}, {39.9, -5, {0, 0, false}},
        {360, 240, {160, 100, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pixel_under(area, c.x, c.y), c.expected) << c.x << ", " << c.y;
    }
}

TEST(WindowGeometry, TheAreaOfPixelsRunsFromTheFirstsEdgeToTheLastsFarEdge) {
    EXPECT_EQ(area_of_pixels({40, 0, 640, 480}, 0, 0, 319, 199), (PixelRect{40, 0, 640, 480}));
    EXPECT_EQ(area_of_pixels({40, 0, 640, 480}, 10, 5, 19, 9), (PixelRect{60, 12, 20, 12}));
}

} // namespace
