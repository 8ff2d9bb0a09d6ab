/*
 * Keeps a record of what each cell on the terminal shows and sends only cells that differ from it.
 * Pixel changes queue cells through lookup tables that invert the geometry's sampling; later the
 * queued cells are compared with the record and the differing ones encoded. A picture needs
 * encode_cell_redraw before its first mark or update. Record and pen advance while the text is
 * built, so that text has to reach the terminal in order.
 */
#include "platform/display/terminal/cell_picture.h"

#include "platform/display/sequences.h"

#include <algorithm>
#include <string_view>

namespace {

using namespace sequences;

Cell cell_content(const CellPicture& picture, const Screen& screen, const TerminalPalette& colours,
                  int cell_column, int cell_row) {
    const int column = sampled_column(picture.geometry, cell_column);
    return {colours[screen.at(column, sampled_row(picture.geometry, 2 * cell_row))],
            colours[screen.at(column, sampled_row(picture.geometry, 2 * cell_row + 1))]};
}

// The scan takes columns left to right and each column from the bottom row up. In the scan's own
// column, with scan.row 120, a cell whose halves show rows 119 and 120 still waits, because row
// 119 is yet to come.
bool scan_has_passed(const CellPicture& picture, const ScanPosition& scan, int cell_column,
                     int cell_row) {
    const int column = sampled_column(picture.geometry, cell_column);
    if (column != scan.column) {
        return column < scan.column;
    }
    // The upper half shows the higher row, which the scan reaches last.
    return sampled_row(picture.geometry, 2 * cell_row) >= scan.row;
}

// The flag keeps marked_cells free of duplicates however many pixels of a cell change; flag and
// list must change together.
void mark_cell(CellPicture& picture, int cell) {
    if (!picture.marked[cell]) {
        picture.marked[cell] = true;
        picture.marked_cells.push_back(cell);
    }
}

} // namespace

CellPicture make_cell_picture(const TerminalSize& terminal, TerminalColour cleared) {
    CellPicture picture;
    picture.terminal = terminal;
    picture.geometry = fit_cell_picture(terminal);
    const CellGeometry& geometry = picture.geometry;

    // Screen columns that no cell samples, as in a picture narrower than the screen, keep -1, and
    // mark_pixel skips them.
    picture.cell_column_of.assign(screen_width, -1);
    for (int cell_column = 0; cell_column < geometry.columns; ++cell_column) {
        picture.cell_column_of[sampled_column(geometry, cell_column)] =
            static_cast<std::int16_t>(cell_column);
    }
    picture.first_half_row_of.assign(screen_height, 0);
    picture.half_rows_of.assign(screen_height, 0);
    // Going from the bottom up, the last write for a screen row is its smallest half row, so start
    // and count describe one consecutive run.
    for (int half_row = 2 * geometry.rows - 1; half_row >= 0; --half_row) {
        const int row = sampled_row(geometry, half_row);
        picture.first_half_row_of[row] = static_cast<std::int16_t>(half_row);
        ++picture.half_rows_of[row];
    }

    const std::size_t cells = static_cast<std::size_t>(geometry.columns) * geometry.rows;
    picture.shown.assign(cells, Cell{cleared, cleared});
    picture.marked.assign(cells, false);
    return picture;
}

void mark_pixel(CellPicture& picture, int column, int row) {
    const int cell_column = picture.cell_column_of[column];
    if (cell_column < 0) {
        return;
    }
    const int first = picture.first_half_row_of[row];
    for (int half_row = first; half_row < first + picture.half_rows_of[row]; ++half_row) {
        // Dividing first gives the cell row: half row 7 with 80 columns and cell column 5 is 3 *
        // 80 + 5 = cell 245.
        mark_cell(picture, half_row / 2 * picture.geometry.columns + cell_column);
    }
}

void mark_every_cell(CellPicture& picture) {
    for (int cell = 0; cell < static_cast<int>(picture.shown.size()); ++cell) {
        mark_cell(picture, cell);
    }
}

