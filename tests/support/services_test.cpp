// The services the tests start leave nothing behind. Stopped by their test,
// given up by their owner or left running by a test that was killed, they
// end: a private X server never had a socket or lock file in the file system;
// a Wayland compositor removes its socket, and its runtime folder goes with its
// owner (or, for a killed test, with the next test program: see
// temporary_folder.h).
#include "support/child_process.h"
#include "support/weston_server.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

enum class End { stopped, given_up, test_killed };

struct Ending {
    const char* name;
    End end;
};

constexpr Ending endings[] = {
    {"stopped by its test", End::stopped},
    {"its owner gone", End::given_up},
    {"its test killed", End::test_killed},
};

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Whether a client reaches the server at its abstract socket, where Xlib looks first.
bool answers(const std::string& display) {
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const socklen_t length = static_cast<socklen_t>(sizeof(sa_family_t) + 1 + name.size());
    const bool connected = connect(client, reinterpret_cast<sockaddr*>(&address), length) == 0;
    close(client);
    return connected;
}

// The files an X server on display N would make, as they stood before the
// server started: a stale socket or lock file left by some other server on
// the machine is not this server's doing, and Xvfb on an abstract socket
// alone may well take a number whose files exist. An inode of 0 is a file
// that is absent.
ino_t inode_of(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::vector<std::pair<std::string, ino_t>> x_files_now() {
    std::vector<std::pair<std::string, ino_t>> files;
    for (int n = 0; n < 1000; ++n) {
        for (const std::string& path :
             {"/tmp/.X11-unix/X" + std::to_string(n), "/tmp/.X" + std::to_string(n) + "-lock"}) {
            files.emplace_back(path, inode_of(path));
        }
    }
    return files;
}

// What the server must not have made in the file system: its display's files
// are as they were before it started.
void expect_no_files(const std::vector<std::pair<std::string, ino_t>>& before,
                     const std::string& display) {
    const std::string number = display.substr(1);
    int looked_at = 0;
    for (const auto& [path, inode] : before) {
        if (path == "/tmp/.X11-unix/X" + number || path == "/tmp/.X" + number + "-lock") {
            EXPECT_EQ(inode_of(path), inode) << path;
            ++looked_at;
        }
    }
    EXPECT_EQ(looked_at, 2) << "display " << display << " is past the numbers looked at";
}

TEST(XvfbServer, EndsWithoutATraceStoppedGivenUpOrWhenItsTestIsKilled) {
    for (const Ending& c : endings) {
        SCOPED_TRACE(c.name);
        pid_t pid = -1;
        std::string display;
        const auto before = x_files_now();
        if (c.end == End::test_killed) {
            std::istringstream reported(report_then_kill([](const Report& report) {
                const XvfbServer server = start_xvfb("64x64x24");
                report(std::to_string(server.pid) + " " + server.display);
            }));
            reported >> pid >> display;
            ASSERT_GT(pid, 0) << "the child started no server";
        } else {
            XvfbServer server = start_xvfb("64x64x24");
            ASSERT_FALSE(server.display.empty()) << server.failure;
            pid = server.pid;
            display = server.display;
            EXPECT_TRUE(answers(display));
            expect_no_files(before, display);
            if (c.end == End::stopped) {
                stop_xvfb(server);
            }
        }
        EXPECT_FALSE(still_running(pid, 10s));
        expect_no_files(before, display);
    }
}

TEST(WestonServer, EndsWithoutATraceStoppedGivenUpOrWhenItsTestIsKilled) {
    WestonOptions options;
    options.seat = false;
    for (const Ending& c : endings) {
        SCOPED_TRACE(c.name);
        pid_t pid = -1;
        std::string socket;
        if (c.end == End::test_killed) {
            std::istringstream reported(report_then_kill([&](const Report& report) {
                const WestonServer server = start_weston(options);
                report(std::to_string(server.pid) + " " + server.socket);
            }));
            reported >> pid >> socket;
            ASSERT_GT(pid, 0) << "the child started no compositor";
            EXPECT_FALSE(still_running(pid, 10s));
            EXPECT_FALSE(exists(socket));
            continue;
        }
        std::string folder;
        {
            WestonServer server = start_weston(options);
            if (server.failure == "weston is not installed") {
                GTEST_SKIP() << server.failure;
            }
            ASSERT_EQ(server.failure, "");
            pid = server.pid;
            folder = server.folder;
            if (c.end == End::stopped) {
                stop_weston(server);
                EXPECT_FALSE(exists(folder));
            }
        }
        EXPECT_FALSE(still_running(pid, 10s));
        EXPECT_FALSE(exists(folder));
    }
}

} // namespace
