// The terminal display's bytes replayed through a strict model of a terminal,
// in two ways chosen by the first fuzz byte:
//  - cells: one batch of arbitrary cell updates and a starting pen straight
//    through encode_cells;
//  - picture: one change of the screen as the terminal display sends it: a
//    small terminal shows a screen drawn so far (the redraw), a list of pixel
//    writes follows, the scan somewhere after them or over, and one update
//    goes out, perhaps with the cursor parked under the picture after it.
// The model takes only the sequences the encoders are meant to send and fails
// on anything that relies on what the encoder cannot know: a relative move or
// a glyph while the cursor position is unknown (before the first absolute
// move, and after a glyph in the last column, where terminals differ), a move
// off the screen, a count of 0. Afterwards every cell must show the intended
// colours, nothing else may have been written, and the pen must say what the
// terminal is in.
#include "fuzz_support.h"
#include "platform/display/screen.h"
#include "platform/display/terminal/cell_encoder.h"
#include "platform/display/terminal/cell_geometry.h"
#include "platform/display/terminal/cell_picture.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class Glyph : std::uint8_t { none, blank, upper_half, lower_half, full_block };

struct ModelCell {
    Glyph glyph = Glyph::none;
    std::optional<TerminalColour> foreground;
    std::optional<TerminalColour> background;
};

// The colours of a cell's two halves as a viewer sees them; nullopt when a
// half shows something that is no colour of the picture (nothing written, or
// the terminal's own colours).
std::optional<Cell> seen(const ModelCell& cell) {
    auto both = [](std::optional<TerminalColour> top,
                   std::optional<TerminalColour> bottom) -> std::optional<Cell> {
        if (!top || !bottom) {
            return std::nullopt;
        }
        return Cell{*top, *bottom};
    };
    switch (cell.glyph) {
    case Glyph::none:
        return std::nullopt;
    case Glyph::blank:
        return both(cell.background, cell.background);
    case Glyph::full_block:
        return both(cell.foreground, cell.foreground);
    case Glyph::upper_half:
        return both(cell.foreground, cell.background);
    case Glyph::lower_half:
        return both(cell.background, cell.foreground);
    }
    return std::nullopt;
}

struct TerminalModel {
    int columns = 0;
    int rows = 0;
    bool truecolor = false;
    bool cursor_known = false;
    int column = 0;
    int row = 0;
    std::optional<TerminalColour> foreground; // nullopt: the terminal's own
    std::optional<TerminalColour> background;
    std::vector<ModelCell> cells;
    std::vector<int> written; // cells that got a glyph, in order
    int synchronised = 0;     // open synchronised-output marks

    TerminalModel(int columns_, int rows_, bool truecolor_)
        : columns(columns_), rows(rows_), truecolor(truecolor_),
          cells(static_cast<std::size_t>(columns_) * rows_) {}

    const ModelCell& at(int cell_column, int cell_row) const {
        return cells[static_cast<std::size_t>(cell_row) * columns + cell_column];
    }
};

// Parameters of a control sequence; -1 for one left out. A few at most (two
// colours of five each), kept without allocating: the fuzzer runs this often.
struct Parameters {
    std::array<int, 16> values{};
    std::size_t count = 0;

    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    int operator[](std::size_t index) const { return values[index]; }
    void push_back(int value) {
        require(count < values.size(), "a few parameters");
        values[count++] = value;
    }
};

Parameters parameters(std::string_view text) {
    Parameters values;
    if (text.empty()) {
        return values;
    }
    int value = -1;
    for (const char c : text) {
        if (c == ';') {
            values.push_back(value);
            value = -1;
        } else {
            require(c >= '0' && c <= '9', "parameters are digits");
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            require(value < 100000, "parameter in range");
        }
    }
    values.push_back(value);
    return values;
}

// A count or a 1-based position: 1 when left out; never 0, which terminals
// read as 1.
int count_of(const Parameters& values, std::size_t index) {
    if (index >= values.size() || values[index] < 0) {
        return 1;
    }
    require(values[index] >= 1, "no count of 0");
    return values[index];
}

