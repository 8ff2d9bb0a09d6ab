/*
 * Checks how environment variables, colour counts and a terminal's answers become four decisions:
 * the adapter code, the way to draw, whether 24-bit colour is taken, and which questions are worth
 * asking. Each test builds its own Environment from name and value pairs and hands in facts and
 * answers as plain structs, so no terminal is opened and no test depends on another. The tables
 * mostly pin down precedence: a setting beats everything, a multiplexer beats the terminal's name,
 * the name beats an answer, and an answer beats inherited hints.
 */
#include "platform/display/terminal/classification.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Variables = std::vector<std::pair<const char*, std::optional<std::string_view>>>;

// An environment with the variables given a value; those given nullopt unset.
Environment environment_from(const Variables& variables) {
    // The strings must all be in place before any pointer to them is taken. Growing this vector
    // moves its strings, and a short one such as "STY=" may keep its text inside the object, so an
    // earlier c_str() would dangle.
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) {
        // An empty value still makes an entry, "TMUX=", while nullopt makes none. Several tests
        // rest on that difference: an empty TMUX counts as being inside tmux, an absent one does
        // not.
        if (value) {
            entries.push_back(std::string(name) + "=" + std::string(*value));
        }
    }
    std::vector<const char*> pointers;
    for (const std::string& entry : entries) {
        pointers.push_back(entry.c_str());
    }
    // The constructor receives a bare pointer and no count, so the list ends with a null pointer,
    // as the environ array of a process does.
    pointers.push_back(nullptr);
    // Both vectors are destroyed on return, so the tests rely on the Environment not pointing into
    // them afterwards.
    return Environment(pointers.data());
}

// Lets a test write the pairs as a braced list in the call itself. Tables whose rows already hold
// a Variables call environment_from directly.
Environment environment_of(
    std::initializer_list<std::pair<const char*, std::optional<std::string_view>>> variables) {
    return environment_from(Variables(variables));
}

// Classifies each row twice, first with the display left to detection and then with it selected by
// the user. Without a selection, nullopt means no usable display, 4 an EGA and 8 a VGA.
TEST(TerminalClassification, AdapterCodeFromTheEnvironment) {
    using std::nullopt;
    struct Case {
        bool has_terminal;
        std::optional<std::string_view> term;
        std::optional<std::string_view> colorterm;
        // -1 stands for no count from terminfo. It does not rule out 8: "screen-256color" with -1
        // still gets it from its name, whereas "vt100" with -1 falls to 4.
        int terminfo_colours;
        std::optional<std::int16_t> expected;
        // 8 in all rows, even those with no terminal or a dumb one: a selection overrides what was
        // detected.
        std::optional<std::int16_t> expected_when_selected;
    };
    // The order of the checks shows in pairs of rows. "dumb" with COLORTERM "truecolor" gives
    // nullopt, so TERM can rule a terminal out before its colours are looked at. "xterm" with 8
    // terminfo colours gives 8 when COLORTERM is "truecolor" but 4 when it is "yes", so only known
    // values of COLORTERM outweigh a low count.
    const Case cases[] = {
        // Nothing to draw on.
        {false, "xterm-256color", "truecolor", 256, nullopt, 8},
        {true, nullopt, nullopt, -1, nullopt, 8},
        {true, "", nullopt, -1, nullopt, 8},
        {true, "dumb", "truecolor", -1, nullopt, 8},
        // 256 colours or more.
        {true, "xterm", "truecolor", 8, 8, 8},
        {true, "xterm", "24bit", 8, 8, 8},
        {true, "xterm-256color", nullopt, 256, 8, 8},
        {true, "screen-256color", nullopt, -1, 8, 8}, // by its name alone
        {true, "xterm-direct", nullopt, -1, 8, 8},
        {true, "xterm-kitty", nullopt, 256, 8, 8}, // by its terminfo entry
        {true, "foot", nullopt, 256, 8, 8},
        // Fewer colours: an EGA, as far as the program is concerned.
        {true, "xterm", nullopt, 8, 4, 8},
        {true, "linux", nullopt, 8, 4, 8},
        {true, "xterm-16color", nullopt, 16, 4, 8},
        {true, "vt100", nullopt, -1, 4, 8},
        {true, "xterm", "yes", 8, 4, 8},               // not a 24-bit promise
        {true, "no-such-terminal", nullopt, -1, 4, 8}, // unknown to terminfo
    };
    for (const Case& c : cases) {
        const Environment environment =
            environment_of({{"TERM", c.term}, {"COLORTERM", c.colorterm}});
        const TerminalFacts facts{c.has_terminal, c.terminfo_colours};
        // Prints an unset variable as "(unset)", so that a failing row can be told from one where
        // the variable is set but empty.
        SCOPED_TRACE(testing::Message()
                     << "terminal " << c.has_terminal << ", TERM " << c.term.value_or("(unset)")
                     << ", COLORTERM " << c.colorterm.value_or("(unset)") << ", terminfo "
                     << c.terminfo_colours);
        EXPECT_EQ(classify_terminal(environment, facts, false), c.expected);
        EXPECT_EQ(classify_terminal(environment, facts, true), c.expected_when_selected);
    }
}

