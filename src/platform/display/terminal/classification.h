// How a terminal passes as a display adapter, judged from the environment
// alone: asking the terminal itself would leave late replies for the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct TerminalEnvironment {
    bool has_terminal = false;                 // a controlling terminal to draw on
    std::optional<std::string_view> term;      // TERM
    std::optional<std::string_view> colorterm; // COLORTERM
    int terminfo_colours = -1;                 // terminfo's colour count for TERM; -1 unknown
};

// nullopt when there is nothing to draw on: no controlling terminal, TERM unset,
// empty or "dumb". Otherwise 8 (VGA) for a terminal that shows 256 colours or
// more, and 4 (EGA) for one with fewer. selected_by_setting is true when the
// user asked for the terminal display: the terminal then counts as 8 whatever
// it is, and even without one, so that the switch to the picture, not the
// adapter check, reports what is missing.
std::optional<std::int16_t> classify_terminal(const TerminalEnvironment& environment,
                                              bool selected_by_setting);

// True when the terminal says it takes 24-bit colour: COLORTERM "truecolor" or
// "24bit", or a TERM ending in "-direct".
bool takes_24_bit_colour(std::optional<std::string_view> term,
                         std::optional<std::string_view> colorterm);
