// How a terminal passes as a display adapter, and how it can show the picture,
// judged from the environment alone: asking the terminal itself would leave
// late replies for the shell. The terminals known to show pixels are a table
// (classification.cpp): one row per terminal, with the environment rules that
// recognise it.
#pragma once

#include "platform/display/terminal/graphics.h"
#include "platform/process/environment.h"

#include <cstdint>
#include <optional>

// What the environment does not tell of the terminal.
struct TerminalFacts {
    bool has_terminal = false; // a controlling terminal to draw on
    int terminfo_colours = -1; // terminfo's colour count for TERM; -1 unknown
    // The system's own colour count for its terminal (the Windows console),
    // which needs no TERM; 0 where the system says nothing.
    int system_colours = 0;
};

// The way the setting names, else the guess: the way of the first terminal in
// the table the environment names (the kitty protocol for TERM "xterm-kitty",
// KITTY_WINDOW_ID, TERM_PROGRAM "WezTerm" or "ghostty", or
// GHOSTTY_RESOURCES_DIR; sixel for TERM "foot", "mlterm" (and their variants
// "foot-extra", "mlterm-256color", ...) or TERM_PROGRAM "iTerm.app"); cells
// otherwise. Inside tmux or screen (TMUX or STY set, even empty, TERM naming
// one, or TERM_PROGRAM "tmux" or "screen") the guess is cells: the other
// variables then describe the terminal outside, and the multiplexer passes
// neither protocol on by itself.
TerminalGraphics choose_graphics(const Environment& environment,
                                 std::optional<TerminalGraphics> setting);

// nullopt when there is nothing to draw on: no controlling terminal, or TERM
// unset, empty or "dumb" where the system does not tell the terminal's colours
// itself. Otherwise 8 (VGA) for a terminal that shows 256 colours or
// more, or that takes the picture as pixels (graphics sixel or kitty), and 4
// (EGA) for one with fewer colours. selected_by_setting is true when the user
// asked for the terminal display: the terminal then counts as 8 whatever it is,
// and even without one, so that the switch to the picture, not the adapter
// check, reports what is missing.
std::optional<std::int16_t> classify_terminal(const Environment& environment, TerminalFacts facts,
                                              bool selected_by_setting,
                                              TerminalGraphics graphics = TerminalGraphics::cells);

// True when the terminal says it takes 24-bit colour: COLORTERM "truecolor" or
// "24bit", or a TERM ending in "-direct".
bool takes_24_bit_colour(const Environment& environment);
