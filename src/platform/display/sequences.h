// The control sequences the displays send to a terminal, as ECMA-48 and xterm
// define them, with the framing of the kitty graphics protocol's commands:
// every escape sequence the program writes is spelled here.
#pragma once

#include <string>
#include <string_view>

namespace sequences {

inline constexpr std::string_view csi = "\x1b[";
// Terminals that know synchronised output show what comes between these two
// whole; the others ignore them.
inline constexpr std::string_view begin_update = "\x1b[?2026h";
inline constexpr std::string_view end_update = "\x1b[?2026l";
inline constexpr std::string_view hide_cursor = "\x1b[?25l";
inline constexpr std::string_view show_cursor = "\x1b[?25h";
inline constexpr std::string_view reset_colours = "\x1b[0m";
inline constexpr std::string_view clear_screen = "\x1b[2J";
inline constexpr std::string_view cursor_home = "\x1b[H";
// The mouse reported while the key wait takes zoom gestures: presses,
// releases and motion with a button down (1002), in the SGR form (1006),
// which has no limit on the cell and tells a release's button.
inline constexpr std::string_view mouse_reporting_on = "\x1b[?1002h\x1b[?1006h";
inline constexpr std::string_view mouse_reporting_off = "\x1b[?1006l\x1b[?1002l";
// One line up, scrolling down at the top.
inline constexpr std::string_view reverse_index = "\x1bM";
// The colours reset, then a black background from the xterm colours beyond
// the first 16, which themes leave alone.
inline constexpr std::string_view black_background = "\x1b[0;48;5;16m";
// A kitty graphics command: its introducer and the string terminator.
inline constexpr std::string_view begin_kitty_command = "\x1b_G";
inline constexpr std::string_view string_terminator = "\x1b\\";
// A sixel image's introducer (DCS q), before its raster attributes.
inline constexpr std::string_view begin_sixel = "\x1bPq";

// The questions the terminal display asks (replies.h reads the answers): the
// colour of register 255 (OSC 4), the kitty graphics protocol's query of an
// image of one pixel, never stored, and the Primary Device Attributes (DA1),
// which every terminal answers and does so after what was asked before it.
inline constexpr std::string_view ask_colour_255 = "\x1b]4;255;?\x1b\\";
inline constexpr std::string_view ask_kitty_images = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
inline constexpr std::string_view ask_device_attributes = "\x1b[c";

// Cancels the sequence or string the terminal is in the middle of, if any
// (CAN); elsewhere it does nothing. A terminal that goes on with a string
// regardless takes the string terminator after it as the string's end.
inline constexpr std::string_view cancel = "\x18";

// A control sequence with parameters: CSI, the parameters, the final byte.
inline std::string control(std::string_view parameters, char final_byte) {
    std::string sequence(csi);
    sequence += parameters;
    sequence += final_byte;
    return sequence;
}

// A cursor control with a count; a count of 1 is left out, as the terminal
// assumes it.
inline std::string counted(int count, char final_byte) {
    return control(count != 1 ? std::to_string(count) : std::string(), final_byte);
}

// The cursor up, down, forward (right) or back (left) by count (CUU, CUD,
// CUF, CUB).
inline std::string cursor_up(int count) {
    return counted(count, 'A');
}
inline std::string cursor_down(int count) {
    return counted(count, 'B');
}
inline std::string cursor_forward(int count) {
    return counted(count, 'C');
}
inline std::string cursor_back(int count) {
    return counted(count, 'D');
}

// The cursor to a 0-based column and row (CUP), in the fewest bytes:
// parameters of 1 are left out, as the terminal assumes them.
inline std::string cursor_to(int column, int row) {
    std::string parameters;
    if (row != 0 || column != 0) {
        parameters += std::to_string(row + 1);
    }
    if (column != 0) {
        parameters += ';';
        parameters += std::to_string(column + 1);
    }
    return control(parameters, 'H');
}

// The cursor to a 0-based column of its line (CHA).
inline std::string cursor_to_column(int column) {
    return control(std::to_string(column + 1), 'G');
}

// Colours and attributes (SGR) from their parameters.
inline std::string graphic_rendition(std::string_view parameters) {
    return control(parameters, 'm');
}

} // namespace sequences
