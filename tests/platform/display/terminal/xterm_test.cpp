// The sixel picture in a real terminal: xterm as a VT340 under a private X
// server, its window dumped, and every pixel of the picture compared with the
// palette at the picture's scale.
#include "platform/display/terminal/pixel_geometry.h"
#include "platform/display/terminal/sixel.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/pty_session.h"
#include "support/scaled_picture.h"
#include "support/xvfb_server.h"
#include "support/xwd_image.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The terminal's own background, which no palette colour has.
constexpr std::uint32_t xterm_background = 0x336699;

// How xterm shows a sixel colour: the percent as a 16-bit X colour, of which
// a 24-bit screen keeps the upper byte.
std::uint32_t xterm_sixel_rgb(const DacColour& colour) {
    const auto level = [](std::uint8_t v) {
        return static_cast<std::uint32_t>(dac_to_percent(v) * 65535 / 100 >> 8);
    };
    return level(colour.red) << 16 | level(colour.green) << 8 | level(colour.blue);
}

struct XtermRun {
    pid_t pid = -1;
    int input = -1; // the program's standard input, a FIFO
};

// xterm as a VT340 (its own number of colour registers), its text area at the window's
// top-left corner, running the program with the FIFO as standard input and
// standard output on the terminal; it stays open after the program ends.
XtermRun start_xterm(const XvfbServer& server, const std::string& folder, int columns, int rows) {
    XtermRun run;
    const std::string fifo = folder + "/input";
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        return run;
    }
    const std::string geometry = std::to_string(columns) + "x" + std::to_string(rows) + "+0+0";
    const std::string script = "\"$0\" < \"$1\"; echo \"status $?\"; exec sleep 60";
    run.pid = fork();
    if (run.pid == 0) {
        silence_standard_streams();
        setsid();
        const std::string display = "DISPLAY=" + server.display;
        const char* environment[] = {display.c_str(), "PATH=/usr/bin:/bin",
                                     "MANDELVIEW_DISPLAY=terminal",
                                     "MANDELVIEW_TERMINAL_GRAPHICS=sixel", nullptr};
        execle("/usr/bin/xterm", "xterm", "-ti", "vt340", "-b", "0", "-bw", "0", "-geometry",
               geometry.c_str(), "-fa", "DejaVu Sans Mono", "-fs", "10", "-bg", "#336699", "-fg",
               "white", "-e", "/bin/sh", "-c", script.c_str(), MANDELVIEW_BINARY, fifo.c_str(),
               static_cast<char*>(nullptr), environment);
        _exit(127);
    }
    // Read and write, so that the open does not wait for the program.
    run.input = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    return run;
}

void stop_xterm(XtermRun& run) {
    if (run.input >= 0) {
        close(run.input);
    }
    if (run.pid > 0) {
        kill(run.pid, SIGTERM);
        waitpid(run.pid, nullptr, 0);
    }
}

// The size of xterm's window, which is its text area.
std::optional<std::pair<int, int>> window_size(const XvfbServer& server) {
    const std::string tree = run_on_display(server, "xwininfo -root -tree");
    std::smatch match;
    const std::regex xterm_window("\\(\"xterm\" \"XTerm\"\\)\\s+([0-9]+)x([0-9]+)\\+0\\+0");
    if (!std::regex_search(tree, match, xterm_window)) {
        return std::nullopt;
    }
    return std::pair{std::stoi(match[1]), std::stoi(match[2])};
}

std::optional<RgbImage> screenshot(const XvfbServer& server) {
    return parse_xwd(run_on_display(server, "xwd -silent -root"));
}

struct Check {
    int picture_wrong = 0; // pixels of the picture unlike the palette
    int around_wrong = 0;  // pixels of the cleared screen around it not black
};

