// The Windows edition seen from the host around wine: what a pseudo-terminal
// or an X server must stand in for. The program is the one the Windows build
// made (MANDELVIEW_WINDOWS_PROGRAM, an .exe), run under wine in its build
// folder's prefix through MANDELVIEW_WINE_BINARY; without it every test here
// is skipped. On a pseudo-terminal wine's console takes the terminal's keys
// and turns Ctrl+C into the console's Ctrl+C event, as the Windows console
// does; the Win32 window appears on a private X server.
#include "platform/display/window/geometry.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/png_reader.h"
#include "support/pty_session.h"
#include "support/temporary_folder.h"
#include "support/window_picture.h"
#include "support/wine_prefix.h"
#include "support/xvfb_server.h"
#include "support/xwd_image.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string example_echo = " Input values:   -2.000000   1.500000  -1.250000   1.250000";

// Wine's start in a prefix that is already made takes about a second; on a
// busy machine much longer.
constexpr auto start_within = 60s;

const Screen& example_picture() {
    static const Screen screen = render_offscreen({-2, 1.5, -1.25, 1.25});
    return screen;
}

int exit_status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

class WindowsOnPty : public testing::Test {
  protected:
    void SetUp() override {
        if (!windows_program_given()) {
            GTEST_SKIP() << "MANDELVIEW_WINDOWS_PROGRAM names no Windows program";
        }
    }

    void TearDown() override {
        finish(session);
        prefix.reset();
    }

    // Starts the program on a terminal of its own and waits for the prompt.
    void start(const std::vector<std::string>& settings) {
        if (!prefix) {
            prefix.emplace();
        }
        session = start_on_pty(MANDELVIEW_WINE_BINARY, wine_environment(*prefix, settings));
        ASSERT_TRUE(wait_for_output(session, "Enter:", start_within)) << session.output;
        // Wine's console reads the terminal's keys one by one, Enter as a
        // carriage return, once it has put the terminal into raw mode, which
        // may follow the prompt.
        ASSERT_TRUE(wait_for_single_key_mode(session, 20s));
    }

    // The terminal's settings as they were: wine's console, a process of its
    // own, puts them back as the program's console modes come back, and may
    // do so a little after the program has ended.
    void expect_console_settings_back() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        termios now{};
        while (
            tcgetattr(session.slave, &now) == 0 &&
            (now.c_lflag != session.original.c_lflag || now.c_iflag != session.original.c_iflag) &&
            std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        expect_settings_restored(session);
    }

    // The processor time of the program (the process wine runs it in).
    std::chrono::microseconds cpu_time() const { return cpu_time_so_far(session.pid); }

    std::optional<PrivateWinePrefix> prefix;
    PtySession session;
};

// The line after the last cursor-home of wine's console, whose clearing of
// the screen ends in it.
std::string after_last_home(const std::string& output) {
    const std::size_t home = output.rfind("\x1b[H");
    return home == std::string::npos ? std::string() : output.substr(home + 3);
}

