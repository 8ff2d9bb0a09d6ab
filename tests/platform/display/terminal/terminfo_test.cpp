/*
 * Checks the colour count looked up by terminal type name, where -1 stands both for a type without
 * colours and for an unknown one.
 */
#include "platform/display/terminal/terminfo.h"

#include <gtest/gtest.h>

namespace {

// Debian's ncurses-base, which every system has, holds these entries.
TEST(Terminfo, ColourCountOfTheTerminalType) {
    EXPECT_EQ(terminfo_colour_count("xterm-256color"), 256);
    EXPECT_EQ(terminfo_colour_count("screen-256color"), 256);
    EXPECT_EQ(terminfo_colour_count("xterm"), 8);
    EXPECT_EQ(terminfo_colour_count("linux"), 8);
    EXPECT_EQ(terminfo_colour_count("vt100"), -1); // no colours at all
}

TEST(Terminfo, AnUnknownTypeIsReportedQuietly) {
    // Both streams are captured before the lookups, so a message printed by either call fails the
    // test.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(terminfo_colour_count("no-such-terminal"), -1);
    EXPECT_EQ(terminfo_colour_count(""), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