void select_graphic_rendition(TerminalModel& terminal, const Parameters& values) {
    if (values.empty()) {
        terminal.foreground.reset();
        terminal.background.reset();
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int value = values[i];
        if (value == 0) {
            terminal.foreground.reset();
            terminal.background.reset();
            continue;
        }
        require(value == 38 || value == 48, "only colour changes and resets");
        auto component = [&](std::size_t index) {
            require(index < values.size() && values[index] >= 0 && values[index] <= 255,
                    "colour component 0..255");
            return static_cast<TerminalColour>(values[index]);
        };
        TerminalColour colour = 0;
        const TerminalColour kind = component(i + 1);
        if (terminal.truecolor) {
            require(kind == 2, "24-bit colours on a 24-bit terminal");
            colour = component(i + 2) << 16 | component(i + 3) << 8 | component(i + 4);
            i += 4;
        } else {
            require(kind == 5, "256-colour numbers on a 256-colour terminal");
            colour = component(i + 2);
            i += 2;
        }
        (value == 38 ? terminal.foreground : terminal.background) = colour;
    }
}

void control_sequence(TerminalModel& terminal, bool private_mode, const Parameters& values,
                      char final_byte) {
    if (private_mode) {
        require(values.size() == 1 && (final_byte == 'h' || final_byte == 'l'),
                "only private modes set and reset");
        if (values[0] == 2026) {
            terminal.synchronised += final_byte == 'h' ? 1 : -1;
            require(terminal.synchronised == 0 || terminal.synchronised == 1,
                    "synchronised output marks in pairs");
        } else {
            require(values[0] == 25, "only synchronised output and the cursor's visibility");
        }
        return;
    }
    switch (final_byte) {
    case 'H': {
        require(values.size() <= 2, "a position has two parameters");
        const int row = count_of(values, 0) - 1;
        const int column = count_of(values, 1) - 1;
        require(row < terminal.rows && column < terminal.columns, "position on the screen");
        terminal.cursor_known = true;
        terminal.row = row;
        terminal.column = column;
        return;
    }
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
        require(values.size() <= 1, "a move has one parameter");
        require(terminal.cursor_known, "relative move from a known position");
        const int count = count_of(values, 0);
        int& coordinate = final_byte == 'A' || final_byte == 'B' ? terminal.row : terminal.column;
        const int limit = final_byte == 'A' || final_byte == 'B' ? terminal.rows : terminal.columns;
        coordinate += final_byte == 'A' || final_byte == 'D' ? -count : count;
        require(coordinate >= 0 && coordinate < limit, "move stays on the screen");
        return;
    }
    case 'G':
        require(values.size() <= 1, "a column has one parameter");
        require(terminal.cursor_known, "column address on a known line");
        terminal.column = count_of(values, 0) - 1;
        require(terminal.column < terminal.columns, "column on the screen");
        return;
    case 'm':
        select_graphic_rendition(terminal, values);
        return;
    case 'J':
        require(values.size() == 1 && values[0] == 2, "only the whole screen is erased");
        for (ModelCell& cell : terminal.cells) {
            cell = {Glyph::blank, std::nullopt, terminal.background};
        }
        return;
    default:
        require(false, "a known control sequence");
    }
}

void put_glyph(TerminalModel& terminal, Glyph glyph) {
    require(terminal.cursor_known, "a glyph at a known position");
    const int cell = terminal.row * terminal.columns + terminal.column;
    terminal.cells[static_cast<std::size_t>(cell)] = {glyph, terminal.foreground,
                                                      terminal.background};
    terminal.written.push_back(cell);
    if (terminal.column + 1 == terminal.columns) {
        // The terminal's wrap state: where the next glyph goes differs.
        terminal.cursor_known = false;
    } else {
        ++terminal.column;
    }
}

