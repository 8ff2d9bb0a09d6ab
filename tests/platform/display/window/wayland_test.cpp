// The built program's window on Wayland, with no X server anywhere: Weston
// with its headless backend on a private socket, the program given nothing but
// WAYLAND_DISPLAY, and the compositor's own screenshots read back.
#include "platform/display/window/geometry.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/pty_session.h"
#include "support/weston_server.h"
#include "support/window_picture.h"

#include <SDL.h>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string example_input = "-2 1.5 -1.25 1.25\n";
const std::string prompt = " Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25 \r\n";
const std::string example_echo = " Input values:   -2.000000   1.500000  -1.250000   1.250000 \r\n";
const std::string home_and_clear = "\x1b[H\x1b[2J";
constexpr int space_key = 57; // KEY_SPACE in linux/input-event-codes.h

const Screen& example_picture() {
    static const Screen screen = render_offscreen({-2, 1.5, -1.25, 1.25});
    return screen;
}

// What the program wrote on its terminal, as the terminal shows it: each line
// feed gains a carriage return.
std::string on_terminal(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\n') {
            shown += '\r';
        }
        shown += c;
    }
    return shown;
}

struct Picture {
    RgbImage screenshot;
    PixelRect area;
};

// Waits until the compositor shows the whole example in a width x height
// rectangle somewhere on its output.
std::optional<Picture> wait_for_example(const WestonServer& server, int width, int height,
                                        std::string& why) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
        if (auto shot = take_screenshot(server)) {
            if (auto area = find_picture(*shot, width, height, example_picture())) {
                return Picture{std::move(*shot), *area};
            }
            why = "no " + std::to_string(width) + " x " + std::to_string(height) +
                  " picture of the example on the output";
        } else {
            why = "the screenshooter took no picture";
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

TEST(WindowOnWayland, ShowsTheExampleExactlyAndAKeyInTheWindowEndsIt) {
    struct Case {
        const char* name;
        int scale; // the output's real pixels per unit
    };
    const Case cases[] = {{"an output at scale 1", 1}, {"a doubled high-DPI output", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WestonOptions options;
        options.scale = c.scale;
        WestonServer server = start_weston(options);
        if (server.failure == "weston is not installed") {
            GTEST_SKIP() << server.failure;
        }
        ASSERT_EQ(server.failure, "");
        PtySession session = start_on_pty(MANDELVIEW_BINARY, {"WAYLAND_DISPLAY=" + server.socket});
        struct CleanUp {
            PtySession& session;
            WestonServer& server;
            ~CleanUp() {
                finish(session);
                stop_weston(server);
            }
        } clean_up{session, server};
        ASSERT_TRUE(wait_for_output(session, "Enter:", 20s)) << session.output;
        ASSERT_TRUE(type_keys(session, example_input));

        // 4 x 320 x 240 real pixels is the largest multiple the output has room
        // for, whatever the scale.
        const WindowSize units = first_window_size(options.width, options.height, c.scale);
        ASSERT_EQ(units.width * c.scale, 1280);
        std::string why;
        const auto shown =
            wait_for_example(server, units.width * c.scale, units.height * c.scale, why);
        ASSERT_TRUE(shown.has_value()) << why << "\n" << session.output << weston_log(server);
        // The compositor draws no frame around a window: the title bar above
        // the picture is the program's own, through SDL and libdecor.
        ASSERT_GT(shown->area.y, 0) << "the window's top edge is off the output";
        EXPECT_NE(shown->screenshot.at(shown->area.x + shown->area.width / 2, shown->area.y - 1),
                  desktop_colour)
            << "the window has no title bar";

        ASSERT_TRUE(press_key(server, space_key));
        const int status = wait_for_exit(session, 20s);
        ASSERT_TRUE(WIFEXITED(status)) << session.output;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Nothing but the dialogue: no complaint from the libraries on the way.
        EXPECT_EQ(session.output,
                  on_terminal(prompt + example_input) + home_and_clear + on_terminal(example_echo));
        const auto after = take_screenshot(server);
        ASSERT_TRUE(after.has_value());
        EXPECT_FALSE(find_picture(*after, shown->area.width, shown->area.height, example_picture()))
            << "the window is still there";
    }
}

// Weston's headless backend by itself has no input devices, so no seat.
TEST(WindowOnWayland, ACompositorWithoutASeatIsRefusedWithOneLineAndTheRunGoesOn) {
    SDL_version linked{};
    SDL_GetVersion(&linked);
    if (SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) >= SDL_VERSIONNUM(2, 30, 0)) {
        GTEST_SKIP() << "this SDL starts on a compositor without a seat";
    }
    WestonOptions options;
    options.seat = false;
    WestonServer server = start_weston(options);
    if (server.failure == "weston is not installed") {
        GTEST_SKIP() << server.failure;
    }
    ASSERT_EQ(server.failure, "");
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::string reason; // in the line on standard error
    };
    const Case cases[] = {
        {"SDL's own choice of driver", {}, "no seat"},
        {"SDL_VIDEODRIVER=wayland", {"SDL_VIDEODRIVER=wayland"}, "asks for Wayland"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildRun run;
        run.input = example_input;
        run.environment = c.settings;
        run.environment.push_back("WAYLAND_DISPLAY=" + server.socket);
        const ChildResult result = run_child(MANDELVIEW_BINARY, run);
        EXPECT_EQ(result.killed_by, 0) << "the program crashed";
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, prompt + example_echo);
        EXPECT_TRUE(result.err.starts_with("mandelview: cannot open the window: ")) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    stop_weston(server);
}

} // namespace
