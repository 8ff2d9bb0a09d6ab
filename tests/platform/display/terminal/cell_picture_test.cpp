#include "platform/display/terminal/cell_picture.h"
#include "support/offscreen_render.h"

#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <set>

namespace {

using namespace std::chrono_literals;

const Screen& example_picture() {
    static const Screen screen = render_offscreen({-2, 1.5, -1.25, 1.25});
    return screen;
}

// The cell the terminal should show at cell_column, cell_row of the picture.
Cell expected_cell(const CellPicture& picture, const Screen& screen, const TerminalPalette& colours,
                   int cell_column, int cell_row) {
    const int column = sampled_column(picture.geometry, cell_column);
    return {colours[screen.at(column, sampled_row(picture.geometry, 2 * cell_row))],
            colours[screen.at(column, sampled_row(picture.geometry, 2 * cell_row + 1))]};
}

struct Replay {
    std::size_t updates = 0;
    std::size_t bytes = 0;
    std::size_t cells_sent = 0;
    std::size_t cells_sent_twice = 0;
};

// Scans screen onto a cleared terminal as the terminal display does, with each
// pixel taking pixel_time: every drawn pixel marks its cells, every 33 ms the
// finished cells go out when an update is due, and at the end everything.
// Returns what the terminal was sent, from the switch on.
Replay replay_scan(CellPicture& picture, const Screen& screen, const TerminalPalette& colours,
                   bool truecolor, std::chrono::nanoseconds pixel_time) {
    using std::chrono::milliseconds;
    Screen drawn;
    TerminalPen pen;
    Replay replay;
    std::set<std::pair<int, int>> sent;
    auto send = [&](std::optional<ScanPosition> scan) {
        CellPicture before = picture;
        const std::string out = encode_cell_update(picture, drawn, colours, truecolor, scan, pen);
        for (const int cell : before.marked_cells) {
            if (!picture.marked[cell] && picture.shown[cell] != before.shown[cell]) {
                ++replay.cells_sent;
                const int column = cell % picture.geometry.columns;
                const int row = cell / picture.geometry.columns;
                if (!sent.insert({column, row}).second) {
                    ++replay.cells_sent_twice;
                }
            }
        }
        replay.updates += !out.empty();
        replay.bytes += out.size();
    };
    replay.bytes +=
        encode_cell_redraw(picture, picture.terminal, drawn, colours, truecolor, std::nullopt, pen)
            .size();
    std::chrono::nanoseconds now{0};
    std::chrono::nanoseconds last_look{0};
    std::chrono::nanoseconds last_update{0};
    int finished_at_update = 0;
    for (int column = 0; column < screen_width; ++column) {
        for (int row = screen_height - 1; row >= 0; --row) {
            now += pixel_time;
            const std::uint8_t index = screen.at(column, row);
            if (index == 0) {
                continue;
            }
            drawn.pixels[row * screen_width + column] = index;
            mark_pixel(picture, column, row);
            if (now - last_look < milliseconds(33)) {
                continue;
            }
            last_look = now;
            const ScanPosition scan{column, row};
            const int finished = finished_cell_columns(picture.geometry, scan);
            if (cell_update_due(picture.geometry, finished - finished_at_update,
                                std::chrono::duration_cast<milliseconds>(now - last_update))) {
                send(scan);
                last_update = now;
                finished_at_update = finished;
            }
        }
    }
    send(std::nullopt);
    return replay;
}

TEST(CellPicture, NothingMarkedSendsNothing) {
    const TerminalPalette colours = terminal_palette(vga_default_palette(), false);
    CellPicture picture = make_cell_picture({80, 24, 0, 0}, colours[0]);
    Screen screen;
    screen.pixels.fill(5);
    EXPECT_TRUE(take_changed_cells(picture, screen, colours, std::nullopt).empty());
    // Screen column 0 is not shown at this size (cell column 0 shows column 2).
    mark_pixel(picture, 0, 100);
    EXPECT_TRUE(take_changed_cells(picture, screen, colours, std::nullopt).empty());
}

TEST(CellPicture, AMarkedCellIsSentOnceAndOnlyIfItChanged) {
    const TerminalPalette colours = terminal_palette(vga_default_palette(), false);
    CellPicture picture = make_cell_picture({80, 24, 0, 0}, colours[0]);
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

TEST(CellPicture, CellsTheScanHasNotPassedWait) {
    const TerminalPalette colours = terminal_palette(vga_default_palette(), false);
    CellPicture picture = make_cell_picture({80, 24, 0, 0}, colours[0]);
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

TEST(CellPicture, UpdatesAreFramedAndTheCursorParksUnderThePicture) {
    const TerminalPalette colours = terminal_palette(vga_default_palette(), false);
    // 10 x 4: a picture of 8 x 3 cells at column 1, and the bottom line free.
    CellPicture picture;
    TerminalPen pen;
    Screen screen;
    EXPECT_EQ(encode_cell_redraw(picture, {10, 4, 0, 0}, screen, colours, false, std::nullopt, pen),
              "\x1b[?2026h\x1b[?25l\x1b[0;48;5;16m\x1b[2J\x1b[?2026l");
    ASSERT_EQ(picture.geometry.columns, 8);
    ASSERT_EQ(picture.geometry.left, 1);
    // Cell (0, 2) shows rows 150 and 183 of column 20.
    ASSERT_EQ(sampled_row(picture.geometry, 5), 183);
    screen.pixels[183 * screen_width + 20] = 4;
    mark_pixel(picture, 20, 183);
    // The cursor's place after the clear is not known: an absolute move. The
    // background is black already.
    EXPECT_EQ(encode_cell_update(picture, screen, colours, false, std::nullopt, pen),
              "\x1b[?2026h\x1b[3;2H\x1b[38;5;124m\u2584\x1b[?2026l");
    EXPECT_EQ(encode_cell_update(picture, screen, colours, false, std::nullopt, pen), "");
    EXPECT_EQ(encode_cell_park(picture, pen), "\x1b[0m\v\r");
    EXPECT_EQ(pen.column, 0);
    EXPECT_EQ(pen.row, 3);
    EXPECT_EQ(pen.foreground, std::nullopt);
}

TEST(CellPicture, UpdatesWhileDrawingWaitForABatchOfColumnsOrASecond) {
    const CellGeometry narrow = fit_cell_picture({80, 24, 0, 0}); // 61 columns: batches of 2
    const CellGeometry wide = fit_cell_picture({320, 121, 0, 0}); // 320 columns: batches of 13
    EXPECT_FALSE(cell_update_due(narrow, 0, 33ms));
    EXPECT_FALSE(cell_update_due(narrow, 1, 900ms));
    EXPECT_TRUE(cell_update_due(narrow, 2, 33ms));
    EXPECT_FALSE(cell_update_due(wide, 12, 33ms));
    EXPECT_TRUE(cell_update_due(wide, 13, 33ms));
    EXPECT_TRUE(cell_update_due(wide, 0, 1000ms)); // a slow column still grows
    EXPECT_TRUE(cell_update_due(fit_cell_picture({10, 5, 0, 0}), 1, 33ms));
}

TEST(CellPicture, FinishedColumnsAreThoseBeforeTheScan) {
    const CellGeometry geometry = fit_cell_picture({80, 24, 0, 0}); // columns 2, 7, 12, ...
    EXPECT_EQ(finished_cell_columns(geometry, {0, 199}), 0);
    EXPECT_EQ(finished_cell_columns(geometry, {2, 0}), 0);
    EXPECT_EQ(finished_cell_columns(geometry, {3, 199}), 1);
    EXPECT_EQ(finished_cell_columns(geometry, {319, 0}), 61);
}

TEST(CellPicture, ProgressiveUpdatesEndAsTheWholePictureAndSendEachCellOnce) {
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
        // The example takes some 40 ms here; the others stand for machines or
        // arithmetic 10, 170 and 1700 times slower. The byte goals are for the
        // first three; the last, a minute, checks many small updates.
        for (const std::chrono::nanoseconds pixel_time : {600ns, 6'000ns, 100'000ns, 1'000'000ns}) {
            const double draw_ms =
                std::chrono::duration<double, std::milli>(pixel_time * 64000).count();
            SCOPED_TRACE(testing::Message() << c.terminal.columns << " x " << c.terminal.rows
                                            << (c.truecolor ? " truecolor" : " 256 colours") << ", "
                                            << draw_ms << " ms to draw");
            CellPicture picture = make_cell_picture(c.terminal, colours[0]);
            const Replay replay = replay_scan(picture, screen, colours, c.truecolor, pixel_time);
            EXPECT_EQ(replay.cells_sent_twice, 0u);
            if (pixel_time <= 100us) {
                EXPECT_LT(replay.bytes, c.byte_goal);
            }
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
                      << (c.truecolor ? " (24-bit)" : " (256 colours)") << ", " << draw_ms
                      << " ms to draw: " << replay.updates << " updates, " << replay.cells_sent
                      << " cells, " << replay.bytes << " bytes\n";
        }
    }
}

} // namespace
