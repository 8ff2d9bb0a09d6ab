/*
 * Decides from environment variables, terminal facts and any answers the terminal gave whether the
 * picture goes out as cells, sixel or kitty images, and which adapter the terminal counts as. One
 * constant table drives this: a row's named_by rules identify a terminal firmly, its hinted_by
 * rules only suggest one. questions_for works out what is still worth asking, asks_kitty_after
 * holds back the kitty question until the first answers are in, and choose_graphics turns setting,
 * names, answers and hints into a choice. That choice is then an input to classify_terminal. No
 * state is kept between calls.
 */
#include "platform/display/terminal/classification.h"

#include "platform/display/adapter.h"

#include <array>
#include <string_view>

namespace {

using enum EnvironmentRule::Test;

// A multiplexer sets its variable even where it has nothing to put in it, and
// a terminal's own variables (KITTY_WINDOW_ID, TERM=xterm-kitty) leak into
// it from the terminal it was started in.
constexpr KnownTerminal terminal_table[] = {
    {"tmux",
     {{{present, "TMUX"}, {names, "TERM", "tmux"}, {is, "TERM_PROGRAM", "tmux"}}},
     {},
     TerminalGraphics::cells,
     true},
    {"screen",
     {{{present, "STY"}, {names, "TERM", "screen"}, {is, "TERM_PROGRAM", "screen"}}},
     {},
     TerminalGraphics::cells,
     true,
     true},
    {"kitty",
     {{{is, "TERM", "xterm-kitty"}}},
     {{{set, "KITTY_WINDOW_ID"}}},
     TerminalGraphics::kitty},
    {"WezTerm",
     {{{names, "TERM", "wezterm"}}},
     {{{is, "TERM_PROGRAM", "WezTerm"}}},
     TerminalGraphics::kitty},
    {"Ghostty",
     {{{names, "TERM", "xterm-ghostty"}, {names, "TERM", "ghostty"}}},
     {{{is, "TERM_PROGRAM", "ghostty"}, {set, "GHOSTTY_RESOURCES_DIR"}}},
     TerminalGraphics::kitty},
    // kitty images since 22.04; TERM is xterm-256color.
    {"Konsole", {}, {{{set, "KONSOLE_VERSION"}}}, TerminalGraphics::kitty},
    {"foot", {{{names, "TERM", "foot"}}}, {}, TerminalGraphics::sixel},
    {"mlterm", {{{names, "TERM", "mlterm"}}}, {}, TerminalGraphics::sixel},
    {"iTerm2", {}, {{{is, "TERM_PROGRAM", "iTerm.app"}}}, TerminalGraphics::sixel},
    // Sixel since version 1.22, which the environment does not tell.
    {"Windows Terminal", {}, {{{set, "WT_SESSION"}}}, TerminalGraphics::sixel},
};

// value is name itself or one of its variants: "name-256color", or screen's
// "name.xterm-256color".
bool names_terminal(std::string_view value, std::string_view name) {
    // The size test comes first, so the index is read only when value is longer than name.
    // "screen.xterm-256color" matches "screen", while "footer" does not match "foot".
    return value.starts_with(name) &&
           (value.size() == name.size() || value[name.size()] == '-' || value[name.size()] == '.');
}

// An unset variable fails every test. present accepts an empty value, whereas set does not.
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
        // Compares an optional with a plain value: an unset variable equals nothing, not even an
        // empty string.
        return value == rule.value;
    case names:
        return value && names_terminal(*value, rule.value);
    }
    return false;
}

// False when no rule holds, so a row with an empty named_by, such as Konsole's, can only ever be
// hinted at.
template <std::size_t Count>
bool any_holds(const std::array<EnvironmentRule, Count>& rules, const Environment& environment) {
    for (const EnvironmentRule& rule : rules) {
        if (holds(rule, environment)) {
            return true;
        }
    }
    return false;
}

// The multiplexer the program runs in, where the environment names one.
const KnownTerminal* multiplexer(const Environment& environment) {
    for (const KnownTerminal& terminal : terminal_table) {
        // Only named_by counts here. The first match wins, so with both TMUX and STY present the
        // tmux row is returned.
        if (terminal.passes_nothing_on && any_holds(terminal.named_by, environment)) {
            return &terminal;
        }
    }
    return nullptr;
}

// The first terminal that shows pixels and that the environment names, or
// (with hints) at least hints at.
const KnownTerminal* pixel_terminal(const Environment& environment, bool with_hints) {
    for (const KnownTerminal& terminal : terminal_table) {
        // Multiplexer rows are passed over, so this can return kitty inside tmux when TERM is
        // xterm-kitty. Callers have to consult multiplexer() as well.
        if (terminal.shows == TerminalGraphics::cells) {
            continue;
        }
        // With hints, an earlier row's hint beats a later row's name: KITTY_WINDOW_ID together
        // with TERM=foot gives kitty. A call without hints has to come first if names are to take
        // precedence.
        if (any_holds(terminal.named_by, environment) ||
            (with_hints && any_holds(terminal.hinted_by, environment))) {
            return &terminal;
        }
    }
    return nullptr;
}

bool hints_at_kitty_images(const Environment& environment) {
    for (const KnownTerminal& terminal : terminal_table) {
        if (terminal.shows == TerminalGraphics::kitty &&
            any_holds(terminal.hinted_by, environment)) {
            return true;
        }
    }
    return false;
}