TEST_F(WindowsOnPty, CtrlCDuringTheDrawingEndsItAtOnceWithThePictureSoFar) {
    // Nearly every point of this view is inside the set, so its drawing takes
    // as long as any (about 60 ms of processor time with one thread); the
    // columns right of the cusp at 0.25 escape, the last ones among them.
    // Ctrl+C is typed once the drawing has used two clock ticks of the
    // processor: a snapshot that lacks the last column shows that it was cut
    // short. Where the key came too early (before the switch to the
    // picture: no snapshot) or too late (the picture was complete), the run
    // is made again.
    const Screen complete = render_offscreen({-0.3, 0.3, -0.1, 0.1});
    ASSERT_NE(complete.at(screen_width - 1, 100), 0) << "the last column escapes";
    const auto tick = 10ms;
    const std::vector<std::vector<std::string>> arithmetics = {{"NO87="}, {}};
    for (const std::vector<std::string>& arithmetic : arithmetics) {
        SCOPED_TRACE(arithmetic.empty() ? "the coprocessor" : "the software arithmetic");
        bool cut_short = false;
        for (int attempt = 0; attempt < 8 && !cut_short; ++attempt) {
            const std::string snapshot = make_temporary_folder() + "/shot.png";
            std::vector<std::string> settings = arithmetic;
            settings.insert(settings.end(), {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_THREADS=1",
                                             "MANDELVIEW_SNAPSHOT=" + snapshot});
            ASSERT_NO_FATAL_FAILURE(start(settings));
            const auto before = cpu_time();
            ASSERT_TRUE(type_keys(session, "-0.3 0.3 -0.1 0.1\r"));
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (cpu_time() - before < 2 * tick && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(200us);
            }
            const auto cpu_before_key = cpu_time();
            const auto key_time = std::chrono::steady_clock::now();
            ASSERT_TRUE(type_keys(session, "\x03"));
            const int status = wait_for_exit(session, 20s);
            ASSERT_NE(status, -1) << "the program did not end: " << session.output;
            const auto took = std::chrono::steady_clock::now() - key_time;
            EXPECT_EQ(exit_status_of(status), 130) << session.output;
            EXPECT_EQ(session.output.find(" Input values:"), std::string::npos);
            expect_console_settings_back();
            const auto image = read_indexed_png(snapshot);
            if (image) {
                ASSERT_EQ(image->indices.size(), complete.pixels.size());
                // Only pixels of the picture, each where it belongs.
                for (std::size_t at = 0; at < image->indices.size(); ++at) {
                    ASSERT_TRUE(image->indices[at] == 0 ||
                                image->indices[at] == complete.pixels[at])
                        << at;
                }
                cut_short =
                    image->indices[100 * screen_width + screen_width - 1] != complete.at(319, 100);
            }
            if (cut_short) {
                // For the record, not a limit: how soon the key acted, wine's
                // end of the process included.
                const auto cpu_after_key =
                    std::chrono::seconds(session.usage.ru_utime.tv_sec +
                                         session.usage.ru_stime.tv_sec) +
                    std::chrono::microseconds(session.usage.ru_utime.tv_usec +
                                              session.usage.ru_stime.tv_usec) -
                    cpu_before_key;
                RecordProperty("attempts", attempt + 1);
                RecordProperty("key_to_end_us",
                               std::chrono::duration_cast<std::chrono::microseconds>(took).count());
                RecordProperty("cpu_after_key_us", cpu_after_key.count());
            }
            finish(session);
        }
        EXPECT_TRUE(cut_short) << "Ctrl+C never struck during the drawing";
    }
}

TEST_F(WindowsOnPty, CtrlCAtThePromptEndsTheProgramWithTheSameStatus) {
    ASSERT_NO_FATAL_FAILURE(start({"MANDELVIEW_DISPLAY=offscreen"}));
    ASSERT_TRUE(type_keys(session, "-2 1.5"));
    ASSERT_TRUE(type_keys(session, "\x03"));
    const int status = wait_for_exit(session, 20s);
    ASSERT_NE(status, -1) << session.output;
    EXPECT_EQ(exit_status_of(status), 130);
    expect_console_settings_back();
}

// The Windows program and the Linux one given the same input and settings,
// their streams files of the host: the same bytes on standard output and
// standard error, the same status and the same snapshot.
TEST(WindowsEdition, TheSameBytesStatusesAndPicturesAsTheLinuxProgram) {
    if (!windows_program_given()) {
        GTEST_SKIP() << "MANDELVIEW_WINDOWS_PROGRAM names no Windows program";
    }
    struct Case {
        const char* name;
        const char* input;
        std::vector<std::string> settings;
        bool picture; // a snapshot is written
    };
    const Case cases[] = {
        {"the example", "-2 1.5 -1.25 1.25\n", {}, true},
        {"the example without the coprocessor", "-2 1.5 -1.25 1.25\n", {"NO87=  text"}, true},
        {"illegal data", "1 1 0 1\n", {}, false},
        {"illegal data, the bounds the wrong way round", "0 1 5 -5\n", {}, false},
        {"the adapter refused", "-2 1.5 -1.25 1.25\n", {"MANDELVIEW_ADAPTER=ega"}, false},
        {"the overflow trap", "-1e200 1e200 -1 1\n", {}, true},
        {"the overflow trap without the coprocessor", "-1e200 1e200 -1 1\n", {"NO87="}, true},
        {"the invalid trap", "-1e400 1 -1 1\n", {}, true},
        {"the invalid trap without the coprocessor", "-1e400 1 -1 1\n", {"NO87="}, true},
        {"the input ends early", "-2 1.5", {}, false},
    };
    const PrivateWinePrefix prefix;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = make_temporary_folder();
        const auto run = [&](const std::string& program, const std::string& snapshot,
                             std::vector<std::string> environment) {
            environment.insert(environment.end(), c.settings.begin(), c.settings.end());
            environment.insert(environment.end(),
                               {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + snapshot});
            ChildRun child;
            child.input = c.input;
            child.environment = std::move(environment);
            return run_child(program, child);
        };
        const ChildResult linux_run =
            run(MANDELVIEW_BINARY, folder + "/linux.png", {"PATH=/usr/bin:/bin"});
        const ChildResult windows_run =
            run(MANDELVIEW_WINE_BINARY, folder + "/windows.png", wine_environment(prefix, {}));
        EXPECT_EQ(windows_run.out, linux_run.out);
        EXPECT_EQ(windows_run.err, linux_run.err);
        EXPECT_EQ(windows_run.exit_status, linux_run.exit_status);
        const auto linux_picture = read_indexed_png(folder + "/linux.png");
        const auto windows_picture = read_indexed_png(folder + "/windows.png");
        ASSERT_EQ(linux_picture.has_value(), c.picture);
        ASSERT_EQ(windows_picture.has_value(), c.picture);
        if (linux_picture) {
            EXPECT_EQ(windows_picture->width, linux_picture->width);
            EXPECT_EQ(windows_picture->height, linux_picture->height);
            EXPECT_EQ(windows_picture->bit_depth, linux_picture->bit_depth);
            EXPECT_EQ(windows_picture->colour_type, linux_picture->colour_type);
            EXPECT_TRUE(windows_picture->indices == linux_picture->indices);
            EXPECT_TRUE(windows_picture->palette == linux_picture->palette);
        }
    }
}

