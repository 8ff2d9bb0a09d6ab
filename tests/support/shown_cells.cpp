/*
 * Turns libvterm's cells back into pairs of half-cell colours and counts those that differ from
 * what the display's own palette and geometry say a screen should give. Each cell stands for two
 * picture rows, so one glyph and its two colours are compared as an upper and a lower colour.
 */
#include "support/shown_cells.h"

#include "platform/display/terminal/cell_geometry.h"
#include "platform/display/vga_palette.h"

TerminalColour as_terminal_colour(const VTermColor& colour) {
    // Tested first because libvterm marks a default colour with flags beside its indexed or RGB
    // type, so it would also pass as one of those.
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return unknown_colour;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        return colour.indexed.idx;
    }
    return static_cast<TerminalColour>(colour.rgb.red << 16 | colour.rgb.green << 8 |
                                       colour.rgb.blue);
}

std::pair<TerminalColour, TerminalColour> shown_halves(const ShownCell& cell) {
    const TerminalColour foreground = as_terminal_colour(cell.foreground);
    const TerminalColour background = as_terminal_colour(cell.background);
    // An empty cell or a space shows only its background; a half block puts the foreground in its
    // own half.
    switch (cell.glyph) {
    case 0:
    case U' ':
        return {background, background};
    case U'\u2580':
        return {foreground, background};
    case U'\u2584':
        return {background, foreground};
    case U'\u2588':
        return {foreground, foreground};
    default:
        return {unknown_colour, unknown_colour};
    }
}

int cells_differing(const TerminalSession& session, const Screen& screen, TerminalSize size,
                    bool truecolor, int scrolled) {
    const TerminalPalette colours = terminal_palette(vga_default_palette(), truecolor);
    const CellGeometry geometry = fit_cell_picture(size);
    int differing = 0;
    for (int row = 0; row < size.rows; ++row) {
        // With scrolled 2 and top 1, row 0 holds picture row 1, sampled at half rows 2 and 3.
        const int picture_row = row + scrolled - geometry.top;
        // With 24 rows and scrolled 2, rows 0 to 20 are compared.
        if (row + scrolled >= size.rows - 1) {
            break; // the line under the picture and below: others write there
        }
        for (int column = 0; column < size.columns; ++column) {
            const int picture_column = column - geometry.left;
            std::pair<TerminalColour, TerminalColour> wanted{colours[0], colours[0]};
            if (picture_row >= 0 && picture_row < geometry.rows && picture_column >= 0 &&
                picture_column < geometry.columns) {
                const int x = sampled_column(geometry, picture_column);
                wanted = {colours[screen.at(x, sampled_row(geometry, 2 * picture_row))],
                          colours[screen.at(x, sampled_row(geometry, 2 * picture_row + 1))]};
            }
            // Adds one per cell, even when both halves are wrong.
            differing += shown_halves(shown_cell(session, column, row)) != wanted;
        }
    }
    return differing;
}

bool pen_has_default_colours(const TerminalSession& session) {
    VTermState* state = vterm_obtain_state(session.vterm);
    VTermValue foreground{};
    VTermValue background{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &background);
    return VTERM_COLOR_IS_DEFAULT_FG(&foreground.color) &&
           VTERM_COLOR_IS_DEFAULT_BG(&background.color);
}
