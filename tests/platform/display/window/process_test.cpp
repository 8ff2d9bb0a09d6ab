// The built program with the window display: on a private X server, as a user
// on a desktop meets it, and where no window system answers.
#include "platform/display/window/geometry.h"
#include "platform/display/window/palette.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/piped_child.h"
#include "support/png_reader.h"
#include "support/pty_session.h"
#include "support/visible_window.h"
#include "support/window_close.h"
#include "support/window_picture.h"
#include "support/xvfb_server.h"
#include "support/xwd_image.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string prompt = " Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25 \r\n";
const std::string example_echo = " Input values:   -2.000000   1.500000  -1.250000   1.250000 \r\n";
const std::string home_and_clear = "\x1b[H\x1b[2J";

const Screen& example_picture() {
    static const Screen screen = render_offscreen({-2, 1.5, -1.25, 1.25});
    return screen;
}

class WindowOnX : public testing::Test {
  protected:
    static void SetUpTestSuite() { server = start_xvfb("1280x1024x24"); }
    static void TearDownTestSuite() { stop_xvfb(server); }

    void SetUp() override {
        if (server.display.empty()) {
            GTEST_SKIP() << "no X server to open the window on: " << server.failure;
        }
    }

    // Keys pressed without a release stay down on the server, and its
    // auto-repeat would send them to the next test's window.
    void TearDown() override {
        finish(session);
        if (!server.display.empty()) {
            run_on_display(server, "xdotool keyup ctrl c space F5");
        }
    }

    // Starts the program on a terminal of its own, with only DISPLAY and the
    // given settings, and types the example's bounds once it asks for them.
    void start_example(std::vector<std::string> settings = {},
                       const std::vector<int>& closed_descriptors = {}) {
        settings.push_back("DISPLAY=" + server.display);
        session = start_on_pty(MANDELVIEW_BINARY, settings, closed_descriptors);
        ASSERT_TRUE(wait_for_output(session, "Enter:", 20s)) << session.output;
        ASSERT_TRUE(type_keys(session, "-2 1.5 -1.25 1.25\n"));
        window = run_on_display(server, "timeout 20 xdotool search --sync --onlyvisible "
                                        "--name '^mandelview$' | head -n 1");
        while (!window.empty() && window.back() == '\n') {
            window.pop_back();
        }
        ASSERT_FALSE(window.empty()) << "no window named mandelview appeared";
    }

    std::optional<RgbImage> picture() const {
        return parse_xwd(run_on_display(server, "xwd -silent -id " + window));
    }