// Without answers from the terminal, the choice rests on TERM, on TERM_PROGRAM and on variables
// that particular terminals set. Signs of a multiplexer are stronger than all of these, and cells
// is what remains when nothing matches.
TEST(TerminalClassification, GraphicsFromTheEnvironmentOrTheSetting) {
    using std::nullopt;
    using enum TerminalGraphics;
    struct Case {
        const char* name;
        std::optional<std::string_view> term;
        std::optional<std::string_view> term_program;
        std::optional<std::string_view> kitty_window_id;
        std::optional<std::string_view> ghostty_resources_dir;
        // Here being set is what counts, not the value: the "TMUX empty" row gives cells. An empty
        // KITTY_WINDOW_ID, by contrast, is treated as no hint at all.
        std::optional<std::string_view> tmux;
        TerminalGraphics expected;
    };
    const Case cases[] = {
        {"kitty by TERM", "xterm-kitty", nullopt, nullopt, nullopt, nullopt, kitty},
        {"kitty by its window", "xterm-256color", nullopt, "3", nullopt, nullopt, kitty},
        {"WezTerm", "xterm-256color", "WezTerm", nullopt, nullopt, nullopt, kitty},
        {"Ghostty by name", "xterm-ghostty", "ghostty", nullopt, nullopt, nullopt, kitty},
        {"Ghostty by its resources", "xterm-256color", nullopt, nullopt, "/usr/share/ghostty",
         nullopt, kitty},
        {"foot", "foot", nullopt, nullopt, nullopt, nullopt, sixel},
        {"foot-extra", "foot-extra", nullopt, nullopt, nullopt, nullopt, sixel},
        {"mlterm", "mlterm", nullopt, nullopt, nullopt, nullopt, sixel},
        {"iTerm2", "xterm-256color", "iTerm.app", nullopt, nullopt, nullopt, sixel},
        {"xterm says nothing of sixel", "xterm-256color", nullopt, nullopt, nullopt, nullopt,
         cells},
        {"a name that starts like foot", "footer", nullopt, nullopt, nullopt, nullopt, cells},
        {"an empty window id", "xterm-256color", nullopt, "", nullopt, nullopt, cells},
        {"Apple's Terminal", "xterm-256color", "Apple_Terminal", nullopt, nullopt, nullopt, cells},
        // Inside a multiplexer the variables tell of the terminal outside it.
        {"tmux in kitty", "tmux-256color", "tmux", "3", nullopt, "/tmp/tmux-0/default,1,0", cells},
        {"screen in foot", "screen.foot", nullopt, nullopt, nullopt, nullopt, cells},
        {"screen-256color in WezTerm", "screen-256color", "WezTerm", nullopt, nullopt, nullopt,
         cells},
        {"TMUX alone", "xterm-kitty", nullopt, nullopt, nullopt, "/tmp/tmux-0/default,1,0", cells},
        // tmux's own TERM_PROGRAM, or TMUX set with nothing in it, whatever of
        // kitty leaked in.
        {"TERM_PROGRAM tmux, kitty's window", "xterm-256color", "tmux", "3", nullopt, nullopt,
         cells},
        {"TERM_PROGRAM tmux, kitty's TERM", "xterm-kitty", "tmux", nullopt, nullopt, nullopt,
         cells},
        {"TMUX empty", "xterm-kitty", nullopt, "3", nullopt, "", cells},
        {"TERM_PROGRAM screen", "foot", "screen", nullopt, nullopt, nullopt, cells},
        {"TERM naming tmux in WezTerm", "tmux", "WezTerm", nullopt, nullopt, nullopt, cells},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Environment environment =
            environment_of({{"TERM", c.term},
                            {"TERM_PROGRAM", c.term_program},
                            {"KITTY_WINDOW_ID", c.kitty_window_id},
                            {"GHOSTTY_RESOURCES_DIR", c.ghostty_resources_dir},
                            {"TMUX", c.tmux}});
        // nullopt as the second argument means the user has set no way of drawing, so the
        // environment decides.
        EXPECT_EQ(choose_graphics(environment, nullopt), c.expected);
        // The setting wins whatever the terminal, a multiplexer too.
        EXPECT_EQ(choose_graphics(environment, cells), cells);
        EXPECT_EQ(choose_graphics(environment, sixel), sixel);
        EXPECT_EQ(choose_graphics(environment, kitty), kitty);
    }
}

