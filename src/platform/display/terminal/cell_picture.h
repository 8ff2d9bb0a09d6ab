// What the terminal shows of the screen in half-block cells: the picture's
// place on the terminal, a copy of every cell as it was last sent, and the
// cells that may differ from it since.
#pragma once

#include "platform/display/screen.h"
#include "platform/display/terminal/cell_encoder.h"
#include "platform/display/terminal/cell_geometry.h"
#include "platform/display/terminal/colours.h"
#include "platform/display/terminal/scan.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CellPicture {
    TerminalSize terminal;
    CellGeometry geometry;
    // Per screen column, the picture's cell column that shows it, or -1.
    std::vector<std::int16_t> cell_column_of;
    // Per screen row, the first half row that shows it and how many do (0 to 2).
    std::vector<std::int16_t> first_half_row_of;
    std::vector<std::int8_t> half_rows_of;
    // Row-major, geometry.columns per row.
    std::vector<Cell> shown;
    std::vector<bool> marked;
    std::vector<int> marked_cells;
};

// A picture fitted to terminal whose cells all show cleared (the terminal has
// just been cleared to that colour); nothing is marked.
CellPicture make_cell_picture(const TerminalSize& terminal, TerminalColour cleared);

// Screen pixel column, row has a new index: marks the cells that show it.
void mark_pixel(CellPicture& picture, int column, int row);

// Marks every cell, for a picture sent again from scratch.
void mark_every_cell(CellPicture& picture);

// The marked cells whose content differs from what the terminal shows, in
// row-major order and in terminal coordinates; they count as shown from then
// on. With scan given, cells that show a pixel the scan has yet to reach stay
// marked for later, so that a cell is sent once, complete.
std::vector<CellUpdate> take_changed_cells(CellPicture& picture, const Screen& screen,
                                           const TerminalPalette& colours,
                                           std::optional<ScanPosition> scan);

// One update of the terminal: the changed cells (as take_changed_cells gives
// them) between synchronised-output marks. Empty when nothing changed.
std::string encode_cell_update(CellPicture& picture, const Screen& screen,
                               const TerminalPalette& colours, bool truecolor,
                               std::optional<ScanPosition> scan, TerminalPen& pen);

// The whole picture from scratch, for the switch to the picture and after the
// terminal has changed under it: the cursor hidden, the terminal cleared to
// colours[0], every cell sent that differs from it (as far as scan allows).
// picture is fitted anew to terminal.
std::string encode_cell_redraw(CellPicture& picture, const TerminalSize& terminal,
                               const Screen& screen, const TerminalPalette& colours, bool truecolor,
                               std::optional<ScanPosition> scan, TerminalPen& pen);

// The terminal's own colours and the cursor at the start of the parking row.
std::string encode_cell_park(const CellPicture& picture, TerminalPen& pen);

// How many of the picture's cell columns the scan has finished: those whose
// screen column lies before the scan's.
int finished_cell_columns(const CellGeometry& geometry, const ScanPosition& scan);

// Whether the drawing sends what it has finished, looked at every 33 ms: once a
// 24th of the picture's columns has been finished since the last update (each
// update costs a cursor move and colours for every row it touches, so narrow
// strips cost bytes), and at least every second, which shows a slow column
// growing.
bool cell_update_due(const CellGeometry& geometry, int columns_finished_since,
                     std::chrono::milliseconds since_last_update);
