// mandelview-explore on a terminal of its own, with the window display on a
// private X server: the user types the first bounds, the gestures in the
// window choose the next views, and the companion types their bounds as the
// user would have.
#include "explore/next_view.h"
#include "explore/view.h"
#include "kernel/scan_axis.h"
#include "support/offscreen_render.h"
#include "support/pty_session.h"
#include "support/window_picture.h"
#include "support/xvfb_server.h"
#include "support/xwd_image.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string companion =
    std::string(MANDELVIEW_BINARY).substr(0, std::string(MANDELVIEW_BINARY).rfind('/') + 1) +
    "mandelview-explore";
const std::string prompt_words = "Enter: Min X  Max X  Min Y  Max Y;";
// The window on a 1280 x 1024 desktop: four times 320 x 240, the picture filling it.
constexpr int window_width = 1280;
constexpr int window_height = 960;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::string echo_of(const View& view) {
    char text[128];
    std::snprintf(text, sizeof text, " Input values:  %10.6f %10.6f %10.6f %10.6f ", view.min_x,
                  view.max_x, view.min_y, view.max_y);
    return text;
}

class CompanionOnX : public testing::Test {
  protected:
    static void SetUpTestSuite() { server = start_xvfb("1280x1024x24"); }
    static void TearDownTestSuite() { stop_xvfb(server); }

    void SetUp() override {
        if (server.display.empty()) {
            GTEST_SKIP() << "no X server to open the window on: " << server.failure;
        }
        session = start_on_pty(companion, {"DISPLAY=" + server.display, "TERM=xterm"});
        ASSERT_GT(session.pid, 0);
    }

    void TearDown() override {
        finish(session);
        if (!server.display.empty()) {
            run_on_display(server, "xdotool keyup plus equal minus shift alt Left space ctrl c");
            run_on_display(server, "xdotool mouseup 1");
        }
    }

