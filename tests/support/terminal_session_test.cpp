// The pseudo-terminal harness hands the emulator what the program sent as the
// program sent it, however the reads cut it up.
#include "support/terminal_session.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

struct ShownLine {
    std::string text;
    VTermPos cursor{};
};

ShownLine shown_line(const TerminalSession& session) {
    ShownLine line{shown_text(session, 0), {}};
    vterm_state_get_cursorpos(vterm_obtain_state(session.vterm), &line.cursor);
    return line;
}

ShownLine shown_after_reads(std::string_view first, std::string_view second) {
    TerminalSession session;
    open_emulator(session, 12, 2);
    feed_emulator(session, first);
    feed_emulator(session, second);
    return shown_line(session);
}

// A run of cells as the terminal display sends them: a blank straight before
// half blocks, and characters of two, three and four bytes.
constexpr std::string_view run = "\x1b[H\x1b[38;2;0;170;170;48;2;170;0;0m "
                                 "\u2584\u2588\u2580 \u2584x\u00e9\U0001F600.";

TEST(TerminalSession, ACharacterSplitAcrossReadsShowsAsOne) {
    const ShownLine whole = shown_after_reads(run, "");
    ASSERT_EQ(whole.text, " \u2584\u2588\u2580 \u2584x\u00e9\U0001F600.");
    for (std::size_t split = 1; split < run.size(); ++split) {
        const ShownLine line = shown_after_reads(run.substr(0, split), run.substr(split));
        EXPECT_EQ(line.text, whole.text) << "split after byte " << split;
        EXPECT_EQ(line.cursor.col, whole.cursor.col) << "split after byte " << split;
    }
}

} // namespace
