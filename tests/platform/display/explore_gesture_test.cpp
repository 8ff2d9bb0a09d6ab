#include "platform/display/explore_gesture.h"

#include <array>
#include <gtest/gtest.h>

namespace {

TEST(ExploreGesture, ADragMakesARectangleAtThePicturesShapeFromItsFirstPixel) {
    struct Case {
        PicturePixel from, to;
        ExploreGesture expected;
    };
    const Case cases[] = {
        // 40 % to 60 % of the picture: 65 columns and 41 rows, whose 16:10
        // ask for 66 columns.
        {{128, 80}, {192, 120}, {GestureKind::rectangle, 128, 80, 193, 120}},
        // The taller side decides: 21 rows ask for 34 columns.
        {{10, 10}, {15, 30}, {GestureKind::rectangle, 10, 10, 43, 30}},
        // Towards the top left, from the first pixel.
        {{200, 150}, {100, 100}, {GestureKind::rectangle, 100, 88, 200, 150}},
        // Cut to fit the picture at its shape: 20 rows left below row 180.
        {{0, 180}, {319, 199}, {GestureKind::rectangle, 0, 180, 31, 199}},
        // Across the whole picture.
        {{0, 0}, {319, 199}, {GestureKind::rectangle, 0, 0, 319, 199}},
        // One pixel: the row asks for two columns.
        {{5, 5}, {5, 5}, {GestureKind::rectangle, 5, 5, 6, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rectangle_of_drag(c.from, c.to), c.expected)
            << c.from.column << "," << c.from.row << " to " << c.to.column << "," << c.to.row;
    }
}

TEST(ExploreGesture, TheLineNamesTheBoundsAt17DigitsAndTheGesture) {
    const std::array<double, 4> bounds = {-2, 1.5, -1.25, 0.1};
    const std::string view = "view -2 1.5 -1.25 0.10000000000000001 ";
    EXPECT_EQ(gesture_line(bounds, {GestureKind::rectangle, 1, 2, 3, 4}),
              view + "rectangle 1 2 3 4\n");
    EXPECT_EQ(gesture_line(bounds, {GestureKind::zoom_in, 160, 100}), view + "zoom 160 100 in\n");
    EXPECT_EQ(gesture_line(bounds, {GestureKind::zoom_out, 0, 199}), view + "zoom 0 199 out\n");
    EXPECT_EQ(gesture_line(bounds, {GestureKind::back}), view + "back\n");
    EXPECT_EQ(gesture_line(bounds, {GestureKind::forward}), view + "forward\n");
}

} // namespace
