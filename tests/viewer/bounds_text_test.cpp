/*
 * Checks read_bounds_text against a table of inputs, each with the count it returns and the four
 * bounds it leaves, among them separators, an early end, overflow, text that is no number and no
 * text at all.
 */
#include "viewer/bounds_text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string_view>

namespace {

TEST(ReadBoundsText, ReadsTheBoundsAsTheProgramReadsItsInput) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::string_view text;
        int count;
        ViewBounds bounds;
    };
    // In "1-2 3 4 5" the minus sign ends the 1 and begins -2, and the 5 is left over once four
    // bounds are read. Text that does not start with a number counts 0, but empty text counts -1.
    const Case cases[] = {
        {"-2 1.5 -1.25 1.25\r\n", 4, {-2.0, 1.5, -1.25, 1.25}},
        {"-0.1\r\n0.1\r\n-0.1\t0.1\r\n", 4, {-0.1, 0.1, -0.1, 0.1}},
        {"1-2 3 4 5", 4, {1.0, -2.0, 3.0, 4.0}},
        // Ctrl-Z ends the input: the bounds not read stay +0.
        {"1 2\x1a 3 4\r\n", 2, {1.0, 2.0, 0.0, 0.0}},
        // The first 18 significant digits make the value: all 23 rounded
        // together would make the next double above 1.
        {"1.0000000000000001110224 2 0 1", 4, {1.0, 2.0, 0.0, 1.0}},
        {"-1e400 1 -1 1", 4, {-infinity, 1.0, -1.0, 1.0}},
        {"<b>1</b> 2 3 4", 0, {0.0, 0.0, 0.0, 0.0}},
        {"", -1, {0.0, 0.0, 0.0, 0.0}},
    };
    for (const Case& expected : cases) {
        // Filled with 9 so that a bound the call left alone would show: even where the count is 0
        // or -1, all four must come back as 0.
        ViewBounds bounds{9.0, 9.0, 9.0, 9.0};
        EXPECT_EQ(read_bounds_text(expected.text, bounds), expected.count) << expected.text;
        EXPECT_EQ(bounds.min_x, expected.bounds.min_x) << expected.text;
        EXPECT_EQ(bounds.max_x, expected.bounds.max_x) << expected.text;
        EXPECT_EQ(bounds.min_y, expected.bounds.min_y) << expected.text;
        EXPECT_EQ(bounds.max_y, expected.bounds.max_y) << expected.text;
    }
}

} // namespace
