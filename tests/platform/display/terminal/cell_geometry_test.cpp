#include "platform/display/terminal/cell_geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalGeometry, FitsA4To3PictureAboveTheBottomLine) {
    struct Case {
        TerminalSize terminal;
        CellGeometry expected; // columns, rows, left, top
    };
    const Case cases[] = {
        // Cells twice as tall as wide: 23 rows take (4/3) * 2 * 23 = 61.3 columns.
        {{80, 24, 0, 0}, {61, 23, 9, 0}},
        {{100, 30, 0, 0}, {77, 29, 11, 0}},
        {{60, 20, 0, 0}, {51, 19, 4, 0}},
        // 10 x 25 pixel cells: a = 2.5, so 23 rows take 76.7 columns.
        {{80, 24, 800, 600}, {77, 23, 1, 0}},
        // Square cells: the picture is much wider than tall in cells, and the
        // width limits it: 80 columns hold 60 rows, centred in the 99 above the
        // bottom line.
        {{80, 100, 800, 1000}, {80, 60, 0, 19}},
        // Too narrow for the height: 40 columns hold 15 rows, centred.
        {{40, 24, 0, 0}, {40, 15, 0, 4}},
        // The biggest picture: one cell column per screen column.
        {{320, 121, 0, 0}, {320, 120, 0, 0}},
        {{400, 200, 0, 0}, {320, 120, 40, 39}},
        // Degenerate sizes give a picture of at least one cell where a line
        // above the bottom one is there, none on a terminal of one line.
        {{3, 2, 0, 0}, {3, 1, 0, 0}},
        {{1, 2, 0, 0}, {1, 1, 0, 0}},
        {{1, 1, 0, 0}, {0, 0, 0, 0}},
        {{80, 1, 800, 20}, {0, 0, 40, 0}},
    };
    for (const Case& c : cases) {
        const CellGeometry got = fit_cell_picture(c.terminal);
        SCOPED_TRACE(testing::Message()
                     << c.terminal.columns << " x " << c.terminal.rows << " at "
                     << c.terminal.pixel_width << " x " << c.terminal.pixel_height << " pixels");
        EXPECT_EQ(got.columns, c.expected.columns);
        EXPECT_EQ(got.rows, c.expected.rows);
        EXPECT_EQ(got.left, c.expected.left);
        EXPECT_EQ(got.top, c.expected.top);
        EXPECT_LE(got.left + got.columns, c.terminal.columns);
        EXPECT_LE(got.top + got.rows, c.terminal.rows - 1) << "the bottom line stays free";
    }
}

TEST(TerminalGeometry, SamplesTheNearestPixel) {
    const CellGeometry full = fit_cell_picture({320, 121, 0, 0});
    for (int column = 0; column < 320; ++column) {
        EXPECT_EQ(sampled_column(full, column), column);
    }
    // 240 half rows over 200 rows: the centre of half row h lies at screen
    // row (h + 0.5) * 200 / 240.
    EXPECT_EQ(sampled_row(full, 0), 0);
    EXPECT_EQ(sampled_row(full, 1), 1);
    EXPECT_EQ(sampled_row(full, 5), 4);
    EXPECT_EQ(sampled_row(full, 6), 5);
    EXPECT_EQ(sampled_row(full, 239), 199);

    const CellGeometry small = fit_cell_picture({80, 24, 0, 0}); // 61 x 23 cells, 46 half rows
    EXPECT_EQ(sampled_column(small, 0), 2);                      // 0.5 * 320 / 61 = 2.6
    EXPECT_EQ(sampled_column(small, 30), 160);                   // 30.5 * 320 / 61 = 160.0
    EXPECT_EQ(sampled_column(small, 60), 317);
    EXPECT_EQ(sampled_row(small, 0), 2);
    EXPECT_EQ(sampled_row(small, 45), 197);
}

} // namespace
