// The terminal display's picture in cells as libvterm shows it: the colours
// of its cells' halves, and how many cells differ from a screen as the
// display should draw it.
#pragma once

#include "platform/display/screen.h"
#include "platform/display/terminal/colours.h"
#include "platform/display/terminal/terminal_size.h"
#include "support/terminal_session.h"

#include <utility>

inline constexpr TerminalColour unknown_colour = 0xFFFFFFFF;

// A colour as the terminal display names it; unknown_colour for the
// terminal's own.
TerminalColour as_terminal_colour(const VTermColor& colour);

// The colours of the upper and the lower half of a shown cell.
std::pair<TerminalColour, TerminalColour> shown_halves(const ShownCell& cell);

// How many cells of the terminal differ from screen as the terminal display
// should show it at this size: the picture's cells with the colours of their
// sampled pixels, every other cell black. Rows that scrolled off count from
// the picture's top.
int cells_differing(const TerminalSession& session, const Screen& screen, TerminalSize size,
                    bool truecolor, int scrolled = 0);

// Whether the terminal's pen has the terminal's own colours.
bool pen_has_default_colours(const TerminalSession& session);
