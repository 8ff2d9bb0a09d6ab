// Where the 320 x 200 picture goes on a terminal in half-block cells: how many
// character cells it takes, where it starts, and which screen pixel each half
// cell shows.
#pragma once

#include "platform/display/terminal/terminal_size.h"

struct CellGeometry {
    // In character cells; each cell shows two pixels, one above the other.
    int columns = 0;
    int rows = 0;
    // The terminal cell (0-based) of the picture's top-left corner.
    int left = 0;
    int top = 0;
};

// The largest picture with a 4:3 shape that fits above the terminal's bottom
// line, at most 320 cells wide and 120 tall, centred; at least one cell where
// there is a line above the bottom one, none on a terminal of one line.
CellGeometry fit_cell_picture(const TerminalSize& terminal);

// The screen column that picture cell column cell_column shows (nearest
// neighbour), for a picture of at least one cell.
int sampled_column(const CellGeometry& geometry, int cell_column);

// The screen row shown by half row half_row: half rows count from the top,
// two per cell row, the upper half first.
int sampled_row(const CellGeometry& geometry, int half_row);