class WindowsWindowOnX : public WindowsOnPty {
  protected:
    static void SetUpTestSuite() {
        if (windows_program_given()) {
            server = start_xvfb("1280x1024x24");
        }
    }
    static void TearDownTestSuite() { stop_xvfb(server); }

    void SetUp() override {
        WindowsOnPty::SetUp();
        if (!IsSkipped() && server.display.empty()) {
            GTEST_SKIP() << "no X server to open the window on: " << server.failure;
        }
    }

    void TearDown() override {
        WindowsOnPty::TearDown();
        if (!server.display.empty()) {
            run_on_display(server, "xdotool keyup ctrl c space");
        }
    }

    // The example in the window, the one this session's program shows: the
    // program's window is looked for anew for each session, by the process
    // that owns it (_NET_WM_PID, which wine sets to the process the session
    // started), so that a window a program before it left, or one of wine's
    // own, is never taken for it.
    void start_example(std::vector<std::string> settings = {}) {
        settings.push_back("DISPLAY=" + server.display);
        ASSERT_NO_FATAL_FAILURE(start(settings));
        ASSERT_TRUE(type_keys(session, "-2 1.5 -1.25 1.25\r"));
        window = find_window(60);
        drain_output(session);
        ASSERT_FALSE(window.empty())
            << "no window named mandelview of process " << session.pid
            << " appeared: " << run_on_display(server, "xwininfo -root -tree") << session.output;
    }

    // The visible window named mandelview of the session's process, waited
    // for up to seconds; empty where there is none. Only a window's own id is
    // taken: never the root, PointerRoot (1) or None (0), which xdotool names
    // when it falls back on the focus.
    std::string find_window(int seconds) const {
        const std::string found = run_on_display(
            server, "timeout " + std::to_string(seconds) +
                        " xdotool search --sync --all --onlyvisible --pid " +
                        std::to_string(session.pid) + " --name '^mandelview$' 2>/dev/null");
        std::string first = found.substr(0, found.find('\n'));
        const bool a_number = !first.empty() && std::ranges::all_of(first, [](char c) {
            return c >= '0' && c <= '9';
        });
        if (!a_number || std::stoul(first) <= 1) {
            return {};
        }
        return first;
    }

