// The program on a pseudo-terminal: the tty is in single-key mode only while
// the picture is up, the key that ends the wait stays queued, and the settings
// come back on every way out.
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/png_reader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct PtyChild {
    int master = -1;
    int slave = -1;
    pid_t pid = -1;
    bool reaped = false;
    termios original{};
    std::string output;
};

// Starts the program with the pty's slave as its controlling terminal and its
// standard streams.
PtyChild start_on_pty(const std::string& snapshot_path = "") {
    ensure_standard_streams_open();
    const std::string snapshot_setting = "MANDELVIEW_SNAPSHOT=" + snapshot_path;
    PtyChild child;
    if (openpty(&child.master, &child.slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return child;
    }
    tcgetattr(child.slave, &child.original);
    child.pid = fork();
    if (child.pid == 0) {
        const rlimit no_core{0, 0}; // SIGQUIT would otherwise leave a core file
        setrlimit(RLIMIT_CORE, &no_core);
        setsid();
        ioctl(child.slave, TIOCSCTTY, 0);
        dup2(child.slave, STDIN_FILENO);
        dup2(child.slave, STDOUT_FILENO);
        dup2(child.slave, STDERR_FILENO);
        close(child.master);
        char* argv[] = {const_cast<char*>(MANDELVIEW_BINARY), nullptr};
        char* envp[] = {const_cast<char*>("MANDELVIEW_DISPLAY=offscreen"),
                        const_cast<char*>(snapshot_setting.c_str()), nullptr};
        execve(MANDELVIEW_BINARY, argv, envp);
        _exit(127);
    }
    return child;
}

void drain_output(PtyChild& child) {
    pollfd ready{child.master, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        char bytes[4096];
        const ssize_t got = read(child.master, bytes, sizeof bytes);
        if (got <= 0) {
            return;
        }
        child.output.append(bytes, static_cast<std::size_t>(got));
    }
}

void type(PtyChild& child, std::string_view keys) {
    ASSERT_EQ(write(child.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Waits until the child has put its terminal into single-key mode.
bool wait_for_single_key_mode(PtyChild& child) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        drain_output(child);
        termios now{};
        tcgetattr(child.slave, &now);
        if ((now.c_lflag & ICANON) == 0) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// The child's wait status, or -1 if it has not ended within the time.
int wait_for_exit(PtyChild& child, std::chrono::milliseconds within = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    do {
        drain_output(child);
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.reaped = true;
            drain_output(child);
            return status;
        }
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

void finish(PtyChild& child) {
    if (!child.reaped) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
    }
    close(child.master);
    close(child.slave);
}

void expect_settings_restored(const PtyChild& child) {
    termios now{};
    ASSERT_EQ(tcgetattr(child.slave, &now), 0);
    EXPECT_EQ(now.c_lflag, child.original.c_lflag);
    EXPECT_EQ(now.c_iflag, child.original.c_iflag);
    EXPECT_EQ(now.c_oflag, child.original.c_oflag);
    EXPECT_EQ(std::memcmp(now.c_cc, child.original.c_cc, sizeof now.c_cc), 0);
}

// What is still queued on the terminal for the next reader.
std::string unread_input(const PtyChild& child) {
    int pending = 0;
    ioctl(child.slave, FIONREAD, &pending);
    std::string bytes(static_cast<std::size_t>(pending), '\0');
    if (pending > 0) {
        const ssize_t got = read(child.slave, bytes.data(), bytes.size());
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    return bytes;
}

TEST(TerminalMode, SingleKeyModeDuringTheWaitAndTheKeyStaysQueued) {
    PtyChild child = start_on_pty();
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
    if (std::FILE* setting = std::fopen("/proc/sys/dev/tty/legacy_tiocsti", "r")) {
        const int value = std::fgetc(setting);
        std::fclose(setting);
        if (value == '0') {
            GTEST_SKIP() << "this kernel cannot put a key back, so the key is left alone";
        }
    }
    PtyChild child = start_on_pty();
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
    PtyChild child = start_on_pty();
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
    };
    for (const Case& c : cases) {
        PtyChild child = start_on_pty();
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

TEST(TerminalMode, ASignalDuringTheWaitStillSavesThePicture) {
    const std::string snapshot = make_temporary_folder() + "/shot.png";
    PtyChild child = start_on_pty(snapshot);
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
    PtyChild child = start_on_pty();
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