    // Waits until the window shows the whole example in area.
    std::optional<RgbImage> wait_for_example_in(const PixelRect& area, std::string& difference) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        do {
            if (auto image = picture()) {
                difference = first_difference(*image, area, example_picture());
                if (difference.empty()) {
                    return image;
                }
            } else {
                difference = "no picture of the window could be taken";
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    void send(const std::string& keys) {
        int status = -1;
        run_on_display(server, "xdotool key --window " + window + " " + keys, &status);
        EXPECT_EQ(status, 0) << keys;
    }

    // Only the presses: the window may be gone before a release could reach it.
    void press(const std::string& keys) {
        int status = -1;
        run_on_display(server, "xdotool keydown --window " + window + " " + keys, &status);
        EXPECT_EQ(status, 0) << keys;
    }

    // The end of the output, from the terminal's clearing on; empty when the
    // terminal was not cleared.
    std::string after_clearing() const {
        const std::size_t cleared = session.output.find(home_and_clear);
        return cleared == std::string::npos
                   ? std::string()
                   : session.output.substr(cleared + home_and_clear.size());
    }

    bool window_exists() const {
        int status = -1;
        run_on_display(server, "xdotool search --name '^mandelview$' >/dev/null", &status);
        return status == 0;
    }

    void expect_terminal_settings_restored() const {
        termios now{};
        ASSERT_EQ(tcgetattr(session.slave, &now), 0);
        EXPECT_EQ(now.c_lflag, session.original.c_lflag);
        EXPECT_EQ(std::memcmp(now.c_cc, session.original.c_cc, sizeof now.c_cc), 0);
    }

    static XvfbServer server;
    PtySession session;
    std::string window;
};

XvfbServer WindowOnX::server;

TEST_F(WindowOnX, TheExampleAppearsAt4By3LetterboxedWhenResizedAndAKeyEndsIt) {
    start_example();
    std::string difference;
    // 4 x 320 x 240 is the largest multiple that a 1280 x 1024 desktop has room for.
    auto image = wait_for_example_in({0, 0, 1280, 960}, difference);
    ASSERT_TRUE(image.has_value()) << difference;
    EXPECT_EQ(image->width, 1280);
    EXPECT_EQ(image->height, 960);

    int status = -1;
    run_on_display(server, "xdotool windowsize " + window + " 1000 500", &status);
    ASSERT_EQ(status, 0);
    const PixelRect letterboxed = letterbox(1000, 500);
    image = wait_for_example_in(letterboxed, difference);
    ASSERT_TRUE(image.has_value()) << difference;
    EXPECT_EQ(image->width, 1000);
    EXPECT_TRUE(all_black_outside(*image, letterboxed));

    // Lone modifiers, locks and Alt+Enter (twice: full screen and back) are
    // no key for the program.
    send("shift ctrl alt super Num_Lock Scroll_Lock alt+Return alt+Return");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(wait_for_exit(session, 0ms), -1) << "the program still waits";

    press("space");
    status = wait_for_exit(session, 20s);
    ASSERT_TRUE(WIFEXITED(status)) << session.output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The terminal was cleared when the window closed, and the echo is the
    // first line of the empty screen (the terminal adds a carriage return to
    // each line feed).
    EXPECT_EQ(after_clearing(),
              " Input values:   -2.000000   1.500000  -1.250000   1.250000 \r\r\n")
        << session.output;
    EXPECT_FALSE(window_exists());
    expect_terminal_settings_restored();
}

TEST_F(WindowOnX, CtrlCInTheWindowInterruptsLikeTheTerminalsInterruptKey) {
    start_example();
    std::string difference;
    ASSERT_TRUE(wait_for_example_in({0, 0, 1280, 960}, difference).has_value()) << difference;
    press("ctrl+c");
    const int status = wait_for_exit(session, 20s);
    ASSERT_TRUE(WIFSIGNALED(status)) << session.output;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(session.output.find(example_echo), std::string::npos);
    EXPECT_FALSE(window_exists());
    expect_terminal_settings_restored();
}

TEST_F(WindowOnX, CtrlCInTheWindowActsAtOnceWhileAViewInsideTheSetIsDrawn) {
    // No pixel of these views (inside the set, and around 0 with subnormal
    // bounds) is ever plotted, and with one thread their drawings are the
    // longest there are; the one taken costs the most processor time on its
    // arithmetic path (the software kernel's widest lanes outrun the
    // coprocessor's loop inside the set, not around 0), undisturbed: the
    // whole run less its start alone, with bounds it refuses at once. The
    // window looks at its events some 60 times a second, so that the longer
    // the drawing, the more surely a key that waits for the next look is told
    // from one that is not looked at.
    struct Drawing {
        std::vector<std::string> settings;
        std::string bounds;
    };
    std::vector<Drawing> candidates = {
        {{"NO87=", "MANDELVIEW_THREADS=1"}, "-0.1 0.1 -0.1 0.1\n"},
        {{"NO87=", "MANDELVIEW_THREADS=1"}, "-1e-310 1e-310 -1e-310 1e-310\n"},
    };
#if MANDELVIEW_X87
    candidates.push_back({{"MANDELVIEW_THREADS=1"}, "-0.1 0.1 -0.1 0.1\n"});
#endif
    std::vector<std::string> settings;
    std::string inside;
    std::chrono::microseconds drawing{0};
    for (const Drawing& candidate : candidates) {
        PipedRun offscreen;
        offscreen.environment = candidate.settings;
        offscreen.environment.push_back("MANDELVIEW_DISPLAY=offscreen");
        offscreen.input = {{candidate.bounds}};
        const auto whole = least_cpu_time(MANDELVIEW_BINARY, offscreen, 0);
        offscreen.input = {{"1 0 0 1\n"}};
        const auto start = least_cpu_time(MANDELVIEW_BINARY, offscreen, 1);
        ASSERT_TRUE(whole && start) << "the undisturbed runs did not end as they should";
        if (*whole - *start > drawing) {
            drawing = *whole - *start;
            settings = candidate.settings;
            inside = candidate.bounds;
        }
    }

    std::vector<std::string> environment = settings;
    environment.push_back("DISPLAY=" + server.display);
    session = start_on_pty(MANDELVIEW_BINARY, environment);
    ASSERT_TRUE(wait_for_output(session, "Enter:", 20s)) << session.output;
    ASSERT_TRUE(type_keys(session, inside));
    // Once its window shows, the program is let draw a fifth of the picture
    // (SDL deals with the new window's first events meanwhile, which costs it
    // some 20 ms of its own) and is then held while xdotool sends the key, so
    // that the key reaches it early in the drawing however long xdotool
    // takes to start on a busy machine; it goes on once the key is queued.
    window = wait_for_viewable_window(server.display, "mandelview", 20s);
    ASSERT_FALSE(window.empty()) << "no window named mandelview appeared";
    const auto shown = cpu_time_so_far(session.pid);
    siginfo_t ended{};
    while (cpu_time_so_far(session.pid) < shown + drawing / 5 &&
           waitid(P_PID, session.pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == 0) {
        std::this_thread::sleep_for(200us);
    }
    ASSERT_EQ(ended.si_pid, 0) << "the picture was drawn before the key";
    ASSERT_EQ(kill(session.pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(session.pid, &status, WUNTRACED), session.pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << session.output;
    const auto cpu_before_key = cpu_time_so_far(session.pid);
    press("ctrl+c");
    ASSERT_EQ(kill(session.pid, SIGCONT), 0);
    status = wait_for_exit(session, 20s);
    ASSERT_TRUE(WIFSIGNALED(status)) << session.output;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    // From the key on, the program did a small part of what the rest of the
    // drawing would have cost: it acted at its next look at the window.
    const auto cpu =
        std::chrono::seconds(session.usage.ru_utime.tv_sec + session.usage.ru_stime.tv_sec) +
        std::chrono::microseconds(session.usage.ru_utime.tv_usec + session.usage.ru_stime.tv_usec);
    EXPECT_LT(cpu - cpu_before_key, drawing / 4)
        << "the drawing takes " << drawing.count() << " us of processor time; the program used "
        << cpu.count() << " us in all, " << cpu_before_key.count() << " us of it before the key";
    expect_terminal_settings_restored();
}

TEST_F(WindowOnX, EveryWayOutOfTheWindowPutsTheTerminalBack) {
    struct Case {
        const char* name;
        int sig; // 0: the window is closed as a window manager closes it
    };
    const Case cases[] = {{"closing the window", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_example();
        std::string difference;
        ASSERT_TRUE(wait_for_example_in({0, 0, 1280, 960}, difference).has_value()) << difference;
        if (c.sig == 0) {
            ASSERT_TRUE(ask_window_to_close(server.display, window));
        } else {
            kill(session.pid, c.sig);
        }
        const int status = wait_for_exit(session, 20s);
        if (c.sig == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << session.output;
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(after_clearing(),
                      " Input values:   -2.000000   1.500000  -1.250000   1.250000 \r\r\n");
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << session.output;
            EXPECT_EQ(WTERMSIG(status), c.sig);
        }
        EXPECT_FALSE(window_exists());
        expect_terminal_settings_restored();
        finish(session);
    }
}

TEST_F(WindowOnX, WithStandardErrorClosedTheWindowSystemStaysOffItsNumber) {
    // The line about a saved snapshot goes to standard error: it must not land
    // in the connection to the X server, which would then wait for ever.
    const std::string snapshot = make_temporary_folder() + "/shot.png";
    start_example({"MANDELVIEW_SNAPSHOT=" + snapshot}, {STDERR_FILENO});
    std::string difference;
    ASSERT_TRUE(wait_for_example_in({0, 0, 1280, 960}, difference).has_value()) << difference;
    press("ctrl+F5");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!read_indexed_png(snapshot) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    press("space");
    const int status = wait_for_exit(session, 20s);
    ASSERT_TRUE(WIFEXITED(status)) << session.output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(session.output.find("snapshot saved"), std::string::npos) << session.output;
    EXPECT_EQ(after_clearing(),
              " Input values:   -2.000000   1.500000  -1.250000   1.250000 \r\r\n");
    EXPECT_TRUE(read_indexed_png(snapshot).has_value());
}

TEST(WindowProcess, AWindowSystemThatGoesAwayEndsTheRunWithOneLineAndAStatusOfItsOwn) {
    enum class Loss { server_stops, connection_killed, window_destroyed };
    struct Case {
        const char* name;
        Loss loss;
    };
    const Case cases[] = {
        {"the X server stops", Loss::server_stops},
        {"the connection is killed, as xkill does", Loss::connection_killed},
        {"another client destroys the window", Loss::window_destroyed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An X server of its own, since it may be stopped under the program.
        XvfbServer server = start_xvfb("640x480x24");
        if (server.display.empty()) {
            GTEST_SKIP() << "no X server to open the window on: " << server.failure;
        }
        const std::string snapshot = make_temporary_folder() + "/shot.png";
        PtySession session = start_on_pty(
            MANDELVIEW_BINARY, {"DISPLAY=" + server.display, "MANDELVIEW_SNAPSHOT=" + snapshot});
        // However the test ends, the program and the server go with it.
        struct CleanUp {
            PtySession& session;
            XvfbServer& server;
            ~CleanUp() {
                finish(session);
                stop_xvfb(server);
            }
        } clean_up{session, server};
        ASSERT_TRUE(wait_for_output(session, "Enter:", 20s)) << session.output;
        ASSERT_TRUE(type_keys(session, "-2 1.5 -1.25 1.25\n"));
        const std::string window = run_on_display(
            server, "timeout 20 xdotool search --sync --onlyvisible --name '^mandelview$'");
        ASSERT_FALSE(window.empty()) << "no window named mandelview appeared";
        // The window is shown before the switch to the picture is complete;
        // the window system goes only once some of the picture is in it.
        const std::string window_id = window.substr(0, window.find('\n'));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool drawing = false;
        while (!drawing && std::chrono::steady_clock::now() < deadline) {
            const auto image = parse_xwd(run_on_display(server, "xwd -silent -id " + window_id));
            drawing = image && std::any_of(image->pixels.begin(), image->pixels.end(),
                                           [](std::uint32_t pixel) { return pixel != 0; });
            if (!drawing) {
                std::this_thread::sleep_for(20ms);
            }
        }
        ASSERT_TRUE(drawing) << "the picture never appeared in the window";
        switch (c.loss) {
        case Loss::server_stops:
            stop_xvfb(server);
            break;
        case Loss::connection_killed:
            run_on_display(server, "xdotool windowkill " + window_id);
            break;
        case Loss::window_destroyed:
            run_on_display(server, "xdotool windowclose " + window_id);
            break;
        }
        const int status = wait_for_exit(session, 20s);
        // The way out is the program's own: one line, a status that is no
        // user error's, the picture saved and the terminal put back.
        ASSERT_TRUE(WIFEXITED(status)) << session.output;
        EXPECT_EQ(WEXITSTATUS(status), 69);
        const std::string line = "mandelview: the window system went away\r\n";
        const std::size_t at = session.output.find(line);
        ASSERT_NE(at, std::string::npos) << session.output;
        EXPECT_EQ(session.output.substr(at), line) << "nothing after the line";
        EXPECT_EQ(session.output.find(" Input values:"), std::string::npos);
        termios now{};
        ASSERT_EQ(tcgetattr(session.slave, &now), 0);
        EXPECT_EQ(now.c_lflag, session.original.c_lflag);
        EXPECT_EQ(std::memcmp(now.c_cc, session.original.c_cc, sizeof now.c_cc), 0);
        // What was drawn by then, and nothing else.
        const auto image = read_indexed_png(snapshot);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->indices.size(), 64000u);
        for (std::size_t i = 0; i < image->indices.size(); ++i) {
            ASSERT_TRUE(image->indices[i] == 0 || image->indices[i] == example_picture().pixels[i]);
        }
    }
}

TEST(WindowProcess, WithoutAWindowSystemTheSwitchIsRefusedWithOneLine) {
    const std::string snapshot = make_temporary_folder() + "/shot.png";
    ChildRun run;
    run.input = "-2 1.5 -1.25 1.25\n";
    run.environment = {"MANDELVIEW_DISPLAY=window", "MANDELVIEW_SNAPSHOT=" + snapshot};
    const ChildResult result = run_child(MANDELVIEW_BINARY, run);
    // The run goes on without a picture: the wait, the restore and the echo.
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, prompt + example_echo);
    EXPECT_TRUE(result.err.starts_with("mandelview: cannot open the window: ")) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    struct stat status {};
    EXPECT_NE(stat(snapshot.c_str(), &status), 0) << "no graphics mode, no snapshot";
}

// Whether signal is pending for the process, for the process as a whole or
// for one of its threads, as /proc shows it.
bool signal_pending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ull << (signal - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            if (std::stoull(line.substr(7), nullptr, 16) & bit) {
                return true;
            }
        }
    }
    return false;
}

// A window system that takes the connection and never answers holds the
// window's opening: Ctrl+C then is noted, to be acted on once the opening
// returns, and a second Ctrl+C acts at once from its handler, as on every way
// out, rather than wait for an answer that never comes.
TEST(WindowProcess, ASecondCtrlCEndsARunHeldByAWindowSystemThatNeverAnswers) {
    // The X server of display N on the loopback listens on port 6000 + N.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    int display = -1;
    for (int number = 200; number < 600 && display < 0; ++number) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 4) == 0) {
            display = number;
        }
    }
    ASSERT_GE(display, 0) << "no free port for the silent window system";

