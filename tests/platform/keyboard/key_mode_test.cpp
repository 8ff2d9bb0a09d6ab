// The program on a pseudo-terminal: the tty is in single-key mode only while
// the picture is up, the key that ends the wait stays queued, and the settings
// come back on every way out.
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/png_reader.h"
#include "support/pty_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The program on a pty of its own, with the offscreen display.
PtySession start_offscreen_on_pty(const std::string& snapshot_path = "") {
    return ::start_on_pty(MANDELVIEW_BINARY,
                          {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + snapshot_path});
}

void type(PtySession& child, std::string_view keys) {
    ASSERT_TRUE(type_keys(child, keys));
}

bool wait_for_single_key_mode(PtySession& child) {
    return wait_for_single_key_mode(child, 20s);
}

int wait_for_exit(PtySession& child) {
    return wait_for_exit(child, 20s);
}

TEST(TerminalMode, SingleKeyModeDuringTheWaitAndTheKeyStaysQueued) {
    PtySession child = start_offscreen_on_pty();
    type(child, "-2 1.5 -1.25 1.25\n");
    ASSERT_TRUE(wait_for_single_key_mode(child));
    termios waiting{};
    tcgetattr(child.slave, &waiting);
    EXPECT_EQ(waiting.c_lflag & ECHO, 0u);
    EXPECT_NE(waiting.c_lflag & ISIG, 0u) << "the interrupt keys keep working";

    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(wait_for_exit(child, 0ms), -1) << "no key yet: the program still waits";

    type(child, "k");
    const int status = wait_for_exit(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_settings_restored(child);
    EXPECT_EQ(unread_input(child), "k");
    EXPECT_NE(child.output.find(" Input values:   -2.000000"), std::string::npos) << child.output;
    finish(child);
}

TEST(TerminalMode, ALoneEndOfFileKeyIsDiscarded) {
#if defined(MANDELVIEW_EMULATED)
    // qemu-user answers TIOCGSID with a wrong session, so the program rightly
    // takes the terminal for not its own and leaves the key queued.
    GTEST_SKIP() << "the emulator misreports the terminal's session";
#endif
    if (std::FILE* setting = std::fopen("/proc/sys/dev/tty/legacy_tiocsti", "r")) {
        const int value = std::fgetc(setting);
        std::fclose(setting);
        if (value == '0') {
            GTEST_SKIP() << "this kernel cannot put a key back, so the key is left alone";
        }
    }
    PtySession child = start_offscreen_on_pty();
    type(child, "-2 1.5 -1.25 1.25\n");
    ASSERT_TRUE(wait_for_single_key_mode(child));
    type(child, std::string(1, static_cast<char>(child.original.c_cc[VEOF])));
    const int status = wait_for_exit(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_settings_restored(child);
    EXPECT_EQ(unread_input(child), "");
    finish(child);
}

TEST(TerminalMode, SettingsComeBackAfterATrap) {
    PtySession child = start_offscreen_on_pty();
    type(child, "-1e200 1e200 -1 1\n");
    const int status = wait_for_exit(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 132);
    expect_settings_restored(child);
    finish(child);
}

TEST(TerminalMode, SettingsComeBackAfterSignals) {
    struct Case {
        const char* name;
        int sig;
        bool by_key; // sent by typing the terminal's interrupt character
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGQUIT", SIGQUIT, false},
        {"SIGINT from the interrupt key", SIGINT, true},
        // Every other signal whose default ends the process, the same way.
        {"SIGUSR1", SIGUSR1, false},
        {"SIGUSR2", SIGUSR2, false},
        {"SIGALRM", SIGALRM, false},
        {"SIGPROF", SIGPROF, false},
        {"a real-time signal", SIGRTMIN + 3, false},
        // Sent rather than raised by a fault: put back from the handler.
        {"SIGABRT", SIGABRT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession child = start_offscreen_on_pty();
        type(child, "-2 1.5 -1.25 1.25\n");
        ASSERT_TRUE(wait_for_single_key_mode(child)) << c.name;
        if (c.by_key) {
            type(child, std::string(1, static_cast<char>(child.original.c_cc[VINTR])));
        } else {
            kill(child.pid, c.sig);
        }
        const int status = wait_for_exit(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
        EXPECT_EQ(WTERMSIG(status), c.sig) << c.name;
        expect_settings_restored(child);
        finish(child);
    }
}

TEST(TerminalMode, FlowControlIsOffSoCtrlSIsAKey) {
    PtySession child = start_offscreen_on_pty();
    type(child, "-2 1.5 -1.25 1.25\n");
    ASSERT_TRUE(wait_for_single_key_mode(child));
    termios waiting{};
    tcgetattr(child.slave, &waiting);
    EXPECT_EQ(waiting.c_iflag & IXON, 0u);
    // Ctrl+S holds nothing: it ends the wait like any key, and stays queued.
    type(child, "\x13");
    const int status = wait_for_exit(child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(child.output.find(" Input values:   -2.000000"), std::string::npos) << child.output;
    expect_settings_restored(child);
    EXPECT_EQ(unread_input(child), "\x13");
    finish(child);
}

TEST(TerminalMode, ASignalDuringTheWaitStillSavesThePicture) {
    const std::string snapshot = make_temporary_folder() + "/shot.png";
    PtySession child = start_offscreen_on_pty(snapshot);
    type(child, "-2 1.5 -1.25 1.25\n");
    ASSERT_TRUE(wait_for_single_key_mode(child));
    std::this_thread::sleep_for(300ms); // most likely the drawing is complete by now
    kill(child.pid, SIGTERM);
    const int status = wait_for_exit(child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto image = read_indexed_png(snapshot);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->indices.size(), 64000u);
    // What was drawn by the time the signal was handled, and nothing else.
    const Screen full = render_offscreen({-2, 1.5, -1.25, 1.25});
    for (std::size_t i = 0; i < image->indices.size(); ++i) {
        ASSERT_TRUE(image->indices[i] == 0 || image->indices[i] == full.pixels[i]) << i;
    }
    EXPECT_GT(std::count_if(image->indices.begin(), image->indices.end(),
                            [](std::uint8_t index) { return index != 0; }),
              0);
    finish(child);
}

TEST(TerminalMode, AnInterruptAtThePromptLeavesTheTerminalAlone) {
    PtySession child = start_offscreen_on_pty();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (child.output.find("Enter:") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        drain_output(child);
        std::this_thread::sleep_for(5ms);
    }
    type(child, std::string(1, static_cast<char>(child.original.c_cc[VINTR])));
    const int status = wait_for_exit(child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    expect_settings_restored(child);
    finish(child);
}

} // namespace