// STY marks a session of screen even where TERM still names a terminal that shows sixel. As with
// TMUX, an empty value is enough, and only an explicit setting gets past it.
TEST(TerminalClassification, ScreenByItsSessionVariable) {
    const Environment inside =
        environment_of({{"TERM", "foot"}, {"STY", "1234.pts-0.host"}, {"KITTY_WINDOW_ID", "1"}});
    EXPECT_EQ(choose_graphics(inside, std::nullopt), TerminalGraphics::cells);
    EXPECT_EQ(choose_graphics(environment_of({{"TERM", "foot"}, {"STY", ""}}), std::nullopt),
              TerminalGraphics::cells);
    EXPECT_EQ(choose_graphics(inside, TerminalGraphics::sixel), TerminalGraphics::sixel);
}

// The way of drawing has to be passed in: classify_terminal does not work it out from TERM. mlterm
// with 8 colours gives 4 when the argument is left out, just as with cells, although
// choose_graphics picks sixel for that name.
TEST(TerminalClassification, ATerminalThatShowsPixelsPassesAsAVgaWhateverItsColours) {
    const Environment mlterm = environment_of({{"TERM", "mlterm"}});
    const TerminalFacts few_colours{true, 8};
    EXPECT_EQ(classify_terminal(mlterm, few_colours, false), 4);
    EXPECT_EQ(classify_terminal(mlterm, few_colours, false, TerminalGraphics::cells), 4);
    EXPECT_EQ(classify_terminal(mlterm, few_colours, false, TerminalGraphics::sixel), 8);
    EXPECT_EQ(classify_terminal(mlterm, few_colours, false, TerminalGraphics::kitty), 8);
    // Still nothing to draw on without a terminal.
    const Environment kitty = environment_of({{"TERM", "xterm-kitty"}});
    // 256 colours and kitty graphics would each be enough for 8, so the nullopt below can only
    // come from the missing terminal.
    const TerminalFacts none{false, 256};
    EXPECT_EQ(classify_terminal(kitty, none, false, TerminalGraphics::kitty), std::nullopt);
}

// COLORTERM alone is enough here, even with TERM unset, although classify_terminal finds no
// display without TERM. A "-direct" name also counts, but a 256-colour name does not.
TEST(TerminalClassification, TwentyFourBitColour) {
    const auto takes_24_bit = [](std::optional<std::string_view> term,
                                 std::optional<std::string_view> colorterm) {
        return takes_24_bit_colour(environment_of({{"TERM", term}, {"COLORTERM", colorterm}}));
    };
    EXPECT_TRUE(takes_24_bit("xterm-256color", "truecolor"));
    EXPECT_TRUE(takes_24_bit(std::nullopt, "24bit"));
    EXPECT_TRUE(takes_24_bit("xterm-direct", std::nullopt));
    EXPECT_FALSE(takes_24_bit("xterm-256color", std::nullopt));
    EXPECT_FALSE(takes_24_bit("xterm-256color", "yes"));
    EXPECT_FALSE(takes_24_bit(std::nullopt, std::nullopt));
}

} // namespace