void feed(TerminalModel& terminal, std::string_view bytes) {
    terminal.written.clear();
    std::size_t at = 0;
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (c == '\x1b') {
            require(at + 1 < bytes.size(), "escape sequence complete");
            if (bytes[at + 1] == 'M') {
                require(terminal.cursor_known && terminal.row > 0, "reverse index without scroll");
                --terminal.row;
                at += 2;
                continue;
            }
            require(bytes[at + 1] == '[', "only control sequences and reverse index");
            at += 2;
            const bool private_mode = at < bytes.size() && bytes[at] == '?';
            at += private_mode ? 1 : 0;
            const std::size_t start = at;
            while (at < bytes.size() &&
                   ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) {
                ++at;
            }
            require(at < bytes.size(), "control sequence complete");
            control_sequence(terminal, private_mode, parameters(bytes.substr(start, at - start)),
                             bytes[at]);
            ++at;
        } else if (c == '\r') {
            require(terminal.cursor_known, "carriage return on a known line");
            terminal.column = 0;
            ++at;
        } else if (c == '\b') {
            require(terminal.cursor_known && terminal.column > 0, "backspace within the line");
            --terminal.column;
            ++at;
        } else if (c == '\v') {
            require(terminal.cursor_known && terminal.row + 1 < terminal.rows,
                    "line feed without scroll");
            ++terminal.row;
            ++at;
        } else if (c == ' ') {
            put_glyph(terminal, Glyph::blank);
            ++at;
        } else {
            const std::string_view rest = bytes.substr(at, 3);
            if (rest == "\u2580") {
                put_glyph(terminal, Glyph::upper_half);
            } else if (rest == "\u2584") {
                put_glyph(terminal, Glyph::lower_half);
            } else if (rest == "\u2588") {
                put_glyph(terminal, Glyph::full_block);
            } else {
                require(false, "only blanks and block glyphs");
            }
            at += 3;
        }
    }
}

// What the pen claims must be what the terminal is in.
void check_pen(const TerminalModel& terminal, const TerminalPen& pen) {
    if (pen.column >= 0 || pen.row >= 0) {
        require(terminal.cursor_known && pen.column == terminal.column && pen.row == terminal.row,
                "the pen's position is the cursor's");
    }
    if (pen.foreground) {
        require(pen.foreground == terminal.foreground, "the pen's foreground is the terminal's");
    }
    if (pen.background) {
        require(pen.background == terminal.background, "the pen's background is the terminal's");
    }
}

TerminalColour take_colour(FuzzBytes& in, bool truecolor) {
    return truecolor ? in.bits(24) : in.byte();
}

void fuzz_cells(FuzzBytes& in) {
    const int columns = in.in_range(1, 40);
    const int rows = in.in_range(1, 12);
    const bool truecolor = in.flag();
    std::vector<TerminalColour> colours(static_cast<std::size_t>(in.in_range(1, 6)));
    for (TerminalColour& colour : colours) {
        colour = take_colour(in, truecolor);
    }
    auto colour = [&] { return colours[in.byte() % colours.size()]; };

    TerminalModel terminal(columns, rows, truecolor);
    TerminalPen pen;
    if (in.flag()) {
        pen.column = terminal.column = in.in_range(0, columns - 1);
        pen.row = terminal.row = in.in_range(0, rows - 1);
        terminal.cursor_known = true;
    }
    if (in.flag()) {
        pen.foreground = terminal.foreground = colour();
    }
    if (in.flag()) {
        pen.background = terminal.background = colour();
    }

    {
        std::vector<CellUpdate> updates(static_cast<std::size_t>(in.in_range(0, 24)));
        for (CellUpdate& update : updates) {
            update.column = in.in_range(0, columns - 1);
            update.row = in.in_range(0, rows - 1);
            update.cell = {colour(), colour()};
        }
        std::string out;
        encode_cells(updates, truecolor, columns, pen, out);
        feed(terminal, out);

        require(terminal.written.size() == updates.size(), "one glyph per update");
        for (std::size_t i = 0; i < updates.size(); ++i) {
            const CellUpdate& update = updates[i];
            require(terminal.written[i] == update.row * columns + update.column,
                    "each glyph in its update's cell");
            bool overwritten = false;
            for (std::size_t later = i + 1; later < updates.size(); ++later) {
                overwritten = overwritten || (updates[later].column == update.column &&
                                              updates[later].row == update.row);
            }
            if (!overwritten) {
                require(seen(terminal.at(update.column, update.row)) == update.cell,
                        "each cell shows its update's colours");
            }
        }
        check_pen(terminal, pen);
    }
}