// An empty TERM counts as unset, and "dumb" as no usable terminal.
bool names_terminal_type(const Environment& environment) {
    const auto term = environment.value("TERM");
    return term && !term->empty() && *term != "dumb";
}

// 256 colours or more, as TERM, COLORTERM and terminfo tell.
bool environment_shows_256_colours(const Environment& environment, const TerminalFacts& facts) {
    const auto term = environment.value("TERM");
    return takes_24_bit_colour(environment) || (term && term->ends_with("-256color")) ||
           facts.terminfo_colours >= 256;
}

// A terminal that reports a conformance level lists its features in its
// attributes and skips a control string it does not know.
constexpr int first_conformance_level = 61;

} // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const KnownTerminal> known_terminals() {
    return terminal_table;
}

TerminalQuestions questions_for(const Environment& environment, const TerminalFacts& facts,
                                bool selected_by_setting, std::optional<TerminalGraphics> setting) {
    TerminalQuestions questions;
    // All questions stay off where there is no terminal to answer, where the system itself reports
    // the colours, or where TERM names nothing usable.
    if (!facts.has_terminal || facts.system_colours > 0 || !names_terminal_type(environment)) {
        return questions;
    }
    // Hints do not make the way known, because they may have leaked in from another terminal; they
    // only make it worth asking.
    const bool way_known = setting || multiplexer(environment) != nullptr ||
                           pixel_terminal(environment, false) != nullptr;
    // A picture in pixels passes the adapter check whatever the colours.
    const bool passes_anyway =
        selected_by_setting ||
        (way_known && choose_graphics(environment, setting) != TerminalGraphics::cells);
    // With TERM=xterm-kitty and no multiplexer nothing is asked: the way is known and is not
    // cells. With TERM=xterm-256color and KONSOLE_VERSION set, colours stays off while attributes
    // and kitty are asked.
    questions.colours = !passes_anyway && !environment_shows_256_colours(environment, facts);
    questions.attributes = questions.colours || !way_known;
    questions.kitty = !way_known && hints_at_kitty_images(environment);
    return questions;
}

// A terminal below the conformance level might print the kitty query as text, so the query waits
// for an answer that shows a high enough class.
bool asks_kitty_after(const TerminalQuestions& questions, const TerminalAnswers& first) {
    return questions.kitty && first.device_attributes &&
           first.device_class >= first_conformance_level;
}

TerminalGraphics choose_graphics(const Environment& environment,
                                 std::optional<TerminalGraphics> setting,
                                 const std::optional<TerminalAnswers>& answers) {
    // The order is the precedence: setting, multiplexer, named terminal, answers, hints. The
    // multiplexer has to come before the names, since the outer terminal's TERM can still be
    // visible inside it.
    if (setting) {
        return *setting;
    }
    if (multiplexer(environment) != nullptr) {
        return TerminalGraphics::cells;
    }
    if (const KnownTerminal* named = pixel_terminal(environment, false)) {
        return named->shows;
    }
    if (answers) {
        // Anything but a definite yes falls through to sixel. Once there are answers the hints
        // below are not consulted, so a leaked KITTY_WINDOW_ID cannot outweigh them.
        if (answers->kitty_images == true) {
            return TerminalGraphics::kitty;
        }
        return answers->sixel ? TerminalGraphics::sixel : TerminalGraphics::cells;
    }
    // No row is named at this point, so a match here comes from a hint, the first in table order.
    const KnownTerminal* hinted = pixel_terminal(environment, true);
    return hinted != nullptr ? hinted->shows : TerminalGraphics::cells;
}

bool takes_24_bit_colour(const Environment& environment) {
    // Checked before COLORTERM, which may be inherited from the terminal outside and say nothing
    // about what the multiplexer passes on.
    if (const KnownTerminal* inside = multiplexer(environment);
        inside != nullptr && inside->passes_no_24_bit_colour) {
        return false;
    }
    const auto colorterm = environment.value("COLORTERM");
    if (colorterm && (*colorterm == "truecolor" || *colorterm == "24bit")) {
        return true;
    }
    const auto term = environment.value("TERM");
    return term && term->ends_with("-direct");
}

std::optional<std::int16_t> classify_terminal(const Environment& environment,
                                              const TerminalFacts& facts, bool selected_by_setting,
                                              TerminalGraphics graphics) {
    if (selected_by_setting) {
        return ADAPTER_VGA;
    }
    // Comes before the TERM check, so a system that reports its colours needs no TERM. 16 colours
    // give EGA with cells but VGA with sixel or kitty images.
    if (facts.has_terminal && facts.system_colours > 0) {
        return facts.system_colours >= 256 || graphics != TerminalGraphics::cells ? ADAPTER_VGA
                                                                                  : ADAPTER_EGA;
    }
    if (!facts.has_terminal || !names_terminal_type(environment)) {
        return std::nullopt;
    }
    // TERM=xterm with 8 terminfo colours and no COLORTERM ends as EGA in cells, unless the
    // terminal's answers include colour_255.
    if (graphics != TerminalGraphics::cells || environment_shows_256_colours(environment, facts) ||
        (facts.answers && facts.answers->colour_255)) {
        return ADAPTER_VGA;
    }
    return ADAPTER_EGA;
}
