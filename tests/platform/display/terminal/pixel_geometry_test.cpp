#include "platform/display/screen.h"
#include "platform/display/terminal/pixel_geometry.h"

#include <gtest/gtest.h>
#include <set>

namespace {

TEST(PixelGeometry, WholeMultiplesOf320x240WhereOneFitsElseTheLargest4To3) {
    struct Case {
        TerminalSize terminal;
        int cell_width, cell_height;
        bool sized_by_cells;
        int width, height, left, top, columns, rows;
    };
    const Case cases[] = {
        // 800 x 460 above the bottom line: once.
        {{80, 24, 800, 480}, 10, 20, false, 320, 240, 24, 5, 32, 12},
        // 2000 x 1180: four times (six would fit across, not down).
        {{200, 60, 2000, 1200}, 10, 20, false, 1280, 960, 36, 5, 128, 48},
        // 8 x 17 cells, as xterm's: 640 x 391 room.
        {{80, 24, 640, 408}, 8, 17, false, 320, 240, 20, 4, 40, 15},
        {{100, 40, 800, 680}, 8, 17, false, 640, 480, 10, 5, 80, 29},
        // Exactly twice, the bottom line left free.
        {{64, 25, 640, 500}, 10, 20, false, 640, 480, 0, 0, 64, 24},
        // No pixel size: 8 x 16 cells assumed, the place given in cells.
        {{80, 24, 0, 0}, 8, 16, true, 320, 240, 20, 4, 40, 15},
        {{80, 24, 800, 0}, 8, 16, true, 320, 240, 20, 4, 40, 15},
        // Too small for 320 x 240: the largest 4:3 picture that fits.
        {{30, 10, 300, 200}, 10, 20, false, 240, 180, 3, 0, 24, 9},
        {{80, 8, 800, 160}, 10, 20, false, 186, 139, 30, 0, 19, 7},
        {{30, 10, 0, 0}, 8, 16, true, 192, 144, 3, 0, 24, 9},
        // A terminal that claims the largest pixel size there is: 12 times.
        {{80, 24, 65535, 65535}, 819, 2730, false, 3840, 2880, 37, 10, 5, 2},
        // One pixel per cell.
        {{80, 24, 80, 24}, 1, 1, false, 30, 22, 25, 0, 30, 22},
        {{5, 4, 5, 4}, 1, 1, false, 4, 3, 0, 0, 4, 3},
        // Room for less than a pixel row, and a terminal of one line: nothing.
        {{3, 2, 3, 2}, 1, 1, false, 0, 0, 1, 0, 0, 0},
        {{80, 1, 800, 20}, 10, 20, false, 0, 0, 40, 0, 0, 0},
        {{80, 1, 0, 0}, 8, 16, true, 0, 0, 40, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.terminal.columns << " x " << c.terminal.rows << ", "
                     << c.terminal.pixel_width << " x " << c.terminal.pixel_height << " pixels");
        const PixelGeometry geometry = fit_pixel_picture(c.terminal);
        EXPECT_EQ(geometry.cell_width, c.cell_width);
        EXPECT_EQ(geometry.cell_height, c.cell_height);
        EXPECT_EQ(geometry.sized_by_cells, c.sized_by_cells);
        EXPECT_EQ(geometry.width, c.width);
        EXPECT_EQ(geometry.height, c.height);
        EXPECT_EQ(geometry.left, c.left);
        EXPECT_EQ(geometry.top, c.top);
        EXPECT_EQ(geometry.columns, c.columns);
        EXPECT_EQ(geometry.rows, c.rows);
        // Above the bottom line, and inside the terminal.
        EXPECT_LE(geometry.top + geometry.rows, c.terminal.rows - 1);
        EXPECT_LE(geometry.left + geometry.columns, c.terminal.columns);
        EXPECT_TRUE(pixel_strips(geometry).empty() == (geometry.width == 0));
    }
}

TEST(PixelGeometry, ASmallerLargestMultipleWhereMemoryRanOut) {
    const TerminalSize huge{80, 24, 65535, 65535};
    EXPECT_EQ(pixel_scale(fit_pixel_picture(huge)), 12);
    for (const int scale : {6, 3, 1}) {
        const PixelGeometry geometry = fit_pixel_picture(huge, scale);
        EXPECT_EQ(pixel_scale(geometry), scale);
        EXPECT_EQ(geometry.width, 320 * scale);
        EXPECT_EQ(geometry.height, 240 * scale);
    }
    // Where not even one multiple fits, the largest allowed changes nothing.
    EXPECT_EQ(fit_pixel_picture({30, 10, 300, 200}, 1).width, 240);
    EXPECT_EQ(pixel_scale(fit_pixel_picture({30, 10, 300, 200})), 0);
}

TEST(PixelGeometry, AWholeMultipleRepeatsEachScreenPixelAlike) {
    // At 3 x 3.6 each screen column is three picture columns, and each screen
    // row three or four picture rows, in the pattern 4, 3, 4, 3, 4 per 5 rows.
    const PixelGeometry geometry = fit_pixel_picture({120, 40, 1200, 800});
    ASSERT_EQ(geometry.width, 960);
    ASSERT_EQ(geometry.height, 720);
    for (int x = 0; x < geometry.width; ++x) {
        ASSERT_EQ(screen_column_of(geometry, x), x / 3) << x;
    }
    std::vector<int> repeats(screen_height, 0);
    int previous = 0;
    for (int y = 0; y < geometry.height; ++y) {
        const int row = screen_row_of(geometry, y);
        ASSERT_GE(row, previous) << y;
        previous = row;
        ++repeats[row];
    }
    for (int row = 0; row < screen_height; ++row) {
        EXPECT_EQ(repeats[row], row % 5 == 1 || row % 5 == 3 ? 3 : 4) << row;
    }
}

TEST(PixelGeometry, StripsCoverThePictureInWholeCells) {
    const TerminalSize sizes[] = {{80, 24, 800, 480}, {200, 60, 2000, 1200}, {80, 24, 640, 408},
                                  {73, 31, 657, 558}, {30, 10, 300, 200},    {3, 5, 27, 90}};
    for (const TerminalSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.columns << " x " << size.rows);
        const PixelGeometry geometry = fit_pixel_picture(size);
        const std::vector<PixelStrip> strips = pixel_strips(geometry);
        ASSERT_FALSE(strips.empty());
        EXPECT_LE(strips.size(), 16u);
        int next_cell = 0;
        int next_x = 0;
        std::set<int> columns;
        for (const PixelStrip& strip : strips) {
            EXPECT_EQ(strip.first_cell, next_cell);
            EXPECT_EQ(strip.x, strip.first_cell * geometry.cell_width);
            EXPECT_EQ(strip.x, next_x);
            EXPECT_GT(strip.width, 0);
            EXPECT_LE(strip.width, strip.cells * geometry.cell_width);
            EXPECT_EQ(strip.first_column, screen_column_of(geometry, strip.x));
            EXPECT_EQ(strip.last_column, screen_column_of(geometry, strip.x + strip.width - 1));
            for (int x = strip.x; x < strip.x + strip.width; ++x) {
                columns.insert(screen_column_of(geometry, x));
            }
            next_cell += strip.cells;
            next_x += strip.width;
        }
        EXPECT_EQ(next_cell, geometry.columns);
        EXPECT_EQ(next_x, geometry.width);
        if (geometry.width >= screen_width) {
            EXPECT_EQ(columns.size(), static_cast<std::size_t>(screen_width));
        }
    }
}

} // namespace