    // Waits until the window shows the whole example, 4:3 in the middle of
    // it with black around, every one of its pixels in its palette colour.
    std::optional<RgbImage> wait_for_example(std::string& difference) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        do {
            if (auto image = parse_xwd(run_on_display(server, "xwd -silent -id " + window))) {
                const PixelRect area = letterbox(image->width, image->height);
                difference = first_difference(*image, area, example_picture());
                if (difference.empty() && all_black_outside(*image, area)) {
                    return image;
                }
            } else {
                difference = "no picture of the window could be taken";
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    // On a busy machine the window xdotool was given may be gone by the time
    // it sends the keys (wine can replace the X window of a Win32 one): the
    // session's window is then looked for again. Keys go to a window found,
    // never to whatever has the focus.
    void press(const std::string& keys) {
        int status = -1;
        std::string said;
        for (int attempt = 0; attempt < 3 && status != 0; ++attempt) {
            if (attempt > 0 || window.empty()) {
                window = find_window(10);
            }
            if (window.empty()) {
                said = "the window of process " + std::to_string(session.pid) + " is gone";
                continue;
            }
            said = run_on_display(server, "xdotool key --window " + window + " " + keys + " 2>&1",
                                  &status);
        }
        EXPECT_EQ(status, 0) << keys << ": " << said;
    }

    // Whether the session's program still shows a window named mandelview.
    bool window_exists() const {
        int status = -1;
        run_on_display(server,
                       "xdotool search --all --pid " + std::to_string(session.pid) +
                           " --name '^mandelview$' >/dev/null 2>&1",
                       &status);
        return status == 0;
    }

    static XvfbServer server;
    std::string window;
};

XvfbServer WindowsWindowOnX::server;

TEST_F(WindowsWindowOnX, TheWindowShowsTheExampleExactlyAndAKeyEndsTheWait) {
    ASSERT_NO_FATAL_FAILURE(start_example({"MANDELVIEW_DISPLAY=window"}));
    std::string difference;
    const auto image = wait_for_example(difference);
    ASSERT_TRUE(image.has_value()) << difference;
    // 4 x 320 x 240, the largest multiple the desktop has room for.
    EXPECT_EQ(image->width, 1280);
    EXPECT_EQ(image->height, 960);
    // Lone modifiers and Alt+Enter (full screen and back) are no key.
    press("shift ctrl alt alt+Return alt+Return");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(wait_for_exit(session, 0ms), -1) << "the program still waits";
    press("space");
    const int status = wait_for_exit(session, 60s);
    ASSERT_NE(status, -1) << session.output;
    EXPECT_EQ(exit_status_of(status), 0) << session.output;
    // The console was cleared as the window closed: the echo stands at its top.
    EXPECT_TRUE(after_last_home(session.output).starts_with("\x1b[?25l" + example_echo) ||
                after_last_home(session.output).starts_with(example_echo))
        << session.output;
    EXPECT_FALSE(window_exists());
    expect_console_settings_back();
}

TEST_F(WindowsWindowOnX, TheWindowIsTheDefaultWhereTheProgramHasTheConsoleToItself) {
    // Under wine on a terminal, as when started from the desktop, no other
    // process shares the program's console.
    ASSERT_NO_FATAL_FAILURE(start_example());
    std::string difference;
    ASSERT_TRUE(wait_for_example(difference).has_value()) << difference;
    press("Return");
    const int status = wait_for_exit(session, 60s);
    ASSERT_NE(status, -1) << session.output;
    EXPECT_EQ(exit_status_of(status), 0) << session.output;
}

TEST_F(WindowsWindowOnX, CtrlCOnTheConsoleOrInTheWindowDuringTheWaitEndsTheProgram) {
    for (const bool in_window : {false, true}) {
        SCOPED_TRACE(in_window ? "in the window" : "on the console");
        const std::string snapshot = make_temporary_folder() + "/shot.png";
        ASSERT_NO_FATAL_FAILURE(
            start_example({"MANDELVIEW_DISPLAY=window", "MANDELVIEW_SNAPSHOT=" + snapshot}));
        std::string difference;
        // The whole picture is shown: the drawing is over, the key wait on.
        ASSERT_TRUE(wait_for_example(difference).has_value()) << difference;
        if (in_window) {
            press("ctrl+c");
        } else {
            ASSERT_TRUE(type_keys(session, "\x03"));
        }
        const int status = wait_for_exit(session, 60s);
        ASSERT_NE(status, -1) << session.output;
        EXPECT_EQ(exit_status_of(status), 130) << session.output;
        EXPECT_EQ(session.output.find(" Input values:"), std::string::npos);
        EXPECT_FALSE(window_exists());
        expect_console_settings_back();
        // The picture was saved on the way out.
        const auto image = read_indexed_png(snapshot);
        ASSERT_TRUE(image.has_value());
        EXPECT_TRUE(std::equal(image->indices.begin(), image->indices.end(),
                               example_picture().pixels.begin(), example_picture().pixels.end()));
        finish(session);
        window.clear();
    }
}

} // namespace