namespace {

TEST(TerminalClassification, TheSystemsOwnColourCountNeedsNoTerm) {
    using std::nullopt;
    struct Case {
        const char* name;
        bool has_terminal;
        // A count above 0 replaces both TERM and terminfo, so 256 gives 8 with neither of them
        // present. 0 means the system gave no count; the missing TERM then leads to nullopt as
        // usual.
        int system_colours;
        TerminalGraphics graphics;
        std::optional<std::int16_t> expected;
    };
    // The two rows of 16 colours differ only in the way of drawing: cells give 4, while sixel
    // gives 8 because pixels do not depend on the colour count.
    const Case cases[] = {
        {"a console of 24-bit colour", true, 1 << 24, TerminalGraphics::cells, 8},
        {"one of 256", true, 256, TerminalGraphics::cells, 8},
        {"one of 16 in cells", true, 16, TerminalGraphics::cells, 4},
        {"one of 16 showing sixel", true, 16, TerminalGraphics::sixel, 8},
        {"no console", false, 1 << 24, TerminalGraphics::cells, nullopt},
        {"the system tells nothing", true, 0, TerminalGraphics::cells, nullopt},
    };
    // Neither TERM nor COLORTERM: the Windows console sets neither.
    const Environment environment = environment_of({{"TERM", nullopt}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With -1 for terminfo and no TERM, the system's own count is the only source of colours
        // left.
        const TerminalFacts facts{c.has_terminal, -1, c.system_colours};
        EXPECT_EQ(classify_terminal(environment, facts, false, c.graphics), c.expected);
        EXPECT_EQ(classify_terminal(environment, facts, true, c.graphics), 8);
    }
}

// WT_SESSION is a hint like a window id: it needs a value to count, and a multiplexer cancels it.
TEST(TerminalClassification, WindowsTerminalShowsSixel) {
    EXPECT_EQ(choose_graphics(environment_of({{"WT_SESSION", "6a0b6e5e-0000"}}), std::nullopt),
              TerminalGraphics::sixel);
    // Empty, as a window id, it tells nothing.
    EXPECT_EQ(choose_graphics(environment_of({{"WT_SESSION", ""}}), std::nullopt),
              TerminalGraphics::cells);
    // A multiplexer inside it passes no sixel on.
    EXPECT_EQ(choose_graphics(environment_of({{"WT_SESSION", "1"}, {"TMUX", "/tmp/t,1,0"}}),
                              std::nullopt),
              TerminalGraphics::cells);
}

} // namespace

namespace {

// Builds the answers of a terminal that did reply to the attributes query. kitty_images has three
// states: nullopt for no reply about kitty images, false for a refusal and true for acceptance.
TerminalAnswers answered(int device_class, bool sixel, bool colour_255 = false,
                         std::optional<bool> kitty_images = std::nullopt) {
    return {.device_attributes = true,
            .device_class = device_class,
            .sixel = sixel,
            .colour_255 = colour_255,
            .kitty_images = kitty_images};
}

// Once a terminal has answered, hints such as KITTY_WINDOW_ID no longer count, since child
// processes inherit them. Accepted kitty images come first, then sixel, then cells: Konsole's
// answer with both gives kitty, and the same answer with kitty refused gives sixel.
TEST(TerminalClassification, AnAnswerDecidesWhereTheEnvironmentOnlyHints) {
    using enum TerminalGraphics;
    struct Case {
        const char* name;
        Variables variables;
        // nullopt means not asked or not answered, which leaves the hints in force. An answer
        // without sixel is different: it turns the same hints into cells.
        std::optional<TerminalAnswers> answers;
        TerminalGraphics expected;
    };
    const Case cases[] = {
        // The hints of a terminal, inherited by another started from it.
        {"urxvt started from kitty", {{"KITTY_WINDOW_ID", "1"}}, answered(1, false), cells},
        {"Konsole's hint alone", {{"KONSOLE_VERSION", "221203"}}, answered(62, true), sixel},
        {"Konsole", {{"KONSOLE_VERSION", "221203"}}, answered(62, true, false, true), kitty},
        {"a refused kitty query",
         {{"KITTY_WINDOW_ID", "1"}},
         answered(62, true, false, false),
         sixel},
        {"WezTerm's TERM_PROGRAM under xterm",
         {{"TERM_PROGRAM", "WezTerm"}},
         answered(64, false),
         cells},
        {"xterm -ti vt340", {}, answered(63, true), sixel},
        {"Windows Terminal's session, answered", {{"WT_SESSION", "1"}}, answered(61, false), cells},
        // Not asked, or no answer: the hints as they are.
        {"kitty's window, not answered", {{"KITTY_WINDOW_ID", "1"}}, std::nullopt, kitty},
        {"Konsole, not answered", {{"KONSOLE_VERSION", "221203"}}, std::nullopt, kitty},
        // TERM naming the terminal stands whatever the answer.
        {"TERM xterm-kitty", {{"TERM", "xterm-kitty"}}, answered(1, false), kitty},
        {"TERM foot", {{"TERM", "foot"}}, answered(62, false), sixel},
        {"TERM wezterm", {{"TERM", "wezterm"}}, answered(1, false), kitty},
        // Inside a multiplexer the answer is the multiplexer's own.
        {"tmux", {{"TMUX", ""}}, answered(62, true, false, true), cells},
        {"screen's dotted name",
         {{"TERM", "screen.xterm-256color"}, {"KITTY_WINDOW_ID", "1"}},
         std::nullopt,
         cells},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Variables variables = {{"TERM", "xterm-256color"}};
        for (const auto& variable : c.variables) {
            // A row's TERM replaces the default in slot 0. Appending it would put two TERM entries
            // in the environment, and the outcome would hang on which one is found. The
            // string_view makes this a comparison of text; == on the two char pointers would
            // compare addresses.
            if (std::string_view(variable.first) == "TERM") {
                variables[0] = variable;
            } else {
                variables.push_back(variable);
            }
        }
        const Environment environment = environment_from(variables);
        EXPECT_EQ(choose_graphics(environment, std::nullopt, c.answers), c.expected);
        // The setting also outranks an answer, even one that accepts kitty images.
        EXPECT_EQ(choose_graphics(environment, cells, c.answers), cells);
    }
}

// A positive answer about the colour register lifts a terminal of 8 terminfo colours from 4 to 8.
// A negative one takes nothing away; the terminfo count simply stands.
TEST(TerminalClassification, TheColourRegisterAnsweredPassesTheAdapterCheck) {
    const Environment xterm = environment_of({{"TERM", "xterm"}});
    TerminalFacts facts{true, 8};
    EXPECT_EQ(classify_terminal(xterm, facts, false), 4);
    facts.answers = answered(64, false, true);
    EXPECT_EQ(classify_terminal(xterm, facts, false), 8);
    // Answered without the register: as few colours as TERM says.
    facts.answers = answered(6, false, false);
    EXPECT_EQ(classify_terminal(xterm, facts, false), 4);
    // Sixel passes whatever the colours.
    EXPECT_EQ(classify_terminal(xterm, facts, false, TerminalGraphics::sixel), 8);
}

// A question is asked only where its answer could still change a decision. In the table, colours
// and kitty are never asked without attributes, and kitty needs a hint of it in the environment as
// well.
TEST(TerminalClassification, WhatIsAskedAndWhatIsNot) {
    using std::nullopt;
    using enum TerminalGraphics;
    struct Case {
        const char* name;
        Variables variables;
        int terminfo_colours;
        // A selected display already gives 8, so the colour question is dropped. Attributes are
        // still asked, because the way of drawing remains open.
        bool selected;
        // Setting sixel settles both decisions, since it also passes as a VGA, and nothing is
        // asked. Setting cells settles only the drawing: with 8 colours the adapter code is still
        // open, so colours and attributes are asked.
        std::optional<TerminalGraphics> setting;
        bool colours;
        bool attributes;
        bool kitty;
    };
    // In the two multiplexer rows the drawing is already fixed as cells, so the colour count makes
    // the difference: tmux with 256 needs no question, while screen with 8 still asks for colours.
    // mlterm has 8 too but asks nothing, as its name implies sixel.
    const Case cases[] = {
        {"xterm as it comes", {{"TERM", "xterm"}}, 8, false, nullopt, true, true, false},
        {"xterm-256color", {{"TERM", "xterm-256color"}}, 256, false, nullopt, false, true, false},
        {"COLORTERM tells the colours",
         {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}},
         8,
         false,
         nullopt,
         false,
         true,
         false},
        {"Konsole",
         {{"TERM", "xterm-256color"}, {"KONSOLE_VERSION", "221203"}},
         256,
         false,
         nullopt,
         false,
         true,
         true},
        {"kitty's window inherited",
         {{"TERM", "rxvt-unicode-256color"}, {"KITTY_WINDOW_ID", "1"}},
         256,
         false,
         nullopt,
         false,
         true,
         true},
        {"TERM names kitty", {{"TERM", "xterm-kitty"}}, 256, false, nullopt, false, false, false},
        {"TERM names mlterm, 8 colours in terminfo",
         {{"TERM", "mlterm"}},
         8,
         false,
         nullopt,
         false,
         false,
         false},
        {"inside tmux",
         {{"TERM", "tmux-256color"}, {"TMUX", ""}, {"KITTY_WINDOW_ID", "1"}},
         256,
         false,
         nullopt,
         false,
         false,
         false},
        {"inside screen of 8 colours",
         {{"TERM", "screen"}, {"STY", "1.pts"}},
         8,
         false,
         nullopt,
         true,
         true,
         false},
        {"the way set, 8 colours", {{"TERM", "xterm"}}, 8, false, cells, true, true, false},
        {"sixel set", {{"TERM", "xterm"}}, 8, false, sixel, false, false, false},
        {"the display set", {{"TERM", "xterm"}}, 8, true, nullopt, false, true, false},
        {"dumb", {{"TERM", "dumb"}}, -1, false, nullopt, false, false, false},
        {"no TERM", {}, -1, false, nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Environment environment = environment_from(c.variables);
        const TerminalFacts facts{true, c.terminfo_colours};
        const TerminalQuestions questions =
            questions_for(environment, facts, c.selected, c.setting);
        EXPECT_EQ(questions.colours, c.colours);
        EXPECT_EQ(questions.attributes, c.attributes);
        EXPECT_EQ(questions.kitty, c.kitty);
        // Nothing without a terminal, or on the Windows console.
        EXPECT_FALSE(
            questions_for(environment, {false, c.terminfo_colours}, c.selected, c.setting).any());
        EXPECT_FALSE(
            questions_for(environment, {true, c.terminfo_colours, 1 << 24}, c.selected, c.setting)
                .any());
    }
    // The kitty query follows only an answer of a terminal of a conformance
    // level, which skips a string it does not know.
    TerminalQuestions with_kitty;
    // Both flags are set so that only the answer varies in the checks below. Classes 61 and 62 let
    // the kitty query follow; 1, 6 and an empty answer hold it back.
    with_kitty.attributes = with_kitty.kitty = true;
    EXPECT_TRUE(asks_kitty_after(with_kitty, answered(62, true)));
    EXPECT_TRUE(asks_kitty_after(with_kitty, answered(61, false)));
    EXPECT_FALSE(asks_kitty_after(with_kitty, answered(1, false)));
    EXPECT_FALSE(asks_kitty_after(with_kitty, answered(6, false)));
    EXPECT_FALSE(asks_kitty_after(with_kitty, {}));
    // A suitable answer is not enough by itself: the query must also have been planned.
    with_kitty.kitty = false;
    EXPECT_FALSE(asks_kitty_after(with_kitty, answered(62, true)));
}

// Either sign of screen, the "screen." prefix in TERM or STY being set, overrules a COLORTERM of
// "truecolor" inherited from the terminal outside.
TEST(TerminalClassification, InsideScreenNoTwentyFourBitColour) {
    EXPECT_FALSE(takes_24_bit_colour(
        environment_of({{"TERM", "screen.xterm-256color"}, {"COLORTERM", "truecolor"}})));
    EXPECT_FALSE(takes_24_bit_colour(environment_of(
        {{"TERM", "xterm-256color"}, {"STY", "1.pts"}, {"COLORTERM", "truecolor"}})));
    // tmux passes 24-bit colour where it is set up to.
    EXPECT_TRUE(takes_24_bit_colour(
        environment_of({{"TERM", "tmux-256color"}, {"TMUX", ""}, {"COLORTERM", "truecolor"}})));
}

} // namespace
