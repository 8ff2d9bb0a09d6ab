#include "platform/display/terminal/classification.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalClassification, AdapterCodeFromTheEnvironment) {
    using std::nullopt;
    struct Case {
        bool has_terminal;
        std::optional<std::string_view> term;
        std::optional<std::string_view> colorterm;
        int terminfo_colours;
        std::optional<std::int16_t> expected;
        std::optional<std::int16_t> expected_when_selected;
    };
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
        const TerminalEnvironment environment{c.has_terminal, c.term, c.colorterm,
                                              c.terminfo_colours};
        SCOPED_TRACE(testing::Message()
                     << "terminal " << c.has_terminal << ", TERM " << c.term.value_or("(unset)")
                     << ", COLORTERM " << c.colorterm.value_or("(unset)") << ", terminfo "
                     << c.terminfo_colours);
        EXPECT_EQ(classify_terminal(environment, false), c.expected);
        EXPECT_EQ(classify_terminal(environment, true), c.expected_when_selected);
    }
}

TEST(TerminalClassification, TwentyFourBitColour) {
    EXPECT_TRUE(takes_24_bit_colour("xterm-256color", "truecolor"));
    EXPECT_TRUE(takes_24_bit_colour(std::nullopt, "24bit"));
    EXPECT_TRUE(takes_24_bit_colour("xterm-direct", std::nullopt));
    EXPECT_FALSE(takes_24_bit_colour("xterm-256color", std::nullopt));
    EXPECT_FALSE(takes_24_bit_colour("xterm-256color", "yes"));
    EXPECT_FALSE(takes_24_bit_colour(std::nullopt, std::nullopt));
}

} // namespace