// Small terminals, which run fast, at a pixel size now and then; tiny ones
// for a redraw, which sends every cell.
TerminalSize take_size(FuzzBytes& in, bool tiny) {
    TerminalSize size;
    size.columns = in.in_range(1, tiny ? 8 : 32);
    size.rows = in.in_range(1, tiny ? 4 : 12);
    if (in.flag()) {
        size.pixel_width = in.in_range(0, 1000);
        size.pixel_height = in.in_range(0, 1000);
    }
    return size;
}

Cell expected_content(const CellPicture& picture, const Screen& screen,
                      const TerminalPalette& colours, int cell_column, int cell_row) {
    const CellGeometry& geometry = picture.geometry;
    const int column = sampled_column(geometry, cell_column);
    return {colours[screen.at(column, sampled_row(geometry, 2 * cell_row))],
            colours[screen.at(column, sampled_row(geometry, 2 * cell_row + 1))]};
}

// The screen's pixels in scan order: column by column, each from the bottom up.
int scan_index(int column, int row) {
    return column * screen_height + (screen_height - 1 - row);
}

// The screen the inputs draw on, kept from one input to the next with the
// pixels the last one drew cleared: 64,000 pixels are costly to make anew
// under the sanitizers, and the fuzzer runs this often.
struct FuzzScreen {
    Screen screen;
    std::vector<std::size_t> drawn;

    void clear() {
        for (const std::size_t at : drawn) {
            screen.pixels[at] = 0;
        }
        drawn.clear();
    }

    void draw(int column, int row, std::uint8_t index) {
        const std::size_t at = static_cast<std::size_t>(row) * screen_width + column;
        screen.pixels[at] = index;
        drawn.push_back(at);
    }
};

// What the fuzz input draws: the terminal, its colours, the screen (as it was
// before the change, then after it), the scan before and after the change.
struct Change {
    bool truecolor = false;
    TerminalPalette colours{};
    TerminalSize size;
    FuzzScreen& screen;
    std::optional<ScanPosition> scan_before;
    std::optional<ScanPosition> scan_after;
    std::vector<std::pair<int, int>> written; // column, row
};

// A pixel the picture shows, mostly (through a cell of the picture), or any.
std::pair<int, int> take_pixel(FuzzBytes& in, const CellGeometry& geometry) {
    if (in.byte() < 0x30 || geometry.columns == 0) {
        return {in.in_range(0, screen_width - 1), in.in_range(0, screen_height - 1)};
    }
    const int cell_column = in.in_range(0, geometry.columns - 1);
    const int half_row = in.in_range(0, 2 * geometry.rows - 1);
    return {sampled_column(geometry, cell_column), sampled_row(geometry, half_row)};
}

// The screen as drawn up to scan (nullopt: all of it), in a few colours by
// runs of the scan: the pixels after scan stay black. Only the pixels the
// picture samples are drawn, which are all the encoder reads: a small screen
// in a large one.
void fill_screen(FuzzBytes& in, FuzzScreen& screen, const CellGeometry& geometry,
                 std::optional<ScanPosition> scan) {
    if (geometry.columns == 0) {
        return;
    }
    const int end = scan ? scan_index(scan->column, scan->row) : screen_width * screen_height;
    std::uint8_t index = in.byte();
    int run = in.in_range(1, 64);
    for (int cell_column = 0; cell_column < geometry.columns; ++cell_column) {
        const int column = sampled_column(geometry, cell_column);
        for (int half_row = 2 * geometry.rows - 1; half_row >= 0; --half_row) {
            const int row = sampled_row(geometry, half_row);
            if (scan_index(column, row) > end) {
                return;
            }
            if (run-- == 0) {
                index = in.byte();
                run = in.in_range(1, 64);
            }
            screen.draw(column, row, index);
        }
    }
}

