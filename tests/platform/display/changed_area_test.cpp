/*
 * Checks the rectangle that collects marked pixels: it starts empty, each mark stretches it just
 * far enough, and one call sets it to the whole screen. Its edges are inclusive, so a single pixel
 * at (7, 9) gives left and right 7, top and bottom 9.
 */
#include "platform/display/changed_area.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

struct Rect {
    int left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

// Copies the four edges into a type with operator==, so that one EXPECT_EQ compares them together.
Rect rect_of(const ChangedArea& area) {
    return {area.left, area.top, area.right, area.bottom};
}

TEST(ChangedArea, StartsWithNothingChanged) {
    EXPECT_TRUE(nothing_changed(ChangedArea{}));
}

TEST(ChangedArea, GrowsToTheSmallestRectangleAroundEveryMarkedPixel) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> pixels;
        Rect expected;
    };
    const Case cases[] = {
        {"one pixel", {{7, 9}}, {7, 9, 7, 9}},
        {"the scan's order: a column bottom up", {{3, 199}, {3, 100}, {3, 0}}, {3, 0, 3, 199}},
        {"corners in any order", {{319, 0}, {0, 199}}, {0, 0, 319, 199}},
        {"a pixel inside adds nothing", {{10, 10}, {20, 30}, {15, 12}}, {10, 10, 20, 30}},
        {"the top left corner alone", {{0, 0}}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ChangedArea area;
        for (const auto& [column, row] : c.pixels) {
            mark_changed(area, column, row);
        }
        EXPECT_FALSE(nothing_changed(area)) << c.name;
        EXPECT_EQ(rect_of(area), c.expected) << c.name;
    }
}

TEST(ChangedArea, AllChangedIsTheWholeScreen) {
    ChangedArea area;
    // A one-pixel area comes first, so the whole screen has to replace existing edges.
    mark_changed(area, 100, 100);
    mark_all_changed(area);
    EXPECT_EQ(rect_of(area), (Rect{0, 0, screen_width - 1, screen_height - 1}));
}

} // namespace
