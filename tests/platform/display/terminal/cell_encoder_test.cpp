#include "platform/display/terminal/cell_encoder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(CellEncoder, SmallPictureGivesTheShortestBytes) {
    constexpr TerminalColour blue = 19;
    constexpr TerminalColour red = 124;
    constexpr TerminalColour black = 16;
    const std::vector<CellUpdate> updates = {
        {2, 1, {blue, blue}}, // a blank on a blue background
        {3, 1, {blue, red}},  // "▄" keeps the blue background: only the foreground changes
        {4, 1, {red, red}},   // "█" in the red foreground: no colour change at all
        {6, 1, {red, blue}},  // one cell further on; "▀" fits the colours as they are
        {5, 2, {blue, blue}}, // next row (a vertical tab), two columns back
        {9, 2, {red, black}}, // the last column: afterwards the cursor is not known
        {0, 3, {black, black}},
    };
    TerminalPen pen;
    std::string out;
    encode_cells(updates, false, 10, pen, out);
    EXPECT_EQ(out, "\x1b[2;3H"
                   "\x1b[48;5;19m "
                   "\x1b[38;5;124m\u2584"
                   "\u2588"
                   "\x1b[C\u2580"
                   "\v\b\b "
                   "\x1b[3C\x1b[48;5;16m\u2580"
                   "\x1b[4H ");
    EXPECT_EQ(pen.column, 1);
    EXPECT_EQ(pen.row, 3);
    EXPECT_EQ(pen.foreground, red);
    EXPECT_EQ(pen.background, black);
}

TEST(CellEncoder, ColoursAreSentOnlyWhereTheyChange) {
    // Two cells, both colours new, then the same pair the other way up on the
    // next line: one colour change for all three, each cell in the glyph that
    // fits it.
    const std::vector<CellUpdate> updates = {
        {0, 0, {0xAA0000, 0x0000AA}},
        {1, 0, {0xAA0000, 0x0000AA}},
        {0, 1, {0x0000AA, 0xAA0000}},
    };
    TerminalPen pen;
    std::string out;
    encode_cells(updates, true, 80, pen, out);
    EXPECT_EQ(out, "\x1b[H\x1b[38;2;0;0;170;48;2;170;0;0m\u2584\u2584"
                   "\v\r\u2580");
}

TEST(CellEncoder, AColourCarriedOnSavesAChangeLater) {
    // Red, then blue, then red over blue. Taking the cheapest glyph cell by cell
    // (" " on red, " " on blue, then a red foreground for "▀") costs three
    // colour changes; drawing the first cell as "█" keeps red in the foreground
    // for the third and costs two.
    const std::vector<CellUpdate> updates = {
        {0, 0, {124, 124}},
        {1, 0, {19, 19}},
        {2, 0, {124, 19}},
    };
    TerminalPen pen;
    std::string out;
    encode_cells(updates, false, 80, pen, out);
    EXPECT_EQ(out.size(), std::string_view("\x1b[H"
                                           "\x1b[38;5;124m\u2588"
                                           "\x1b[48;5;19m "
                                           "\u2580")
                              .size())
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), 'm'), 2) << out;
}

TEST(CellEncoder, NothingToDrawSendsNothing) {
    TerminalPen pen{3, 4, 20, 30};
    std::string out;
    encode_cells({}, false, 80, pen, out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(pen.column, 3);
}

TEST(CellEncoder, CursorMovesTakeTheShortestForm) {
    struct Case {
        int from_column, from_row, to_column, to_row;
        std::string_view expected;
    };
    const Case cases[] = {
        {-1, -1, 0, 0, "\x1b[H"},      // unknown position: absolute
        {-1, -1, 4, 9, "\x1b[10;5H"},  // absolute, 1-based
        {5, 5, 5, 5, ""},              // already there
        {6, 5, 5, 4, "\x1bM\b"},       // one line up: reverse index
        {6, 5, 5, 6, "\v\b"},          // one line down
        {9, 5, 0, 7, "\v\v\r"},        // two lines down, to the left edge
        {60, 5, 5, 5, "\x1b[6G"},      // far back on the same line
        {10, 5, 70, 5, "\x1b[60C"},    // far on: forward beats the column address
        {10, 2, 70, 20, "\x1b[21;71H"} // far in both directions: absolute
    };
    for (const Case& c : cases) {
        TerminalPen pen;
        pen.column = c.from_column;
        pen.row = c.from_row;
        std::string out;
        append_cursor_move(out, pen, c.to_column, c.to_row);
        EXPECT_EQ(out, c.expected)
            << c.from_column << "," << c.from_row << " -> " << c.to_column << "," << c.to_row;
        EXPECT_EQ(pen.column, c.to_column);
        EXPECT_EQ(pen.row, c.to_row);
    }
}

} // namespace
