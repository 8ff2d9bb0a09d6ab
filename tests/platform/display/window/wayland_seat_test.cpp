// The look for a seat on the Wayland compositor the environment names.
#include "platform/display/window/wayland_seat.h"
#include "platform/process/system.h"
#include "support/child_process.h"
#include "support/weston_server.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for the time of a test, and puts back what was.
struct Setting {
    std::string name;
    std::optional<std::string> before;

    Setting(std::string variable, const std::optional<std::string>& value)
        : name(std::move(variable)) {
        if (const char* old = std::getenv(name.c_str())) {
            before = old;
        }
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    ~Setting() {
        if (before) {
            setenv(name.c_str(), before->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

TEST(WaylandSeat, TellsACompositorWithASeatFromOneWithoutAndFromNone) {
    struct Case {
        const char* name;
        bool weston;
        bool seat;
        WaylandSeat expected;
    };
    const Case cases[] = {
        {"Weston with a seat", true, true, WaylandSeat::present},
        {"Weston without one", true, false, WaylandSeat::absent},
        {"no compositor at the socket", false, false, WaylandSeat::no_compositor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WestonServer server;
        std::string socket = make_temporary_folder() + "/wayland-nobody";
        if (c.weston) {
            WestonOptions options;
            options.seat = c.seat;
            server = start_weston(options);
            if (server.failure == "weston is not installed") {
                GTEST_SKIP() << server.failure;
            }
            ASSERT_EQ(server.failure, "");
            socket = server.socket;
        }
        const Setting display("WAYLAND_DISPLAY", socket);
        const Setting handed_over("WAYLAND_SOCKET", std::nullopt);
        EXPECT_EQ(wayland_seat(process_environment()), c.expected);
        stop_weston(server);
    }
}

// WAYLAND_SOCKET hands over a connection that only its first user may take:
// the look leaves it to SDL.
TEST(WaylandSeat, LeavesAHandedOverConnectionAlone) {
    const Setting handed_over("WAYLAND_SOCKET", "3");
    EXPECT_EQ(wayland_seat(process_environment()), WaylandSeat::unknown);
}

} // namespace
