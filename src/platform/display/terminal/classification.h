// How a terminal passes as a display adapter, and how it can show the picture,
// judged from the environment and, where the environment leaves it open, from
// what the terminal itself answers (replies.h). The terminals known by name or
// by a hint are a table (classification.cpp): one row per terminal, with the
// environment rules that name it, those that only hint at it, and what it
// shows.
#pragma once

#include "platform/display/terminal/graphics.h"
#include "platform/display/terminal/replies.h"
#include "platform/process/environment.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// One thing the environment says of a terminal.
struct EnvironmentRule {
    enum class Test {
        none,    // no rule: the row's list ends
        present, // the variable is set, even empty
        set,     // the variable is set, and not empty
        is,      // the variable is value
        names,   // the variable is value or one of its variants ("value-...", "value....")
    };
    Test test = Test::none;
    std::string_view variable;
    std::string_view value;
};

// A terminal the environment can name or hint at, and what it shows.
struct KnownTerminal {
    std::string_view name;
    // Any one of these names it: what only this terminal sets for what it
    // runs, or TERM naming it.
    std::array<EnvironmentRule, 3> named_by;
    // Any one of these hints at it: what it sets and every program started
    // from it inherits, another terminal among them.
    std::array<EnvironmentRule, 2> hinted_by;
    TerminalGraphics shows = TerminalGraphics::cells;
    // A multiplexer that passes no picture on: inside it the other variables
    // describe the terminal outside, which the picture never reaches.
    bool passes_nothing_on = false;
    // A multiplexer that passes 256 colours at most.
    bool passes_no_24_bit_colour = false;
};

// The table of the terminals known by name or by a hint, in the order they
// are looked for (classification.cpp); the README's table of terminals is
// checked against it.
std::span<const KnownTerminal> known_terminals();

// What the environment does not tell of the terminal.
struct TerminalFacts {
    bool has_terminal = false; // a controlling terminal to draw on
    int terminfo_colours = -1; // terminfo's colour count for TERM; -1 unknown
    // The system's own colour count for its terminal (the Windows console),
    // which needs no TERM; 0 where the system says nothing.
    int system_colours = 0;
    // What the terminal answered, where it was asked and its Device
    // Attributes came; nullopt where it was not asked or never answered.
    std::optional<TerminalAnswers> answers;
};

// What to ask the terminal: nothing where the environment tells all the
// program needs, where there is no terminal, or where TERM is unset, empty or
// "dumb" (a terminal that may show the questions as text).
struct TerminalQuestions {
    // The colour register 255: where TERM, COLORTERM and terminfo do not say
    // the terminal shows 256 colours, and the answer decides the adapter.
    bool colours = false;
    // The Device Attributes, asked last in every exchange: sixel where no
    // setting and no TERM names the way, outside tmux and screen.
    bool attributes = false;
    // The kitty graphics query, in an exchange of its own after the first:
    // where the environment hints at a terminal that takes kitty images, outside
    // tmux and screen, and only once the first exchange showed a terminal of a
    // conformance level (a class of 61 or more), which skips a string it does
    // not know rather than printing it.
    bool kitty = false;

    bool any() const { return colours || attributes; }
};

TerminalQuestions questions_for(const Environment& environment, const TerminalFacts& facts,
                                bool selected_by_setting, std::optional<TerminalGraphics> setting);

// Whether the first exchange's answers call for the kitty query.
bool asks_kitty_after(const TerminalQuestions& questions, const TerminalAnswers& first);

// The way the setting names, else the terminal's: cells inside a multiplexer
// of the table that passes nothing on (one its named_by rules name), whose
// other variables then describe the terminal outside, which the picture
// never reaches; else the way of the first terminal of the table that shows
// pixels and that its named_by rules name; else, where the terminal
// answered, kitty images where it took the query, sixel where its attributes
// list it, cells otherwise; else (not asked, or no answer) the way of the
// first such terminal its hinted_by rules hint at. A hint is inherited by
// every program started from that terminal, another terminal among them:
// where the terminal can answer, it is asked instead.
TerminalGraphics choose_graphics(const Environment& environment,
                                 std::optional<TerminalGraphics> setting,
                                 const std::optional<TerminalAnswers>& answers = std::nullopt);

// nullopt when there is nothing to draw on: no controlling terminal, or TERM
// unset, empty or "dumb" where the system does not tell the terminal's colours
// itself. Otherwise 8 (VGA) for a terminal that shows 256 colours or more (by
// TERM, COLORTERM, terminfo, or its own answer for the colour register 255),
// or that takes the picture as pixels (graphics sixel or kitty), and 4 (EGA)
// for one with fewer colours. selected_by_setting is true when the user asked
// for the terminal display: the terminal then counts as 8 whatever it is, and
// even without one, so that the switch to the picture, not the adapter check,
// reports what is missing.
std::optional<std::int16_t> classify_terminal(const Environment& environment,
                                              const TerminalFacts& facts, bool selected_by_setting,
                                              TerminalGraphics graphics = TerminalGraphics::cells);

// True when the terminal says it takes 24-bit colour: COLORTERM "truecolor" or
// "24bit", or a TERM ending in "-direct"; never inside screen, which passes
// 256 colours at most, whatever COLORTERM leaked in from outside.
bool takes_24_bit_colour(const Environment& environment);
