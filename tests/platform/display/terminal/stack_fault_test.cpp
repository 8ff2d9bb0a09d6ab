// A fault from the program's stack running out while the picture is up still
// puts the terminal back: the fault's handler runs on a stack of its own.
#include "support/terminal_left_whole.h"
#include "support/terminal_session.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>

namespace {

TEST(StackFault, TheStackRunningOutWhileThePictureIsUpLeavesTheTerminalWhole) {
#if defined(MANDELVIEW_SANITIZED)
    GTEST_SKIP() << "the sanitizers' runtime takes poll itself, before a loaded library, and "
                    "reports a stack that runs out with its own handler";
#endif
    TerminalSessionSettings settings;
    settings.environment = {
        "PATH=/usr/bin:/bin",
        "TERM=xterm-256color",
        "MANDELVIEW_DISPLAY=terminal",
        "MANDELVIEW_TERMINAL_GRAPHICS=cells",
        "MANDELVIEW_TERMINAL_QUERY=off",
        std::string("LD_PRELOAD=") + MANDELVIEW_STACK_EXHAUSTION,
    };
    TerminalSession session;
    ASSERT_TRUE(start_session(session, settings));
    ASSERT_TRUE(pump_until(session, [&] {
        return session.output.find("Enter:") != std::string::npos && program_state(session) == 'S';
    }));
    type_keys(session, "-2 1.5 -1.25 1.25\n");
    ASSERT_TRUE(pump_until(session, [&] { return note_end(session); }))
        << "the program never ended";
    pump(session, 200);
    ASSERT_TRUE(WIFSIGNALED(session.wait_status)) << session.wait_status;
    EXPECT_EQ(WTERMSIG(session.wait_status), SIGSEGV);
    // The picture had gone out: the fault came in the key wait, or in a
    // write the terminal held up.
    EXPECT_NE(session.output.find("\x1b[?25l"), std::string::npos) << "the cursor was never hidden";
    EXPECT_EQ(left_open_by(session.output), "");
    EXPECT_TRUE(session.cursor_visible);
    const termios now = terminal_settings(session);
    EXPECT_EQ(now.c_lflag, session.original.c_lflag);
    EXPECT_EQ(now.c_iflag, session.original.c_iflag);
    EXPECT_EQ(std::memcmp(now.c_cc, session.original.c_cc, sizeof now.c_cc), 0);
}

} // namespace
