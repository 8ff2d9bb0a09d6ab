// Character cells as the bytes that draw them: each cell shows two pixels with
// a half-block glyph, and the encoder sends only the cursor moves and colour
// changes the terminal needs from the state it is known to be in.
#pragma once

#include "platform/display/terminal/colours.h"

#include <optional>
#include <span>
#include <string>

struct Cell {
    TerminalColour top = 0;
    TerminalColour bottom = 0;

    friend bool operator==(const Cell&, const Cell&) = default;
};

// One cell to draw, at a 0-based terminal column and row.
struct CellUpdate {
    int column = 0;
    int row = 0;
    Cell cell;
};

// What the terminal is known to be in; unknown parts are sent before use.
struct TerminalPen {
    int column = -1; // -1: the cursor position is not known
    int row = -1;
    std::optional<TerminalColour> foreground;
    std::optional<TerminalColour> background;
};

// Appends the bytes for updates, in the order given, to out and keeps pen up to
// date. Each cell becomes " " or "█" when both halves are alike and "▀" or "▄"
// otherwise, whichever needs the fewest bytes from the pen's colours.
// terminal_columns is the terminal's width: a glyph in the last column leaves
// the cursor in the terminal's wrap state, so its position then counts as unknown.
void encode_cells(std::span<const CellUpdate> updates, bool truecolor, int terminal_columns,
                  TerminalPen& pen, std::string& out);

// The shortest sequence that takes the cursor from the pen's position (or from
// anywhere, when that is unknown) to column, row; the pen follows.
void append_cursor_move(std::string& out, TerminalPen& pen, int column, int row);
