// The control sequences the terminal display sends, as ECMA-48 and xterm
// define them.
#pragma once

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

} // namespace sequences
