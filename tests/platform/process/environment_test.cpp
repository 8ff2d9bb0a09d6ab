// The environment as start-up reads it: the first entry of a name, by the
// whole name, and a copy that no later change of the source reaches.
#include "platform/process/environment.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(Environment, TheFirstEntryOfTheWholeNameGivesTheValue) {
    const char* entries[] = {"TERM_PROGRAM=WezTerm", "TERMINAL", "TERM=xterm", "EMPTY=",
                             "TERM=second",          "=odd",     "A==b",       nullptr};
    const Environment environment(entries);
    struct Case {
        const char* name;
        std::optional<std::string_view> value;
        std::optional<std::string_view> non_empty;
    };
    const Case cases[] = {
        {"TERM", "xterm", "xterm"}, // not TERM_PROGRAM, nor the second TERM
        {"TERM_PROGRAM", "WezTerm", "WezTerm"},
        {"TERMINAL", std::nullopt, std::nullopt}, // an entry without a value is none
        {"EMPTY", "", std::nullopt},
        {"A", "=b", "=b"},
        {"TER", std::nullopt, std::nullopt},
        {"MISSING", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(environment.value(c.name), c.value);
        EXPECT_EQ(environment.non_empty(c.name), c.non_empty);
    }
}

TEST(Environment, IsACopyOfWhatItWasGiven) {
    std::vector<std::string> source = {"DISPLAY=:0"};
    std::vector<const char*> entries = {source[0].c_str(), nullptr};
    const Environment environment(entries.data());
    source[0] = "DISPLAY=:1";
    entries[0] = "DISPLAY=:2";
    EXPECT_EQ(environment.value("DISPLAY"), ":0");
    EXPECT_EQ(Environment().value("DISPLAY"), std::nullopt);
    EXPECT_EQ(Environment(nullptr).value("DISPLAY"), std::nullopt);
}

} // namespace