    // Waits for run number to ask for its bounds; from the second on, for the
    // line the companion typed on the prompt's next line, read as the program
    // reads it.
    std::optional<View> wait_for_run(std::size_t number) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            drain_output(session);
            if (count_of(session.output, prompt_words) >= number) {
                std::size_t at = 0;
                for (std::size_t seen = 0; seen < number; ++seen) {
                    at = session.output.find(prompt_words, at) + prompt_words.size();
                }
                const std::size_t line_start = session.output.find('\n', at);
                const std::size_t line_end = line_start == std::string::npos
                                                 ? std::string::npos
                                                 : session.output.find('\n', line_start + 1);
                if (number == 1 && line_start != std::string::npos) {
                    return View{};
                }
                if (line_end != std::string::npos) {
                    const std::string line =
                        session.output.substr(line_start + 1, line_end - line_start - 1);
                    View view;
                    char* end = nullptr;
                    view.min_x = std::strtod(line.c_str(), &end);
                    view.max_x = std::strtod(end, &end);
                    view.min_y = std::strtod(end, &end);
                    view.max_y = std::strtod(end, &end);
                    EXPECT_EQ(typed_view(view) + "\r", line) << "not typed at 17 digits";
                    return view;
                }
            }
            if (wait_for_exit(session, 0ms) != -1) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "run " << number << " never asked for its bounds:\n" << session.output;
        return std::nullopt;
    }

    // Waits for the run's window to show view's picture exactly.
    void expect_picture(const View& view) {
        window = run_on_display(server, "timeout 20 xdotool search --sync --onlyvisible "
                                        "--name '^mandelview$' | head -n 1");
        while (!window.empty() && window.back() == '\n') {
            window.pop_back();
        }
        ASSERT_FALSE(window.empty()) << "no window named mandelview appeared";
        const Screen expected = render_offscreen({view.min_x, view.max_x, view.min_y, view.max_y});
        std::string difference;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        do {
            if (auto image = parse_xwd(run_on_display(server, "xwd -silent -id " + window))) {
                difference =
                    image->width == window_width && image->height == window_height
                        ? first_difference(*image, {0, 0, window_width, window_height}, expected)
                        : "the window is " + std::to_string(image->width) + " x " +
                              std::to_string(image->height);
                if (difference.empty()) {
                    return;
                }
            } else {
                difference = "no picture of the window could be taken";
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        FAIL() << typed_view(view) << ": " << difference;
    }

    // Runs xdotool's commands on the window (its "%1"), the pointer first
    // moved to a fraction of the window.
    void act(double across, double down, const std::string& commands) {
        const int x = static_cast<int>(across * window_width);
        const int y = static_cast<int>(down * window_height);
        // The window may be gone before xdotool is done with it, and a key it
        // pressed on the server is let go of, so that its auto-repeat does not
        // reach the next run's window.
        run_on_display(server, "xdotool mousemove --window " + window + " " + std::to_string(x) +
                                   " " + std::to_string(y) + " sleep 0.1 " + commands);
        run_on_display(server, "xdotool keyup plus equal minus shift alt Left");
    }

    static XvfbServer server;
    PtySession session;
    std::string window;
};

XvfbServer CompanionOnX::server;

TEST_F(CompanionOnX, ADragZoomsTheNextRunToTheBoundsOfItsRectangle) {
    ASSERT_TRUE(wait_for_run(1));
    ASSERT_TRUE(type_keys(session, "-2 1.5 -1.25 1.25\n"));
    const View example{-2, 1.5, -1.25, 1.25};
    expect_picture(example);
    // 40 % to 60 %: from pixel 128, 80 to 192, 120, a rectangle at 16:10 of
    // columns 128..193 and rows 80..120.
    const int to_x = static_cast<int>(0.6 * window_width);
    const int to_y = static_cast<int>(0.6 * window_height);
    act(0.4, 0.4,
        "mousedown 1 sleep 0.1 mousemove --window " + window + " " + std::to_string(to_x) + " " +
            std::to_string(to_y));
    // While the button is down the rectangle is drawn over the picture, its
    // edges from column 128's left to column 193's right (4 window pixels a
    // column, 4.8 a row), white outside and black inside.
    const PixelRect outline{512, 384, 264, 196};
    const auto drawn = [&](const RgbImage& image) {
        const int middle_row = outline.y + outline.height / 2;
        const int middle_column = outline.x + outline.width / 2;
        return image.at(outline.x, middle_row) == 0xFFFFFF &&
               image.at(outline.x + 1, middle_row) == 0 &&
               image.at(outline.x + outline.width - 1, middle_row) == 0xFFFFFF &&
               image.at(middle_column, outline.y) == 0xFFFFFF &&
               image.at(middle_column, outline.y + outline.height - 1) == 0xFFFFFF &&
               image.at(outline.x - 1, middle_row) != 0xFFFFFF;
    };
    bool rectangle_seen = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         !rectangle_seen && std::chrono::steady_clock::now() < deadline;) {
        const auto image = parse_xwd(run_on_display(server, "xwd -silent -id " + window));
        rectangle_seen = image && image->width == window_width && drawn(*image);
    }
    EXPECT_TRUE(rectangle_seen) << "no rectangle over the picture while dragging";
    run_on_display(server, "xdotool mouseup 1");
    const std::optional<View> zoomed = wait_for_run(2);
    ASSERT_TRUE(zoomed);
    EXPECT_EQ(*zoomed,
              (View{scan_sample(-2, 1.5, 320, 128), scan_sample(-2, 1.5, 320, 194),
                    scan_sample(-1.25, 1.25, 200, 79), scan_sample(-1.25, 1.25, 200, 120)}));
    expect_picture(*zoomed);

    run_on_display(server, "xdotool key --window " + window + " space");
    const int status = wait_for_exit(session, 30s);
    ASSERT_TRUE(WIFEXITED(status)) << session.output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(session.output.find(echo_of(*zoomed)), std::string::npos) << session.output;
    EXPECT_EQ(count_of(session.output, " Input values:"), 2u);
    expect_settings_restored(session);
}

TEST_F(CompanionOnX, ZoomsInAndOutAndBackEachDrawTheViewTheCompanionTyped) {
    ASSERT_TRUE(wait_for_run(1));
    ASSERT_TRUE(type_keys(session, "-2 1.5 -1.25 1.25\n"));
    expect_picture({-2, 1.5, -1.25, 1.25});
    std::vector<View> views{{-2, 1.5, -1.25, 1.25}};
    struct Step {
        double across, down;
        std::string commands;
    };
    const Step steps[] = {
        {0.3, 0.45, "keydown --window %1 plus"}, // in, about the pointer
        {0.5, 0.5, "click 4"},                   // the wheel away: in
        {0.55, 0.4, "click 4"},                  // in again
        {0.5, 0.5, "click 5"},                   // the wheel towards the user: out
        {0.5, 0.5, "keydown --window %1 alt+Left"},
    };
    for (const Step& step : steps) {
        std::string commands = step.commands;
        if (const std::size_t at = commands.find("%1"); at != std::string::npos) {
            commands.replace(at, 2, window);
        }
        act(step.across, step.down, commands);
        const std::optional<View> typed = wait_for_run(views.size() + 1);
        ASSERT_TRUE(typed) << step.commands;
        expect_picture(*typed);
        views.push_back(*typed);
    }
    // Each zoom in a quarter of the area, about the pointer; the zoom out
    // four times it, and Back the view before it.
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_NEAR((views[i].max_x - views[i].min_x) * 2, views[i - 1].max_x - views[i - 1].min_x,
                    1e-12);
        EXPECT_GT(views[i].min_x, views[i - 1].min_x);
        EXPECT_LT(views[i].max_y, views[i - 1].max_y);
    }
    EXPECT_NEAR(views[4].max_x - views[4].min_x, 2 * (views[3].max_x - views[3].min_x), 1e-12);
    EXPECT_EQ(views[5], views[3]);
    // The zoom about the pointer keeps the pixel under it in place.
    EXPECT_EQ(views[1], bounds_of_rectangle(views[0], zoom_rectangle(96, 90, true)));

    run_on_display(server, "xdotool key --window " + window + " space");
    const int status = wait_for_exit(session, 30s);
    ASSERT_TRUE(WIFEXITED(status)) << session.output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(session.output.rfind(echo_of(views[5])), std::string::npos) << session.output;
    EXPECT_EQ(count_of(session.output, " Input values:"), 6u);
    expect_settings_restored(session);
}

