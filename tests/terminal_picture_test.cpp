#include "platform/terminal_picture.h"
#include "support/offscreen_render.h"

#include <gtest/gtest.h>
#include <iostream>
#include <set>

namespace {

const Screen& example_picture() {
    static const Screen screen = render_offscreen({-2, 1.5, -1.25, 1.25});
    return screen;
}

// The cell the terminal should show at cell_column, cell_row of the picture.
Cell expected_cell(const TerminalPicture& picture, const Screen& screen,
                   const TerminalPalette& colours, int cell_column, int cell_row) {
    const int column = sampled_column(picture.geometry, cell_column);
    return {colours[screen.at(column, sampled_row(picture.geometry, 2 * cell_row))],
            colours[screen.at(column, sampled_row(picture.geometry, 2 * cell_row + 1))]};
}

struct Replay {
    std::size_t bytes = 0;
    std::size_t cells_sent = 0;
    std::size_t cells_sent_twice = 0;
};

// Draws screen's non-zero pixels in scan order into a cleared picture, taking
// the changes every `every` pixels as the scan stands then, and once more at
// the end; returns what the terminal was sent.
Replay replay_scan(TerminalPicture& picture, const Screen& screen, const TerminalPalette& colours,
                   bool truecolor, int every) {
    Screen drawn;
    TerminalPen pen;
    Replay replay;
    std::set<std::pair<int, int>> sent;
    auto send = [&](std::optional<ScanPosition> scan) {
        const std::vector<CellUpdate> updates = take_changed_cells(picture, drawn, colours, scan);
        for (const CellUpdate& update : updates) {
            if (!sent.insert({update.column, update.row}).second) {
                ++replay.cells_sent_twice;
            }
        }
        replay.cells_sent += updates.size();
        std::string out;
        encode_cells(updates, truecolor, picture.terminal.columns, pen, out);
        replay.bytes += out.size();
    };
    int count = 0;
    for (int column = 0; column < screen_width; ++column) {
        for (int row = screen_height - 1; row >= 0; --row) {
            const std::uint8_t index = screen.at(column, row);
            if (index == 0) {
                continue;
            }
            drawn.pixels[row * screen_width + column] = index;
            mark_pixel(picture, column, row);
            if (++count % every == 0) {
                send(ScanPosition{column, row});
            }
        }
    }
    send(std::nullopt);
    return replay;
}

TEST(TerminalPicture, NothingMarkedSendsNothing) {
    const TerminalPalette colours = terminal_palette(vga_default_palette(), false);
    TerminalPicture picture = make_terminal_picture({80, 24, 0, 0}, colours[0]);
    Screen screen;
    screen.pixels.fill(5);
    EXPECT_TRUE(take_changed_cells(picture, screen, colours, std::nullopt).empty());
    // Screen column 0 is not shown at this size (cell column 0 shows column 2).
    mark_pixel(picture, 0, 100);
    EXPECT_TRUE(take_changed_cells(picture, screen, colours, std::nullopt).empty());
}

TEST(TerminalPicture, AMarkedCellIsSentOnceAndOnlyIfItChanged) {
    const TerminalPalette colours = terminal_palette(vga_default_palette(), false);
    TerminalPicture picture = make_terminal_picture({80, 24, 0, 0}, colours[0]);
    Screen screen;
    // Cell column 0 shows screen column 2; cell row 22 shows rows 193 and 197.
    screen.pixels[197 * screen_width + 2] = 1;
    mark_pixel(picture, 2, 197);
    mark_pixel(picture, 2, 198); // not shown by any half row: no effect
    const std::vector<CellUpdate> first =
        take_changed_cells(picture, screen, colours, std::nullopt);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].column, 9); // the picture starts at column 9
    EXPECT_EQ(first[0].row, 22);
    EXPECT_EQ(first[0].cell, (Cell{colours[0], colours[1]}));
    EXPECT_TRUE(take_changed_cells(picture, screen, colours, std::nullopt).empty());
    // Marked again without a change: still nothing to send.
    mark_pixel(picture, 2, 197);
    EXPECT_TRUE(take_changed_cells(picture, screen, colours, std::nullopt).empty());
    // A pixel set back to black is a change like any other.
    screen.pixels[197 * screen_width + 2] = 0;
    mark_pixel(picture, 2, 197);
    EXPECT_EQ(take_changed_cells(picture, screen, colours, std::nullopt).size(), 1u);
}