Check check_picture(const RgbImage& shot, const PixelGeometry& geometry, int columns, int rows,
                    const Screen& screen) {
    Check check;
    const int left = geometry.left * geometry.cell_width;
    const int top = geometry.top * geometry.cell_height;
    check.picture_wrong =
        pixels_differing(shot, left, top, screen, geometry.width, geometry.height, xterm_sixel_rgb);
    // Above the bottom line, the whole screen is black around the picture.
    for (int y = 0; y < (rows - 1) * geometry.cell_height; ++y) {
        for (int x = 0; x < columns * geometry.cell_width; ++x) {
            const bool inside =
                x >= left && x < left + geometry.width && y >= top && y < top + geometry.height;
            check.around_wrong += !inside && shot.at(x, y) != 0;
        }
    }
    return check;
}

TEST(Xterm, TheSixelPictureIsThePaletteAtItsScale) {
    struct Case {
        const char* name;
        int columns, rows;
        int scale;
    };
    const Case cases[] = {{"80 x 24: once", 80, 24, 1}, {"100 x 40: twice", 100, 40, 2}};
    const XvfbServer server = start_xvfb("1024x768x24");
    ASSERT_FALSE(server.display.empty()) << server.failure;
    const Screen example = render_offscreen({-2, 1.5, -1.25, 1.25});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = make_temporary_folder();
        ASSERT_FALSE(folder.empty());
        XtermRun xterm = start_xterm(server, folder, c.columns, c.rows);
        ASSERT_GT(xterm.pid, 0);
        ASSERT_GE(xterm.input, 0);

        // The window is there before it has the size of its text area.
        const auto sized = [&](const std::optional<std::pair<int, int>>& found) {
            return found && found->first >= 4 * c.columns && found->second >= 8 * c.rows &&
                   found->first % c.columns == 0 && found->second % c.rows == 0;
        };
        std::optional<std::pair<int, int>> size;
        for (int tries = 0; tries < 200 && !sized(size); ++tries) {
            std::this_thread::sleep_for(50ms);
            size = window_size(server);
        }
        ASSERT_TRUE(sized(size)) << "no xterm window of its text area's size";
        const TerminalSize terminal{c.columns, c.rows, size->first, size->second};
        const PixelGeometry geometry = fit_pixel_picture(terminal);
        ASSERT_FALSE(geometry.sized_by_cells);
        ASSERT_EQ(geometry.width, 320 * c.scale);

        // The prompt is up once the program reads its input; the numbers may
        // wait in the FIFO meanwhile.
        const std::string input = "-2 1.5 -1.25 1.25\n";
        ASSERT_EQ(write(xterm.input, input.data(), input.size()),
                  static_cast<ssize_t>(input.size()));
        Check check{-1, -1};
        for (int tries = 0; tries < 100; ++tries) {
            std::this_thread::sleep_for(200ms);
            const auto shot = screenshot(server);
            ASSERT_TRUE(shot.has_value());
            check = check_picture(*shot, geometry, c.columns, c.rows, example);
            if (check.picture_wrong == 0 && check.around_wrong == 0) {
                break;
            }
        }
        EXPECT_EQ(check.picture_wrong, 0) << "of " << geometry.width * geometry.height;
        EXPECT_EQ(check.around_wrong, 0);

        // The key: the restore clears the sixel with the screen, in the
        // terminal's own colours, and the echo stands on the first line.
        ASSERT_EQ(write(xterm.input, "k", 1), 1);
        int cleared_wrong = -1;
        for (int tries = 0; tries < 100 && cleared_wrong != 0; ++tries) {
            std::this_thread::sleep_for(200ms);
            const auto shot = screenshot(server);
            ASSERT_TRUE(shot.has_value());
            cleared_wrong = 0;
            // Below the echo, the status line and the cursor after it.
            for (int y = 3 * geometry.cell_height; y < c.rows * geometry.cell_height; ++y) {
                for (int x = 0; x < c.columns * geometry.cell_width; ++x) {
                    cleared_wrong += shot->at(x, y) != xterm_background;
                }
            }
        }
        EXPECT_EQ(cleared_wrong, 0);
        stop_xterm(xterm);
    }
}

