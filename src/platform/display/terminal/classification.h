// How a terminal passes as a display adapter, and how it can show the picture,
// judged from the environment alone: asking the terminal itself would leave
// late replies for the shell.
#pragma once

#include "platform/process/settings.h"

#include <cstdint>
#include <optional>
#include <string_view>

struct TerminalEnvironment {
    bool has_terminal = false;                       // a controlling terminal to draw on
    std::optional<std::string_view> term;            // TERM
    std::optional<std::string_view> colorterm;       // COLORTERM
    int terminfo_colours = -1;                       // terminfo's colour count for TERM; -1 unknown
    std::optional<std::string_view> term_program;    // TERM_PROGRAM
    std::optional<std::string_view> kitty_window_id; // KITTY_WINDOW_ID
    std::optional<std::string_view> ghostty_resources_dir; // GHOSTTY_RESOURCES_DIR
    std::optional<std::string_view> tmux;                  // TMUX
};

// How the picture goes to the terminal.
enum class PictureProtocol {
    cells, // two pixels per character cell, in colours
    sixel, // sixel images, the 256 colours as their palette
    kitty, // the kitty graphics protocol's images
};

// The way the setting names, else the guess: the kitty protocol for TERM
// "xterm-kitty", KITTY_WINDOW_ID, TERM_PROGRAM "WezTerm" or "ghostty", or
// GHOSTTY_RESOURCES_DIR; sixel for TERM "foot", "mlterm" (and their variants
// "foot-extra", "mlterm-256color", ...) or a TERM_PROGRAM known to show sixel;
// cells otherwise. Inside tmux or screen (TMUX set, or TERM naming one) the
// guess is cells: the variables then describe the terminal outside, and the
// multiplexer passes neither protocol on by itself.
PictureProtocol choose_picture_protocol(const TerminalEnvironment& environment,
                                        TerminalGraphics setting);

// nullopt when there is nothing to draw on: no controlling terminal, TERM unset,
// empty or "dumb". Otherwise 8 (VGA) for a terminal that shows 256 colours or
// more, or that takes the picture as pixels (protocol sixel or kitty), and 4
// (EGA) for one with fewer colours. selected_by_setting is true when the user
// asked for the terminal display: the terminal then counts as 8 whatever it is,
// and even without one, so that the switch to the picture, not the adapter
// check, reports what is missing.
std::optional<std::int16_t> classify_terminal(const TerminalEnvironment& environment,
                                              bool selected_by_setting,
                                              PictureProtocol protocol = PictureProtocol::cells);

// True when the terminal says it takes 24-bit colour: COLORTERM "truecolor" or
// "24bit", or a TERM ending in "-direct".
bool takes_24_bit_colour(std::optional<std::string_view> term,
                         std::optional<std::string_view> colorterm);