std::vector<CellUpdate> take_changed_cells(CellPicture& picture, const Screen& screen,
                                           const TerminalPalette& colours,
                                           std::optional<ScanPosition> scan) {
    const CellGeometry& geometry = picture.geometry;
    std::vector<CellUpdate> updates;
    std::vector<int> still_marked;
    for (const int cell : picture.marked_cells) {
        const int cell_column = cell % geometry.columns;
        const int cell_row = cell / geometry.columns;
        if (scan && !scan_has_passed(picture, *scan, cell_column, cell_row)) {
            still_marked.push_back(cell);
            continue;
        }
        // The mark goes even where the content turns out equal, so a pixel altered and put back
        // costs no output. Cells held back above keep their flag and stay in the list.
        picture.marked[cell] = false;
        const Cell content = cell_content(picture, screen, colours, cell_column, cell_row);
        if (content != picture.shown[cell]) {
            picture.shown[cell] = content;
            updates.push_back({geometry.left + cell_column, geometry.top + cell_row, content});
        }
    }
    picture.marked_cells = std::move(still_marked);
    // Marks arrive in drawing order, which need not follow rows; sorting brings the cells of one
    // row together.
    std::sort(updates.begin(), updates.end(), [](const CellUpdate& a, const CellUpdate& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    return updates;
}

int finished_cell_columns(const CellGeometry& geometry, const ScanPosition& scan) {
    int finished = 0;
    while (finished < geometry.columns && sampled_column(geometry, finished) < scan.column) {
        ++finished;
    }
    return finished;
}

bool cell_update_due(const CellGeometry& geometry, int columns_finished_since,
                     std::chrono::milliseconds since_last_update) {
    constexpr int updates_across = 24;
    // 240 columns give batches of 10. Under 24 columns the division gives 0, and without the
    // minimum of 1 an update would be due at every look, even with no column finished.
    const int batch = std::max(geometry.columns / updates_across, 1);
    return columns_finished_since >= batch || since_last_update >= longest_pause;
}

std::string encode_cell_update(CellPicture& picture, const Screen& screen,
                               const TerminalPalette& colours, bool truecolor,
                               std::optional<ScanPosition> scan, TerminalPen& pen) {
    const std::vector<CellUpdate> cells = take_changed_cells(picture, screen, colours, scan);
    if (cells.empty()) {
        return {};
    }
    std::string out(begin_update);
    encode_cells(cells, truecolor, picture.terminal.columns, pen, out);
    out += end_update;
    return out;
}

std::string encode_cell_redraw(CellPicture& picture, const TerminalSize& terminal,
                               const Screen& screen, const TerminalPalette& colours, bool truecolor,
                               std::optional<ScanPosition> scan, TerminalPen& pen) {
    const TerminalColour cleared = colours[0];
    picture = make_cell_picture(terminal, cleared);
    std::string out(begin_update);
    out += hide_cursor;
    // The colours reset, then the cleared colour as the background.
    std::string background = "0;";
    append_colour_parameters(background, cleared, false, truecolor);
    // The background has to be set before the clear, which fills the screen with it; shown already
    // records every cell as that colour.
    out += graphic_rendition(background);
    out += clear_screen;
    // What the pen knew before the reset and clear no longer holds; only the background is known
    // now.
    pen = {};
    pen.background = cleared;
    mark_every_cell(picture);
    const std::vector<CellUpdate> cells = take_changed_cells(picture, screen, colours, scan);
    encode_cells(cells, truecolor, picture.terminal.columns, pen, out);
    out += end_update;
    return out;
}

std::string encode_cell_park(const CellPicture& picture, TerminalPen& pen) {
    // The pen forgets both colours along with the terminal, while shown stays, so later updates
    // can continue from the same picture.
    std::string out(reset_colours);
    pen.foreground.reset();
    pen.background.reset();
    append_cursor_move(out, pen, 0,
                       parking_row(picture.terminal, picture.geometry.top, picture.geometry.rows));
    return out;
}
