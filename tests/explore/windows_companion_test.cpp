// The Windows edition's companion under wine, from the host: mandelview-explore.exe
// beside the program MANDELVIEW_WINDOWS_PROGRAM names, on a pseudo-terminal
// (wine's console) with the Win32 window on a private X server. The
// companion shares the console with the program and types each view's
// bounds into the console's input.
#include "kernel/scan_axis.h"
#include "platform/display/window/geometry.h"
#include "support/offscreen_render.h"
#include "support/pty_session.h"
#include "support/window_picture.h"
#include "support/wine_prefix.h"
#include "support/xvfb_server.h"
#include "support/xwd_image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Bounds {
    double min_x, max_x, min_y, max_y;
};

std::string echo_of(const Bounds& view) {
    char text[128];
    std::snprintf(text, sizeof text, " Input values:  %10.6f %10.6f %10.6f %10.6f", view.min_x,
                  view.max_x, view.min_y, view.max_y);
    return text;
}

class WindowsCompanionOnX : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (windows_program_given()) {
            server = start_xvfb("1280x1024x24");
        }
    }
    static void TearDownTestSuite() { stop_xvfb(server); }

    void SetUp() override {
        if (!windows_program_given()) {
            GTEST_SKIP() << "MANDELVIEW_WINDOWS_PROGRAM names no Windows program";
        }
        if (server.display.empty()) {
            GTEST_SKIP() << "no X server to open the window on: " << server.failure;
        }
    }

    void TearDown() override {
        finish(session);
        prefix.reset();
        if (!server.display.empty()) {
            run_on_display(server, "xdotool keyup plus equal minus shift alt Left space");
            run_on_display(server, "xdotool mouseup 1");
        }
    }

    // The window of the run now up, once it shows view's picture exactly.
    void expect_picture(const Bounds& view) {
        const Screen expected = render_offscreen({view.min_x, view.max_x, view.min_y, view.max_y});
        std::string difference = "no window named mandelview";
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        do {
            std::string found = run_on_display(
                server, "xdotool search --onlyvisible --name '^mandelview$' 2>/dev/null");
            window = found.substr(0, found.find('\n'));
            if (!window.empty()) {
                if (auto image = parse_xwd(run_on_display(server, "xwd -silent -id " + window))) {
                    const PixelRect area = letterbox(image->width, image->height);
                    difference = first_difference(*image, area, expected);
                    if (difference.empty()) {
                        width = image->width;
                        height = image->height;
                        return;
                    }
                }
            }
            drain_output(session);
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        FAIL() << difference << "\n" << session.output;
    }

    static XvfbServer server;
    std::optional<PrivateWinePrefix> prefix;
    PtySession session;
    std::string window;
    int width = 0;
    int height = 0;
};

XvfbServer WindowsCompanionOnX::server;

TEST_F(WindowsCompanionOnX, ADragAndTheWheelInTheWin32WindowZoomRunAfterRun) {
    prefix.emplace();
    session = start_on_pty(
        MANDELVIEW_EXPLORE_WINE_BINARY,
        wine_environment(*prefix, {"DISPLAY=" + server.display, "MANDELVIEW_DISPLAY=window"}));
    ASSERT_TRUE(wait_for_output(session, "Enter:", 120s)) << session.output;
    ASSERT_TRUE(wait_for_single_key_mode(session, 20s));
    ASSERT_TRUE(type_keys(session, "-2 1.5 -1.25 1.25\r"));
    const Bounds example{-2, 1.5, -1.25, 1.25};
    ASSERT_NO_FATAL_FAILURE(expect_picture(example));
    ASSERT_EQ(width, 1280);
    ASSERT_EQ(height, 960);

    // 40 % to 60 % of the window: pixels 128, 80 to 192, 120, the rectangle
    // of columns 128..193 and rows 80..120.
    run_on_display(server, "xdotool mousemove --window " + window +
                               " 512 384 sleep 0.2 mousedown 1 sleep 0.2 mousemove --window " +
                               window + " 768 576 sleep 0.3 mouseup 1");
    const Bounds zoomed{scan_sample(-2, 1.5, 320, 128), scan_sample(-2, 1.5, 320, 194),
                        scan_sample(-1.25, 1.25, 200, 79), scan_sample(-1.25, 1.25, 200, 120)};
    ASSERT_NO_FATAL_FAILURE(expect_picture(zoomed));

    // The wheel away from the user over the middle, pixel 160, 100: half
    // the picture about it, columns 80..239 and rows 50..149.
    run_on_display(server, "xdotool mousemove --window " + window + " 640 480 sleep 0.2 click 4");
    const auto coordinate = [](double min, double max, double divisor, int index) {
        return scan_sample(min, max, divisor, index);
    };
    const Bounds closer{coordinate(zoomed.min_x, zoomed.max_x, 320, 80),
                        coordinate(zoomed.min_x, zoomed.max_x, 320, 240),
                        coordinate(zoomed.min_y, zoomed.max_y, 200, 50),
                        coordinate(zoomed.min_y, zoomed.max_y, 200, 150)};
    ASSERT_NO_FATAL_FAILURE(expect_picture(closer));

    // Wine may not yet take keys for a window just mapped (it activates it
    // a moment later), and may map the run's window anew meanwhile: the
    // window is looked up again for each try, and the key goes again until
    // the run has ended.
    int status = -1;
    for (int attempt = 0; attempt < 15 && status == -1; ++attempt) {
        const std::string found = run_on_display(
            server, "xdotool search --onlyvisible --name '^mandelview$' 2>/dev/null");
        for (std::size_t at = 0; at < found.size();) {
            const std::size_t end = std::min(found.find('\n', at), found.size());
            const std::string shown = found.substr(at, end - at);
            if (!shown.empty()) {
                run_on_display(server,
                               "xdotool windowfocus --sync " + shown + " key space 2>/dev/null");
            }
            at = end + 1;
        }
        status = wait_for_exit(session, 2s);
    }
    ASSERT_NE(status, -1) << session.output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(session.output.find(echo_of(closer)), std::string::npos) << session.output;
}

} // namespace
