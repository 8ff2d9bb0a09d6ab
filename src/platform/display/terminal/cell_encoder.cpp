#include "platform/display/terminal/cell_encoder.h"

#include "platform/display/sequences.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace {

using namespace sequences;

constexpr std::string_view upper_half = "\u2580";
constexpr std::string_view lower_half = "\u2584";
constexpr std::string_view full_block = "\u2588";
constexpr std::string_view blank = " ";

// The shortest way to move the cursor by right columns on its line, ending at
// column (0-based).
std::string horizontal_move(int right, int column) {
    if (right == 0) {
        return {};
    }
    std::string best = right > 0 ? cursor_forward(right) : cursor_back(-right);
    if (right < 0 && right >= -3) {
        best = std::string(static_cast<std::size_t>(-right), '\b');
    }
    // A carriage return, then forward: short when the column is near the left.
    std::string from_left = "\r";
    if (column > 0) {
        from_left += cursor_forward(column);
    }
    return from_left.size() < best.size() ? from_left : best;
}

std::string relative_move(int from_column, int from_row, int column, int row) {
    std::string sequence;
    const int down = row - from_row;
    if (down == -1) {
        sequence += reverse_index; // one line up
    } else if (down < 0) {
        sequence += cursor_up(-down);
    } else if (down <= 2) {
        // A vertical tab is a line feed that the tty's output processing leaves
        // alone (it turns "\n" into "\r\n").
        sequence.append(static_cast<std::size_t>(down), '\v');
    } else {
        sequence += cursor_down(down);
    }
    sequence += horizontal_move(column - from_column, column);
    return sequence;
}

struct GlyphChoice {
    std::string_view glyph;
    std::optional<TerminalColour> foreground; // nullopt: either will do
    std::optional<TerminalColour> background;
};

// The two ways to draw a cell: " " or "█" when both halves are alike, "▀" or
// "▄" otherwise.
std::array<GlyphChoice, 2> glyph_choices(const Cell& cell) {
    if (cell.top == cell.bottom) {
        return {{{blank, std::nullopt, cell.top}, {full_block, cell.top, std::nullopt}}};
    }
    return {{{upper_half, cell.top, cell.bottom}, {lower_half, cell.bottom, cell.top}}};
}

struct PenColours {
    std::optional<TerminalColour> foreground;
    std::optional<TerminalColour> background;

    friend bool operator==(const PenColours&, const PenColours&) = default;
};

PenColours after(const GlyphChoice& choice, const PenColours& pen) {
    return {choice.foreground ? choice.foreground : pen.foreground,
            choice.background ? choice.background : pen.background};
}

std::size_t decimal_digits(TerminalColour value) {
    std::size_t digits = 1;
    for (; value >= 10; value /= 10) {
        ++digits;
    }
    return digits;
}

std::size_t colour_parameters_size(TerminalColour colour, bool truecolor) {
    if (!truecolor) {
        return 5 + decimal_digits(colour); // 38;5;N
    }
    return 7 + decimal_digits(colour >> 16 & 0xFF) + decimal_digits(colour >> 8 & 0xFF) +
           decimal_digits(colour & 0xFF); // 38;2;R;G;B
}

// The bytes for choice from pen: the SGR sequence it needs, if any, and the
// glyph.
std::size_t choice_size(const GlyphChoice& choice, const PenColours& pen, bool truecolor) {
    const bool set_foreground = choice.foreground && choice.foreground != pen.foreground;
    const bool set_background = choice.background && choice.background != pen.background;
    std::size_t size = choice.glyph.size();
    if (set_foreground || set_background) {
        size += 3; // ESC [ ... m
    }
    if (set_foreground) {
        size += colour_parameters_size(*choice.foreground, truecolor);
    }
    if (set_background) {
        size += colour_parameters_size(*choice.background, truecolor) + (set_foreground ? 1 : 0);
    }
    return size;
}

void append_colour_change(std::string& out, const GlyphChoice& choice, const PenColours& pen,
                          bool truecolor) {
    const bool set_foreground = choice.foreground && choice.foreground != pen.foreground;
    const bool set_background = choice.background && choice.background != pen.background;
    if (!set_foreground && !set_background) {
        return;
    }
    std::string parameters;
    if (set_foreground) {
        append_colour_parameters(parameters, *choice.foreground, true, truecolor);
    }
    if (set_background) {
        if (set_foreground) {
            parameters += ';';
        }
        append_colour_parameters(parameters, *choice.background, false, truecolor);
    }
    out += graphic_rendition(parameters);
}

