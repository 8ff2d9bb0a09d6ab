#include "platform/display/terminal/classification.h"

#include "platform/display/adapter.h"

#include <array>
#include <string_view>

namespace {

// One thing the environment says of a terminal.
struct EnvironmentRule {
    enum class Test {
        none,    // no rule: the row's list ends
        present, // the variable is set, even empty
        set,     // the variable is set, and not empty
        is,      // the variable is value
        names,   // the variable is value or one of its variants ("value-...")
    };
    Test test = Test::none;
    std::string_view variable;
    std::string_view value;
};

using enum EnvironmentRule::Test;

// A terminal the environment can name, and what it shows.
struct KnownTerminal {
    std::string_view name;
    // Any one of these recognises it.
    std::array<EnvironmentRule, 3> recognised_by;
    TerminalGraphics shows = TerminalGraphics::cells;
    // A multiplexer that passes no picture on: inside it the other variables
    // describe the terminal outside, which the picture never reaches.
    bool passes_nothing_on = false;
};

// A multiplexer sets its variable even where it has nothing to put in it, and
// a terminal's own variables (KITTY_WINDOW_ID, TERM=xterm-kitty) leak into
// it from the terminal it was started in.
constexpr KnownTerminal known_terminals[] = {
    {"tmux",
     {{{present, "TMUX"}, {names, "TERM", "tmux"}, {is, "TERM_PROGRAM", "tmux"}}},
     TerminalGraphics::cells,
     true},
    {"screen",
     {{{present, "STY"}, {names, "TERM", "screen"}, {is, "TERM_PROGRAM", "screen"}}},
     TerminalGraphics::cells,
     true},
    {"kitty", {{{is, "TERM", "xterm-kitty"}, {set, "KITTY_WINDOW_ID"}}}, TerminalGraphics::kitty},
    {"WezTerm", {{{is, "TERM_PROGRAM", "WezTerm"}}}, TerminalGraphics::kitty},
    {"Ghostty",
     {{{is, "TERM_PROGRAM", "ghostty"}, {set, "GHOSTTY_RESOURCES_DIR"}}},
     TerminalGraphics::kitty},
    {"foot", {{{names, "TERM", "foot"}}}, TerminalGraphics::sixel},
    {"mlterm", {{{names, "TERM", "mlterm"}}}, TerminalGraphics::sixel},
    {"iTerm2", {{{is, "TERM_PROGRAM", "iTerm.app"}}}, TerminalGraphics::sixel},
    // Sixel since version 1.22, which the environment does not tell.
    {"Windows Terminal", {{{set, "WT_SESSION"}}}, TerminalGraphics::sixel},
};

// value is name itself or one of its variants ("name-256color").
bool names_terminal(std::string_view value, std::string_view name) {
    return value.starts_with(name) && (value.size() == name.size() || value[name.size()] == '-');
}

bool holds(const EnvironmentRule& rule, const Environment& environment) {
    const auto value = environment.value(rule.variable);
    switch (rule.test) {
    case none:
        return false;
    case present:
        return value.has_value();
    case set:
        return value && !value->empty();
    case is:
        return value == rule.value;
    case names:
        return value && names_terminal(*value, rule.value);
    }
    return false;
}

bool recognises(const KnownTerminal& terminal, const Environment& environment) {
    for (const EnvironmentRule& rule : terminal.recognised_by) {
        if (holds(rule, environment)) {
            return true;
        }
    }
    return false;
}

} // namespace

TerminalGraphics choose_graphics(const Environment& environment,
                                 std::optional<TerminalGraphics> setting) {
    if (setting) {
        return *setting;
    }
    const KnownTerminal* first = nullptr;
    for (const KnownTerminal& terminal : known_terminals) {
        if (!recognises(terminal, environment)) {
            continue;
        }
        if (terminal.passes_nothing_on) {
            return TerminalGraphics::cells;
        }
        if (first == nullptr) {
            first = &terminal;
        }
    }
    return first != nullptr ? first->shows : TerminalGraphics::cells;
}

bool takes_24_bit_colour(const Environment& environment) {
    const auto colorterm = environment.value("COLORTERM");
    if (colorterm && (*colorterm == "truecolor" || *colorterm == "24bit")) {
        return true;
    }
    const auto term = environment.value("TERM");
    return term && term->ends_with("-direct");
}

std::optional<std::int16_t> classify_terminal(const Environment& environment, TerminalFacts facts,
                                              bool selected_by_setting, TerminalGraphics graphics) {
    if (selected_by_setting) {
        return ADAPTER_VGA;
    }
    const auto term = environment.value("TERM");
    if (facts.has_terminal && facts.system_colours > 0) {
        return facts.system_colours >= 256 || graphics != TerminalGraphics::cells ? ADAPTER_VGA
                                                                                  : ADAPTER_EGA;
    }
    if (!facts.has_terminal || !term || term->empty() || *term == "dumb") {
        return std::nullopt;
    }
    if (graphics != TerminalGraphics::cells || takes_24_bit_colour(environment) ||
        term->ends_with("-256color") || facts.terminfo_colours >= 256) {
        return ADAPTER_VGA;
    }
    return ADAPTER_EGA;
}