void fuzz_picture(FuzzBytes& in) {
    static FuzzScreen screen;
    screen.clear();
    Change change{.screen = screen};
    change.truecolor = in.flag();
    std::vector<TerminalColour> distinct(static_cast<std::size_t>(in.in_range(1, 8)));
    for (TerminalColour& colour : distinct) {
        colour = take_colour(in, change.truecolor);
    }
    for (std::size_t index = 0; index < change.colours.size(); ++index) {
        change.colours[index] = distinct[index % distinct.size()];
    }
    // The terminal as a redraw leaves it: now and then by the redraw's own
    // bytes, which are a change of the whole screen; otherwise as the picture
    // records it, with the cursor and colours anywhere or known.
    const bool by_redraw = in.byte() < 0x10;
    change.size = take_size(in, by_redraw);
    if (in.flag()) {
        change.scan_before =
            ScanPosition{in.in_range(0, screen_width - 1), in.in_range(0, screen_height - 1)};
    }
    fill_screen(in, change.screen, fit_cell_picture(change.size), change.scan_before);

    CellPicture picture;
    TerminalPen pen;
    TerminalModel terminal(change.size.columns, change.size.rows, change.truecolor);
    if (by_redraw) {
        feed(terminal, encode_cell_redraw(picture, change.size, screen.screen, change.colours,
                                          change.truecolor, change.scan_before, pen));
        check_pen(terminal, pen);
        require(terminal.synchronised == 0, "every update closes its synchronised output");
        std::vector<int> sent(terminal.cells.size(), 0);
        for (const int cell : terminal.written) {
            require(++sent[static_cast<std::size_t>(cell)] == 1, "a cell is sent once");
        }
    } else {
        // What a redraw records: the cells the scan has passed (each cell's
        // upper half shows the higher row, which the scan reaches last) as
        // their pixels, the others still to be sent.
        picture = make_cell_picture(change.size, change.colours[0]);
        const CellGeometry& geometry = picture.geometry;
        for (ModelCell& cell : terminal.cells) {
            cell = {Glyph::blank, std::nullopt, change.colours[0]};
        }
        for (int row = 0; row < geometry.rows; ++row) {
            for (int column = 0; column < geometry.columns; ++column) {
                const int index = row * geometry.columns + column;
                const int upper =
                    scan_index(sampled_column(geometry, column), sampled_row(geometry, 2 * row));
                if (change.scan_before &&
                    upper > scan_index(change.scan_before->column, change.scan_before->row)) {
                    picture.marked[static_cast<std::size_t>(index)] = true;
                    picture.marked_cells.push_back(index);
                    continue;
                }
                const Cell shown =
                    expected_content(picture, screen.screen, change.colours, column, row);
                picture.shown[static_cast<std::size_t>(index)] = shown;
                terminal.cells[static_cast<std::size_t>(geometry.top + row) * terminal.columns +
                               static_cast<std::size_t>(geometry.left + column)] = {
                    Glyph::upper_half, shown.top, shown.bottom};
            }
        }
        if (in.flag()) {
            pen.column = terminal.column = in.in_range(0, terminal.columns - 1);
            pen.row = terminal.row = in.in_range(0, terminal.rows - 1);
            terminal.cursor_known = true;
        }
        if (in.flag()) {
            pen.foreground = terminal.foreground = change.colours[in.byte()];
        }
        if (in.flag()) {
            pen.background = terminal.background = change.colours[in.byte()];
        }
    }
    const std::vector<Cell> shown_before = picture.shown;

    // The change: pixel writes, each at or after the scan before it when the
    // scan goes on, or anywhere once it is over; the scan after them.
    const int writes = in.in_range(0, 32);
    int last =
        change.scan_before ? scan_index(change.scan_before->column, change.scan_before->row) : -1;
    for (int i = 0; i < writes; ++i) {
        auto [column, row] = take_pixel(in, picture.geometry);
        if (change.scan_before && scan_index(column, row) < last) {
            continue; // the scan has passed it
        }
        screen.draw(column, row, in.byte());
        mark_pixel(picture, column, row);
        change.written.emplace_back(column, row);
        if (change.scan_before) {
            last = std::max(last, scan_index(column, row));
        }
    }
    if (change.scan_before && in.flag()) {
        const int at = std::max(last, 0);
        change.scan_after =
            ScanPosition{at / screen_height, screen_height - 1 - at % screen_height};
    }

    const std::string update = encode_cell_update(picture, screen.screen, change.colours,
                                                  change.truecolor, change.scan_after, pen);
    feed(terminal, update);
    check_pen(terminal, pen);
    require(update.empty() || terminal.synchronised == 0,
            "every update closes its synchronised output");

    const CellGeometry& geometry = picture.geometry;
    std::vector<bool> sent_now(picture.shown.size(), false);
    for (const int cell : terminal.written) {
        const int cell_column = cell % terminal.columns - geometry.left;
        const int cell_row = cell / terminal.columns - geometry.top;
        require(cell_column >= 0 && cell_column < geometry.columns && cell_row >= 0 &&
                    cell_row < geometry.rows,
                "nothing is drawn outside the picture");
        const std::size_t index = static_cast<std::size_t>(cell_row) * geometry.columns +
                                  static_cast<std::size_t>(cell_column);
        require(!sent_now[index], "a cell is sent once an update");
        sent_now[index] = true;
        require(shown_before[index] != picture.shown[index], "only cells that changed are sent");
    }
    // Every cell shows what the picture records; the record changed only where
    // a cell was sent; a cell the scan has passed (all, once it is over) shows
    // its pixels.
    const Cell cleared{change.colours[0], change.colours[0]};
    for (int row = 0; row < terminal.rows; ++row) {
        for (int column = 0; column < terminal.columns; ++column) {
            const int cell_column = column - geometry.left;
            const int cell_row = row - geometry.top;
            if (cell_column < 0 || cell_column >= geometry.columns || cell_row < 0 ||
                cell_row >= geometry.rows) {
                require(seen(terminal.at(column, row)) == cleared,
                        "outside the picture the terminal stays cleared");
                continue;
            }
            const std::size_t index = static_cast<std::size_t>(cell_row) * geometry.columns +
                                      static_cast<std::size_t>(cell_column);
            const Cell shown = picture.shown[index];
            require(seen(terminal.at(column, row)) == shown, "the terminal shows what was sent");
            require(sent_now[index] || shown == shown_before[index],
                    "the picture's record changes only where cells were sent");
            const int sampled = sampled_column(geometry, cell_column);
            const int upper_row = sampled_row(geometry, 2 * cell_row);
            const bool passed = !change.scan_after ||
                                scan_index(sampled, upper_row) <=
                                    scan_index(change.scan_after->column, change.scan_after->row);
            if (passed) {
                require(shown == expected_content(picture, screen.screen, change.colours,
                                                  cell_column, cell_row),
                        "a finished cell shows its pixels");
            }
        }
    }

    // The cursor parked under the picture, now and then.
    if (in.flag()) {
        feed(terminal, encode_cell_park(picture, pen));
        check_pen(terminal, pen);
        require(terminal.cursor_known && terminal.column == 0 &&
                    terminal.row == parking_row(picture.terminal, geometry.top, geometry.rows) &&
                    terminal.row < terminal.rows,
                "the cursor parks at the start of the line under the picture");
        require(!terminal.foreground && !terminal.background,
                "parked with the terminal's own colours");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in{{data, size}};
    if (in.flag()) {
        fuzz_picture(in);
    } else {
        fuzz_cells(in);
    }
    return 0;
}