    const std::string folder = make_temporary_folder();
    {
        std::ofstream input(folder + "/input");
        input << "-2 1.5 -1.25 1.25\n";
    }
    const std::vector<std::string> environment = program_environment(
        {"MANDELVIEW_DISPLAY=window", "DISPLAY=127.0.0.1:" + std::to_string(display),
         "MANDELVIEW_SNAPSHOT=" + folder + "/shot.png"});
    const pid_t child = fork();
    if (child == 0) {
        const int input = open((folder + "/input").c_str(), O_RDONLY);
        const int output = open((folder + "/output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || dup2(input, STDIN_FILENO) < 0 ||
            dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0) {
            _exit(126);
        }
        std::vector<std::string> arguments = {MANDELVIEW_BINARY};
        execve(MANDELVIEW_BINARY, exec_list(arguments).data(), exec_list(environment).data());
        _exit(127);
    }
    ASSERT_GT(child, 0);
    const auto reap = [&](std::chrono::milliseconds within) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::optional<int>();
            }
            std::this_thread::sleep_for(1ms);
        }
        return std::optional<int>(status);
    };

    // The program has connected and sent its half of the opening: it waits
    // for the server's answer.
    pollfd incoming{listener, POLLIN, 0};
    ASSERT_EQ(poll(&incoming, 1, 30000), 1) << "the program never connected";
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(connection, 0);
    std::size_t request = 0;
    char bytes[256];
    pollfd readable{connection, POLLIN, 0};
    while (request < 12 && poll(&readable, 1, 30000) == 1) {
        const ssize_t got = read(connection, bytes, sizeof bytes);
        if (got <= 0) {
            break;
        }
        request += static_cast<std::size_t>(got);
    }
    EXPECT_GE(request, 12u) << "the opening's request did not come";

    // The first Ctrl+C, once its handler has taken it; then the second.
    ASSERT_EQ(kill(child, SIGINT), 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (signal_pending(child, SIGINT) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(signal_pending(child, SIGINT)) << "the first Ctrl+C was never taken";
    std::optional<int> status = reap(0ms);
    if (!status) {
        ASSERT_EQ(kill(child, SIGINT), 0);
        // A hang guard only: the second acts at once.
        status = reap(20s);
    }
    if (!status) {
        kill(child, SIGKILL);
        reap(20s);
    }
    close(connection);
    ASSERT_TRUE(status.has_value()) << "the second Ctrl+C did not end the run";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
    std::ifstream output(folder + "/output");
    const std::string written((std::istreambuf_iterator<char>(output)), {});
    EXPECT_EQ(written.find(" Input values:"), std::string::npos) << written;
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"input", "output"}))
        << "no snapshot, no temporary file";
}