// One way of drawing the cells so far, ending with pen.
struct Path {
    PenColours pen;
    std::size_t size = 0;
    int previous = -1; // the path it extends, at the cell before
    std::uint8_t choice = 0;
};

// A few of the cheapest paths are kept at each cell: a colour carried on by an
// earlier choice can save a change several cells later, but rarely many.
constexpr std::size_t paths_kept = 8;

// The paths kept at one cell, cheapest first, and the ones that extend them by
// the next cell before the dearest are dropped: each kept path extends two ways.
template <std::size_t capacity>
struct Paths {
    std::array<Path, capacity> paths{};
    std::size_t size = 0;

    // Adds path unless one with the same pen is at least as cheap, which it
    // replaces where it is dearer.
    void offer(const Path& path) {
        for (std::size_t at = 0; at < size; ++at) {
            if (paths[at].pen == path.pen) {
                if (path.size < paths[at].size) {
                    paths[at] = path;
                }
                return;
            }
        }
        paths[size++] = path;
    }

    // Cheapest first, paths of equal cost in the order they came (a stable
    // insertion sort: there are a few at most).
    void sort() {
        for (std::size_t at = 1; at < size; ++at) {
            const Path path = paths[at];
            std::size_t to = at;
            for (; to > 0 && path.size < paths[to - 1].size; --to) {
                paths[to] = paths[to - 1];
            }
            paths[to] = path;
        }
    }
};

// For each cell, which of its two glyphs gives the fewest bytes over the whole
// run, the colours each choice leaves for the cells after it included.
std::vector<std::uint8_t> cheapest_choices(std::span<const CellUpdate> updates,
                                           const PenColours& start, bool truecolor) {
    std::vector<Paths<paths_kept>> kept(updates.size());
    Paths<paths_kept> current;
    current.offer({start, 0, -1, 0});
    for (std::size_t cell = 0; cell < updates.size(); ++cell) {
        const std::array<GlyphChoice, 2> choices = glyph_choices(updates[cell].cell);
        Paths<2 * paths_kept> next;
        for (std::size_t from = 0; from < current.size; ++from) {
            for (std::uint8_t option = 0; option < 2; ++option) {
                const Path& path = current.paths[from];
                next.offer({after(choices[option], path.pen),
                            path.size + choice_size(choices[option], path.pen, truecolor),
                            static_cast<int>(from), option});
            }
        }
        next.sort();
        current.size = std::min(next.size, paths_kept);
        std::copy_n(next.paths.begin(), current.size, current.paths.begin());
        kept[cell] = current;
    }
    std::vector<std::uint8_t> choices(updates.size());
    int at = 0; // the cheapest path at the last cell
    for (std::size_t cell = updates.size(); cell-- > 0;) {
        const Path& path = kept[cell].paths[static_cast<std::size_t>(at)];
        choices[cell] = path.choice;
        at = path.previous;
    }
    return choices;
}

} // namespace

void append_cursor_move(std::string& out, TerminalPen& pen, int column, int row) {
    if (pen.column == column && pen.row == row) {
        return;
    }
    std::string best = cursor_to(column, row);
    if (pen.column >= 0 && pen.row >= 0) {
        std::string relative = relative_move(pen.column, pen.row, column, row);
        if (relative.size() < best.size()) {
            best = std::move(relative);
        }
        if (pen.row == row) {
            std::string horizontal = cursor_to_column(column);
            if (horizontal.size() < best.size()) {
                best = std::move(horizontal);
            }
        }
    }
    out += best;
    pen.column = column;
    pen.row = row;
}

void encode_cells(std::span<const CellUpdate> updates, bool truecolor, int terminal_columns,
                  TerminalPen& pen, std::string& out) {
    PenColours colours{pen.foreground, pen.background};
    const std::vector<std::uint8_t> choices = cheapest_choices(updates, colours, truecolor);
    for (std::size_t cell = 0; cell < updates.size(); ++cell) {
        const CellUpdate& update = updates[cell];
        append_cursor_move(out, pen, update.column, update.row);
        const GlyphChoice choice = glyph_choices(update.cell)[choices[cell]];
        append_colour_change(out, choice, colours, truecolor);
        out += choice.glyph;
        colours = after(choice, colours);
        if (update.column + 1 >= terminal_columns) {
            pen.column = -1;
            pen.row = -1;
        } else {
            pen.column = update.column + 1;
        }
    }
    pen.foreground = colours.foreground;
    pen.background = colours.background;
}