TEST_F(CompanionOnX, CtrlCInTheWindowEndsTheSessionAsItEndsTheRun) {
    ASSERT_TRUE(wait_for_run(1));
    ASSERT_TRUE(type_keys(session, "-2 1.5 -1.25 1.25\n"));
    expect_picture({-2, 1.5, -1.25, 1.25});
    run_on_display(server, "xdotool key --window " + window + " ctrl+c");
    const int status = wait_for_exit(session, 30s);
    ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status)) << session.output;
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 130);
    } else {
        EXPECT_EQ(WTERMSIG(status), SIGINT);
    }
    EXPECT_EQ(count_of(session.output, " Input values:"), 0u);
    expect_settings_restored(session);
}

// The program alone, as every plain run has it: the channel unset, the mouse
// and + and - do nothing and the run waits on; set to a descriptor nobody
// opened, a gesture still ends the run as a key does, and the line that
// cannot be written changes nothing else.
class ProgramAloneOnX : public CompanionOnX {
  protected:
    void SetUp() override {
        if (server.display.empty()) {
            GTEST_SKIP() << "no X server to open the window on: " << server.failure;
        }
    }

    void start_program(std::vector<std::string> settings) {
        settings.push_back("DISPLAY=" + server.display);
        session = start_on_pty(MANDELVIEW_BINARY, settings);
        ASSERT_GT(session.pid, 0);
        ASSERT_TRUE(wait_for_run(1));
        ASSERT_TRUE(type_keys(session, "-2 1.5 -1.25 1.25\n"));
        expect_picture({-2, 1.5, -1.25, 1.25});
    }
};

TEST_F(ProgramAloneOnX, WithoutTheChannelTheMouseAndPlusAndMinusDoNothing) {
    start_program({});
    const int to_x = static_cast<int>(0.6 * window_width);
    const int to_y = static_cast<int>(0.6 * window_height);
    act(0.4, 0.4,
        "mousedown 1 sleep 0.1 mousemove --window " + window + " " + std::to_string(to_x) + " " +
            std::to_string(to_y) + " sleep 0.1 mouseup 1 click 4 click 5 click 8");
    // The window has had them all once it answers the server's round trip
    // that xdotool's own last request made; a run they ended would be gone.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(wait_for_exit(session, 0ms), -1) << "the run ended:\n" << session.output;
    // + and - are keys like any other: the first ends the run.
    run_on_display(server, "xdotool key --window " + window + " minus");
    run_on_display(server, "xdotool keyup minus");
    const int status = wait_for_exit(session, 30s);
    ASSERT_TRUE(WIFEXITED(status)) << session.output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(session.output.find(echo_of({-2, 1.5, -1.25, 1.25}) + "\r\r\n"), std::string::npos)
        << session.output;
    EXPECT_EQ(session.output.find("mandelview:"), std::string::npos) << session.output;
}

TEST_F(ProgramAloneOnX, AChannelNobodyOpenedLeavesTheRunAsAKeyWould) {
    start_program({"MANDELVIEW_EXPLORE_FD=9"});
    act(0.5, 0.5, "click 4");
    const int status = wait_for_exit(session, 30s);
    ASSERT_TRUE(WIFEXITED(status)) << session.output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(session.output.find(echo_of({-2, 1.5, -1.25, 1.25}) + "\r\r\n"), std::string::npos)
        << session.output;
    EXPECT_EQ(session.output.find("mandelview:"), std::string::npos) << session.output;
}

} // namespace