// SDL's library is loaded when the window opens: where it cannot be, or lacks
// a function the window needs, the switch is refused as without a window
// system, whatever the window system.
TEST(WindowProcess, WithoutAUsableSdlLibraryTheSwitchIsRefusedWithOneLine) {
    struct Case {
        const char* what;
        std::string library;         // what stands under SDL's file name
        std::string expected_reason; // in the line on standard error
    };
    const std::string folder = make_temporary_folder();
    ASSERT_FALSE(folder.empty());
    const std::string in_sdls_place = folder + "/libSDL2-2.0.so.0";
    const Case cases[] = {
        {"a file that is no library", "", "libSDL2-2.0.so.0: "},
        {"a library too old", MANDELVIEW_OLD_SDL, "libSDL2-2.0.so.0 has no SDL_"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::remove(in_sdls_place.c_str());
        if (test.library.empty()) {
            std::ofstream(in_sdls_place) << "not a library\n";
        } else {
            ASSERT_EQ(symlink(test.library.c_str(), in_sdls_place.c_str()), 0);
        }
        ChildRun run;
        run.input = "-2 1.5 -1.25 1.25\n";
        run.environment = {"MANDELVIEW_DISPLAY=window", "LD_LIBRARY_PATH=" + folder,
                           "MANDELVIEW_SNAPSHOT=" + folder + "/s.png"};
        const ChildResult result = run_child(MANDELVIEW_BINARY, run);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, prompt + example_echo);
        const std::string line = "mandelview: cannot open the window: ";
        EXPECT_TRUE(result.err.starts_with(line)) << result.err;
        EXPECT_NE(result.err.find(test.expected_reason), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        struct stat status {};
        EXPECT_NE(stat((folder + "/s.png").c_str(), &status), 0) << "no graphics mode, no snapshot";
    }
}

TEST(WindowProcess, AStandInDriverIsUsedWhenSdlVideoDriverAsksForIt) {
    const std::string snapshot = make_temporary_folder() + "/shot.png";
    ChildRun run;
    run.input = "-2 1.5 -1.25 1.25\n";
    run.environment = {"MANDELVIEW_DISPLAY=window", "SDL_VIDEODRIVER=offscreen",
                       "MANDELVIEW_SNAPSHOT=" + snapshot};
    const ChildResult result = run_child(MANDELVIEW_BINARY, run);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, prompt + example_echo);
    EXPECT_EQ(result.err, "");
    const auto image = read_indexed_png(snapshot);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(std::equal(image->indices.begin(), image->indices.end(),
                           example_picture().pixels.begin(), example_picture().pixels.end()));
}

} // namespace