TEST(TerminalPicture, CellsTheScanHasNotPassedWait) {
    const TerminalPalette colours = terminal_palette(vga_default_palette(), false);
    TerminalPicture picture = make_terminal_picture({80, 24, 0, 0}, colours[0]);
    // At this size cell row 22 shows rows 193 and 197, cell row 11 rows 97 and
    // 102, cell row 1 rows 10 and 15.
    ASSERT_EQ(sampled_row(picture.geometry, 44), 193);
    ASSERT_EQ(sampled_row(picture.geometry, 22), 97);
    ASSERT_EQ(sampled_row(picture.geometry, 23), 102);
    ASSERT_EQ(sampled_row(picture.geometry, 2), 10);
    Screen screen;
    for (int row : {197, 193, 102, 10}) {
        screen.pixels[row * screen_width + 2] = 3;
        mark_pixel(picture, 2, row);
    }
    // The scan has come up column 2 to row 100: only cell row 22 is complete.
    const std::vector<CellUpdate> so_far =
        take_changed_cells(picture, screen, colours, ScanPosition{2, 100});
    ASSERT_EQ(so_far.size(), 1u);
    EXPECT_EQ(so_far[0].row, 22);
    // Once the scan is in the next column, the whole column is final.
    const std::vector<CellUpdate> rest =
        take_changed_cells(picture, screen, colours, ScanPosition{3, 199});
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].row, 1);
    EXPECT_EQ(rest[1].row, 11);
}

TEST(TerminalPicture, ProgressiveUpdatesEndAsTheWholePictureAndSendEachCellOnce) {
    const Screen& screen = example_picture();
    struct Case {
        TerminalSize terminal;
        bool truecolor;
        std::size_t byte_goal;
    };
    const Case cases[] = {
        {{80, 24, 0, 0}, false, 15 * 1024},
        {{80, 24, 0, 0}, true, 15 * 1024},
        {{320, 121, 0, 0}, false, 160 * 1024},
        {{320, 121, 0, 0}, true, 160 * 1024},
    };
    for (const Case& c : cases) {
        const TerminalPalette colours = terminal_palette(screen.dac, c.truecolor);
        for (int every : {1000, 64000}) {
            SCOPED_TRACE(testing::Message() << c.terminal.columns << " x " << c.terminal.rows
                                            << (c.truecolor ? " truecolor" : " 256 colours")
                                            << ", updates every " << every << " pixels");
            TerminalPicture picture = make_terminal_picture(c.terminal, colours[0]);
            const Replay replay = replay_scan(picture, screen, colours, c.truecolor, every);
            EXPECT_EQ(replay.cells_sent_twice, 0u);
            EXPECT_LT(replay.bytes, c.byte_goal);
            std::size_t differing = 0;
            for (int row = 0; row < picture.geometry.rows; ++row) {
                for (int column = 0; column < picture.geometry.columns; ++column) {
                    const Cell want = expected_cell(picture, screen, colours, column, row);
                    ASSERT_EQ(picture.shown[row * picture.geometry.columns + column], want)
                        << column << ", " << row;
                    differing += want != Cell{colours[0], colours[0]};
                }
            }
            EXPECT_EQ(replay.cells_sent, differing);
            std::cout << "example at " << c.terminal.columns << " x " << c.terminal.rows
                      << (c.truecolor ? " (24-bit)" : " (256 colours)") << ", an update every "
                      << every << " pixels: " << replay.cells_sent << " cells, " << replay.bytes
                      << " bytes\n";
        }
    }
}

} // namespace