// What the program sends a terminal that reads slowly (256 bytes every 5 ms)
// when SIGINT ends it during the sixel drawing at 80 x 24 cells of 10 x 20
// pixels: the drawing and the reset that ends its way out.
std::string cut_short_sixel_run() {
    PtySession session = start_on_pty(
        MANDELVIEW_BINARY, {"PATH=/usr/bin:/bin", "TERM=xterm-256color",
                            "MANDELVIEW_DISPLAY=terminal", "MANDELVIEW_TERMINAL_GRAPHICS=sixel"});
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    size.ws_xpixel = 800;
    size.ws_ypixel = 480;
    ioctl(session.master, TIOCSWINSZ, &size);
    const auto read_slowly = [&](std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            char bytes[256];
            pollfd ready{session.master, POLLIN, 0};
            if (poll(&ready, 1, 0) > 0) {
                const ssize_t got = read(session.master, bytes, sizeof bytes);
                if (got <= 0) {
                    return;
                }
                session.output.append(bytes, static_cast<std::size_t>(got));
            }
            std::this_thread::sleep_for(5ms);
        }
    };
    if (!wait_for_output(session, "Enter:", 10s)) {
        return {};
    }
    type_keys(session, "-2 1.5 -1.25 1.25\n");
    for (int waited = 0; waited < 2000 && session.output.find("\x1bPq") == std::string::npos;
         ++waited) {
        read_slowly(5ms);
    }
    read_slowly(100ms);
    kill(session.pid, SIGINT);
    read_slowly(1s);
    wait_for_exit(session, 5s);
    std::string output = session.output;
    finish(session);
    // Only what came after the prompt's line: the typed line's echo and the
    // picture.
    return output.substr(output.find("\x1b[?2026h"));
}

// The shell's next line after the program: shown in a real terminal even when
// a signal cut the sixel drawing short on a terminal that could not keep up,
// since the way out ends the image's string and every mode it set. Replayed
// into xterm (as a VT340), then a prompt of plain text, as a shell's is, in a
// foreground colour of its own: inside a sixel image left open, the text would
// be taken for sixel data and never shown as text.
TEST(Xterm, TheShellsNextLineAppearsAfterADrawingCutShort) {
    const std::string cut = cut_short_sixel_run();
    ASSERT_NE(cut.find("\x1bPq"), std::string::npos) << "no sixel image was begun";
    XvfbServer server = start_xvfb("1024x768x24");
    ASSERT_FALSE(server.display.empty()) << server.failure;
    const std::string folder = make_temporary_folder();
    const std::string replay = folder + "/output";
    std::ofstream(replay, std::ios::binary) << cut;
    const std::string script = "cat \"$0\"; printf '%s' 'WWWWWWWWWWWWWWWWWWWW$ '; exec sleep 60";
    const pid_t xterm = fork();
    if (xterm == 0) {
        silence_standard_streams();
        setsid();
        const std::string display = "DISPLAY=" + server.display;
        const char* environment[] = {display.c_str(), "PATH=/usr/bin:/bin", nullptr};
        execle("/usr/bin/xterm", "xterm", "-ti", "vt340", "-b", "0", "-bw", "0", "-geometry",
               "80x24+0+0", "-fa", "DejaVu Sans Mono", "-fs", "10", "-bg", "#336699", "-fg",
               "#12ff34", "-e", "/bin/sh", "-c", script.c_str(), replay.c_str(),
               static_cast<char*>(nullptr), environment);
        _exit(127);
    }
    ASSERT_GT(xterm, 0);
    // The text's own colour, which no colour of the palette has.
    constexpr std::uint32_t text_colour = 0x12FF34;
    int text_pixels = 0;
    for (int tries = 0; tries < 50 && text_pixels < 50; ++tries) {
        std::this_thread::sleep_for(100ms);
        if (const auto shot = screenshot(server)) {
            text_pixels =
                static_cast<int>(std::count(shot->pixels.begin(), shot->pixels.end(), text_colour));
        }
    }
    EXPECT_GE(text_pixels, 50) << "the line after the program is not shown";
    kill(xterm, SIGTERM);
    waitpid(xterm, nullptr, 0);
    stop_xvfb(server);
    std::remove(replay.c_str());
    rmdir(folder.c_str());
}

} // namespace
