// The terminal display's identity: the default where no other display fits
// (whether there is a terminal to draw on is judged later), and its
// settings: MANDELVIEW_TERMINAL_GRAPHICS, which names the way it draws (unset,
// the way is judged from the environment and the terminal's answers), and
// MANDELVIEW_TERMINAL_QUERY, which with "off" keeps the terminal from being
// asked.
#pragma once

#include "platform/display/terminal/graphics.h"
#include "platform/process/settings.h"

#include <array>

inline constexpr std::array<NamedCode, 3> terminal_graphics_names = {{
    {"kitty", static_cast<std::int16_t>(TerminalGraphics::kitty)},
    {"sixel", static_cast<std::int16_t>(TerminalGraphics::sixel)},
    {"cells", static_cast<std::int16_t>(TerminalGraphics::cells)},
}};

inline constexpr Setting terminal_graphics_setting = {
    .variable = "MANDELVIEW_TERMINAL_GRAPHICS",
    .help = "How the terminal display draws",
    .values = terminal_graphics_names,
};

// Whether the terminal may be asked what it shows, where the environment
// leaves that open.
enum class TerminalQuery : std::int16_t { off, on };

inline constexpr std::array<NamedCode, 2> terminal_query_names = {{
    {"on", static_cast<std::int16_t>(TerminalQuery::on)},
    {"off", static_cast<std::int16_t>(TerminalQuery::off)},
}};

inline constexpr Setting terminal_query_setting = {
    .variable = "MANDELVIEW_TERMINAL_QUERY",
    .help = "Whether the terminal display may ask the terminal what it shows",
    .values = terminal_query_names,
};

inline constexpr std::array<Setting, 2> terminal_settings = {terminal_graphics_setting,
                                                             terminal_query_setting};

inline DefaultFit terminal_default_fit(const Environment&) {
    return DefaultFit::fallback;
}

inline constexpr DisplayIdentity terminal_identity = {
    .name = "terminal",
    .default_fit = terminal_default_fit,
    .settings = terminal_settings,
};
