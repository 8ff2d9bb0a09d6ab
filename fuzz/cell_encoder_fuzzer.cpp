// The terminal display's bytes replayed through a strict model of a terminal,
// in two ways chosen by the first fuzz byte:
//  - cells: arbitrary cell updates and a starting pen straight through
//    encode_cells, in batches;
//  - picture: a drawing as the terminal display makes it (pixels in scan
//    order, updates while drawing, resizes, the end of the drawing and the
//    cursor parked under the picture) through the picture's encoders.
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

// Parameters of a control sequence; -1 for one left out.
std::vector<int> parameters(std::string_view text) {
    std::vector<int> values;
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
int count_of(const std::vector<int>& values, std::size_t index) {
    if (index >= values.size() || values[index] < 0) {
        return 1;
    }
    require(values[index] >= 1, "no count of 0");
    return values[index];
}

void select_graphic_rendition(TerminalModel& terminal, const std::vector<int>& values) {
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

void control_sequence(TerminalModel& terminal, bool private_mode, const std::vector<int>& values,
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

    for (int batch = 0; batch < 3 && !in.empty(); ++batch) {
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

// Mostly small terminals, which run fast; now and then one large enough for
// the whole 320 x 120 cells.
TerminalSize take_size(FuzzBytes& in) {
    TerminalSize size;
    const bool large = in.byte() >= 0xC0;
    size.columns = large ? in.in_range(1, 400) : in.in_range(1, 48);
    size.rows = large ? in.in_range(1, 150) : in.in_range(1, 16);
    if (in.flag()) {
        size.pixel_width = static_cast<int>(in.bits(16));
        size.pixel_height = static_cast<int>(in.bits(16));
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

// One drawing as the terminal display sends it.
struct Drawing {
    bool truecolor = false;
    TerminalPalette colours{};
    std::unique_ptr<Screen> screen = std::make_unique<Screen>();
    TerminalSize size;
    TerminalModel terminal{1, 1, false};
    CellPicture picture;
    TerminalPen pen;
    std::optional<ScanPosition> scan;
    int next_pixel = 0; // in scan order: column by column, each from the bottom up
    bool drawing_over = false;
    std::vector<int> sent_since_redraw; // per terminal cell
    std::vector<Cell> shown_before;     // the picture's record at the last look
};

// What was sent since the last look: each glyph inside the picture, showing
// what the picture records for its cell and sent once since the last redraw
// (with the pixels coming in scan order a cell sent is complete); and the
// record changed for no other cell.
void check_sent(Drawing& drawing) {
    const TerminalModel& terminal = drawing.terminal;
    const CellPicture& picture = drawing.picture;
    const CellGeometry& geometry = picture.geometry;
    require(terminal.synchronised == 0, "every update closes its synchronised output");
    std::vector<Cell>& expected = drawing.shown_before;
    require(expected.size() == picture.shown.size(), "the picture keeps its cells");
    for (const int cell : terminal.written) {
        require(++drawing.sent_since_redraw[static_cast<std::size_t>(cell)] == 1,
                "a cell is sent once, complete");
        const int cell_column = cell % terminal.columns - geometry.left;
        const int cell_row = cell / terminal.columns - geometry.top;
        require(cell_column >= 0 && cell_column < geometry.columns && cell_row >= 0 &&
                    cell_row < geometry.rows,
                "nothing is drawn outside the picture");
        const std::size_t index = static_cast<std::size_t>(cell_row) * geometry.columns +
                                  static_cast<std::size_t>(cell_column);
        require(seen(terminal.cells[static_cast<std::size_t>(cell)]) == picture.shown[index],
                "the terminal shows what was sent");
        expected[index] = picture.shown[index];
    }
    require(std::memcmp(expected.data(), picture.shown.data(), expected.size() * sizeof(Cell)) == 0,
            "the picture's record changes only where cells were sent");
}

// Every picture cell shows what the picture records, every other cell the
// cleared colour; complete: once the drawing is over, every cell shows its
// pixels.
void check_whole(const Drawing& drawing, bool complete) {
    const TerminalModel& terminal = drawing.terminal;
    const CellPicture& picture = drawing.picture;
    const CellGeometry& geometry = picture.geometry;
    require(geometry.left >= 0 && geometry.top >= 0 &&
                geometry.left + geometry.columns <= terminal.columns &&
                geometry.top + geometry.rows <= terminal.rows,
            "the picture fits the terminal");
    const Cell cleared{drawing.colours[0], drawing.colours[0]};
    for (int row = 0; row < terminal.rows; ++row) {
        for (int column = 0; column < terminal.columns; ++column) {
            const int cell_column = column - geometry.left;
            const int cell_row = row - geometry.top;
            const bool in_picture = cell_column >= 0 && cell_column < geometry.columns &&
                                    cell_row >= 0 && cell_row < geometry.rows;
            if (!in_picture) {
                require(seen(terminal.at(column, row)) == cleared,
                        "outside the picture the terminal stays cleared");
                continue;
            }
            const Cell shown =
                picture.shown[static_cast<std::size_t>(cell_row) * geometry.columns + cell_column];
            require(seen(terminal.at(column, row)) == shown, "the terminal shows what was sent");
            if (complete) {
                require(shown == expected_content(picture, *drawing.screen, drawing.colours,
                                                  cell_column, cell_row),
                        "once the drawing is over every cell shows its pixels");
            }
        }
    }
}

void send(Drawing& drawing, std::string_view bytes) {
    feed(drawing.terminal, bytes);
    check_pen(drawing.terminal, drawing.pen);
    check_sent(drawing);
}

void redraw(Drawing& drawing, const TerminalSize& size) {
    // The terminal's contents after a size change are its own business.
    drawing.size = size;
    drawing.terminal = TerminalModel(size.columns, size.rows, drawing.truecolor);
    drawing.sent_since_redraw.assign(drawing.terminal.cells.size(), 0);
    const std::string bytes =
        encode_cell_redraw(drawing.picture, size, *drawing.screen, drawing.colours,
                           drawing.truecolor, drawing.scan, drawing.pen);
    const Cell cleared{drawing.colours[0], drawing.colours[0]};
    drawing.shown_before.assign(drawing.picture.shown.size(), cleared);
    send(drawing, bytes);
    check_whole(drawing, drawing.drawing_over);
}

void update(Drawing& drawing) {
    const std::string bytes = encode_cell_update(drawing.picture, *drawing.screen, drawing.colours,
                                                 drawing.truecolor, drawing.scan, drawing.pen);
    send(drawing, bytes);
}

void plot(Drawing& drawing, std::uint8_t index) {
    constexpr int pixels = screen_width * screen_height;
    if (drawing.drawing_over || drawing.next_pixel >= pixels) {
        return;
    }
    const int column = drawing.next_pixel / screen_height;
    const int row = screen_height - 1 - drawing.next_pixel % screen_height;
    ++drawing.next_pixel;
    drawing.screen->pixels[static_cast<std::size_t>(row) * screen_width + column] = index;
    mark_pixel(drawing.picture, column, row);
    drawing.scan = ScanPosition{column, row};
}

void end_drawing(Drawing& drawing) {
    if (!drawing.drawing_over) {
        drawing.drawing_over = true;
        drawing.scan.reset();
    }
    update(drawing);
    const std::string park = encode_cell_park(drawing.picture, drawing.pen);
    send(drawing, park);
    check_whole(drawing, true);
    require(drawing.terminal.cursor_known && drawing.terminal.column == 0 &&
                drawing.terminal.row == parking_row(drawing.picture.terminal,
                                                    drawing.picture.geometry.top,
                                                    drawing.picture.geometry.rows) &&
                drawing.terminal.row < drawing.terminal.rows,
            "the cursor parks at the start of the line under the picture");
    require(!drawing.terminal.foreground && !drawing.terminal.background,
            "parked with the terminal's own colours");
}

void fuzz_picture(FuzzBytes& in) {
    Drawing drawing;
    drawing.truecolor = in.flag();
    std::vector<TerminalColour> distinct(static_cast<std::size_t>(in.in_range(1, 8)));
    for (TerminalColour& colour : distinct) {
        colour = take_colour(in, drawing.truecolor);
    }
    for (std::size_t index = 0; index < drawing.colours.size(); ++index) {
        drawing.colours[index] = distinct[index % distinct.size()];
    }
    redraw(drawing, take_size(in));

    // Redraws cost as much as the picture has cells: a few per drawing.
    int redraws_left = 4;
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        switch (in.byte() % 7) {
        case 0: { // a run of pixels in one colour
            const int length = in.in_range(1, 1000);
            const std::uint8_t index = in.byte();
            for (int i = 0; i < length; ++i) {
                plot(drawing, index);
            }
            break;
        }
        case 1: { // a few pixels, each in its own colour
            const int length = in.in_range(1, 16);
            for (int i = 0; i < length; ++i) {
                plot(drawing, in.byte());
            }
            break;
        }
        case 2: // pixels that stay black (the points that do not escape)
            drawing.next_pixel += in.in_range(1, 4000);
            break;
        case 3:
            update(drawing);
            break;
        case 4:
            if (redraws_left-- > 0) {
                redraw(drawing, take_size(in));
            }
            break;
        case 5:
            end_drawing(drawing);
            break;
        case 6:
            if (redraws_left-- > 0) {
                redraw(drawing, drawing.size);
            }
            break;
        }
    }
    end_drawing(drawing);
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
