// The terminal display as a user sees it: the program runs on a pseudo-terminal
// under a stand-in for the shell, and libvterm shows what it drew.
#include "platform/display/terminal/cell_geometry.h"
#include "platform/display/terminal/colours.h"
#include "platform/display/terminal/pixel_geometry.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/pixel_terminal.h"
#include "support/png_reader.h"
#include "support/scaled_picture.h"
#include "support/shown_cells.h"
#include "support/terminal_left_whole.h"
#include "support/terminal_session.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::string_view example_input = "-2 1.5 -1.25 1.25\n";

const Screen& example_picture() {
    static const Screen screen = render_offscreen({-2, 1.5, -1.25, 1.25});
    return screen;
}

std::vector<std::string> environment_with(std::vector<std::string> entries) {
    entries.insert(entries.begin(), "PATH=/usr/bin:/bin");
    return entries;
}

bool single_key_mode(const TerminalSession& session) {
    const termios now = terminal_settings(session);
    return (now.c_lflag & (ICANON | ECHO)) == 0 && (now.c_lflag & ISIG) != 0;
}

void expect_settings_as_found(const TerminalSession& session) {
    const termios now = terminal_settings(session);
    EXPECT_EQ(now.c_lflag, session.original.c_lflag);
    EXPECT_EQ(now.c_iflag, session.original.c_iflag);
    EXPECT_EQ(now.c_oflag, session.original.c_oflag);
    EXPECT_EQ(std::memcmp(now.c_cc, session.original.c_cc, sizeof now.c_cc), 0);
}

constexpr std::chrono::milliseconds quiet_before_waiting{100};

// Pumps until the program waits for a key with the whole example on the
// terminal at size; false if that never happens.
// The program also sleeps while the drawing waits for the terminal to take
// its output, so it counts as waiting for a key once, besides, nothing more
// has come for a while: on a busy machine the cursor's move under the picture
// can follow the last cells by some milliseconds.
bool example_shown_and_waiting(TerminalSession& session, TerminalSize size, bool truecolor) {
    std::size_t seen = session.output.size();
    auto quiet_since = std::chrono::steady_clock::now();
    return pump_until(session, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (session.output.size() != seen) {
            seen = session.output.size();
            quiet_since = now;
        }
        return program_state(session) == 'S' && now - quiet_since >= quiet_before_waiting &&
               cells_differing(session, example_picture(), size, truecolor) == 0;
    });
}

// Starts the program on a terminal of size, with env besides the test's own.
bool start_session_at(TerminalSession& session, TerminalSize size, std::vector<std::string> env) {
    TerminalSessionSettings settings;
    settings.columns = size.columns;
    settings.rows = size.rows;
    settings.pixel_width = size.pixel_width;
    settings.pixel_height = size.pixel_height;
    settings.environment = environment_with(std::move(env));
    return start_session(session, settings);
}

// Starts the program at size, types the example and waits until the whole
// picture is on the terminal and the program waits for a key.
bool start_example(TerminalSession& session, TerminalSize size, std::vector<std::string> env,
                   bool truecolor) {
    if (!start_session_at(session, size, std::move(env))) {
        return false;
    }
    type_keys(session, example_input);
    return example_shown_and_waiting(session, size, truecolor);
}

std::size_t picture_bytes(const TerminalSession& session) {
    const std::size_t start = session.output.find("\x1b[?2026h");
    return start == std::string::npos ? 0 : session.output.size() - start;
}

bool ended_with_status(TerminalSession& session, int status) {
    pump_until(session, [&] { return session.ended; });
    return session.ended && WIFEXITED(session.wait_status) &&
           WEXITSTATUS(session.wait_status) == status;
}

// The screen a snapshot holds, in the default palette; nullopt without one.
std::optional<Screen> snapshot_screen(const std::string& path) {
    const auto image = read_indexed_png(path);
    Screen screen;
    if (!image || image->indices.size() != screen.pixels.size()) {
        return std::nullopt;
    }
    screen.dac = vga_default_palette();
    std::copy(image->indices.begin(), image->indices.end(), screen.pixels.begin());
    return screen;
}

// Whether the overflow's report stands on one of the terminal's 24 lines.
bool overflow_report_shown(const TerminalSession& session) {
    for (int row = 0; row < 24; ++row) {
        if (shown_text(session, row) == "run-time error M6104: MATH") {
            return true;
        }
    }
    return false;
}

TEST(TerminalDisplay, ExamplePictureAt80x24In256Colours) {
    TerminalSession session;
    ASSERT_TRUE(start_example(session, {80, 24}, {"TERM=xterm-256color"}, false))
        << cells_differing(session, example_picture(), {80, 24}, false) << " cells differ";
    EXPECT_FALSE(session.cursor_visible);
    EXPECT_TRUE(single_key_mode(session));
    // The colours are xterm numbers, not 24-bit values.
    EXPECT_EQ(session.output.find("38;2;"), std::string::npos);
    const std::size_t picture = picture_bytes(session);

    // Waiting sends nothing more: no cell goes out twice.
    const std::size_t before = session.output.size();
    pump(session, 300);
    EXPECT_EQ(session.output.size(), before);

    type_keys(session, "k");
    ASSERT_TRUE(ended_with_status(session, 0));
    EXPECT_TRUE(session.cursor_visible);
    EXPECT_TRUE(pen_has_default_colours(session));
    EXPECT_EQ(shown_text(session, 0),
              " Input values:   -2.000000   1.500000  -1.250000   1.250000 ");
    for (int row = 1; row < 24; ++row) {
        EXPECT_EQ(shown_text(session, row), "") << "row " << row;
        EXPECT_EQ(as_terminal_colour(shown_cell(session, 40, row).background), unknown_colour)
            << "row " << row << " is back in the terminal's own colours";
    }
    expect_settings_as_found(session);
    EXPECT_EQ(unread_input(session), "k");

    // The terminal echoed the typed line itself ("\n" as "\r\n").
    const std::size_t sent = session.output.size() - (example_input.size() + 1);
    std::printf("80 x 24, 256 colours: picture %zu bytes, whole run %zu bytes\n", picture, sent);
    RecordProperty("picture_bytes", static_cast<int>(picture));
    RecordProperty("run_bytes", static_cast<int>(sent));
    EXPECT_LT(picture, 15u * 1024);
}

TEST(TerminalDisplay, ExamplePictureAt320x121In24BitColour) {
    TerminalSession session;
    const TerminalSize size{320, 121};
    ASSERT_TRUE(start_example(session, size, {"TERM=xterm-256color", "COLORTERM=truecolor"}, true))
        << cells_differing(session, example_picture(), size, true) << " cells differ";
    EXPECT_FALSE(session.cursor_visible);
    EXPECT_EQ(session.output.find("38;5;"), std::string::npos);
    const std::size_t picture = picture_bytes(session);
    type_keys(session, "k");
    ASSERT_TRUE(ended_with_status(session, 0));
    EXPECT_TRUE(session.cursor_visible);
    const std::size_t sent = session.output.size() - (example_input.size() + 1);
    std::printf("320 x 121, 24-bit colour: picture %zu bytes, whole run %zu bytes\n", picture,
                sent);
    RecordProperty("picture_bytes", static_cast<int>(picture));
    RecordProperty("run_bytes", static_cast<int>(sent));
    EXPECT_LT(picture, 160u * 1024);
}

TEST(TerminalDisplay, CellShapeFromThePixelSize) {
    // 10 x 25 pixel cells: the picture is 77 columns wide instead of 61.
    TerminalSession session;
    const TerminalSize size{80, 24, 800, 600};
    ASSERT_EQ(fit_cell_picture(size).columns, 77);
    ASSERT_TRUE(start_example(session, size, {"TERM=xterm-256color"}, false))
        << cells_differing(session, example_picture(), size, false) << " cells differ";
}

TEST(TerminalDisplay, ThePictureStaysOnTheTerminalWhenOutputGoesToAFile) {
    const std::string folder = make_temporary_folder();
    TerminalSessionSettings settings;
    settings.stdout_path = folder + "/log.txt";
    settings.environment = environment_with({"TERM=xterm-256color"});
    TerminalSession session;
    ASSERT_TRUE(start_session(session, settings));
    type_keys(session, example_input);
    ASSERT_TRUE(example_shown_and_waiting(session, {80, 24}, false));
    type_keys(session, "k");
    ASSERT_TRUE(ended_with_status(session, 0));
    EXPECT_EQ(read_file(settings.stdout_path),
              " Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25 \r\n"
              " Input values:   -2.000000   1.500000  -1.250000   1.250000 \r\n");
    EXPECT_EQ(shown_text(session, 0), "");
}

TEST(TerminalDisplay, AResizeDuringTheWaitRedrawsAtTheNewSize) {
    TerminalSession session;
    ASSERT_TRUE(start_example(session, {80, 24}, {"TERM=xterm-256color"}, false));
    for (const TerminalSize size : {TerminalSize{100, 30}, TerminalSize{60, 20}}) {
        resize_terminal(session, size.columns, size.rows);
        EXPECT_TRUE(pump_until(
            session, [&] { return cells_differing(session, example_picture(), size, false) == 0; }))
            << size.columns << " x " << size.rows << ": "
            << cells_differing(session, example_picture(), size, false) << " cells differ";
        EXPECT_FALSE(session.cursor_visible);
    }
    type_keys(session, "k");
    ASSERT_TRUE(ended_with_status(session, 0));
    EXPECT_EQ(shown_text(session, 0),
              " Input values:   -2.000000   1.500000  -1.250000   1.250000 ");
}

TEST(TerminalDisplay, AStopAndAResizeDuringTheDrawingEndWithTheWholePictureAtTheNewSize) {
    TerminalSessionSettings settings;
    settings.environment = environment_with({"TERM=xterm-256color"});
    TerminalSession session;
    ASSERT_TRUE(start_session(session, settings));
    type_keys(session, example_input);
    // The switch clears the screen; the drawing takes some tens of milliseconds.
    ASSERT_TRUE(pump_until(
        session, [&] { return session.output.find("\x1b[?2026h") != std::string::npos; }));
    kill(session.program, SIGSTOP);
    ASSERT_TRUE(pump_until(session, [&] { return program_state(session) == 'T'; }));
    pump(session, 20);
    const int missing = cells_differing(session, example_picture(), {80, 24}, false);
    resize_terminal(session, 100, 30);
    kill(session.program, SIGCONT);
    EXPECT_TRUE(example_shown_and_waiting(session, {100, 30}, false))
        << cells_differing(session, example_picture(), {100, 30}, false) << " cells differ";
    std::printf("stopped with %d of 1920 cells still to draw\n", missing);
    type_keys(session, "k");
    EXPECT_TRUE(ended_with_status(session, 0));
}

TEST(TerminalDisplay, ATrapLeavesThePictureDrawnSoFarAndTheTerminalSane) {
    const std::string snapshot = make_temporary_folder() + "/shot.png";
    TerminalSessionSettings settings;
    settings.environment =
        environment_with({"TERM=xterm-256color", "MANDELVIEW_SNAPSHOT=" + snapshot});
    TerminalSession session;
    ASSERT_TRUE(start_session(session, settings));
    // Columns 0 to 85 are drawn; column 86 lies beyond 1.34e154 and overflows.
    type_keys(session, "-2 5e154 -1.25 1.25\n");
    ASSERT_TRUE(ended_with_status(session, 132));
    const std::optional<Screen> drawn = snapshot_screen(snapshot);
    ASSERT_TRUE(drawn.has_value());
    ASSERT_NE(drawn->at(85, 100), 0);
    ASSERT_EQ(drawn->at(86, 100), 0);
    // The report went to the line under the picture and scrolled it up.
    EXPECT_EQ(cells_differing(session, *drawn, {80, 24}, false, session.scrolled_lines), 0)
        << session.scrolled_lines << " lines scrolled";
    EXPECT_TRUE(overflow_report_shown(session)) << [&] {
        std::string rows;
        for (int row = 0; row < 24; ++row) {
            rows += shown_text(session, row) + "|\n";
        }
        return rows;
    }();
    EXPECT_TRUE(session.cursor_visible);
    EXPECT_TRUE(pen_has_default_colours(session));
    expect_settings_as_found(session);
}

TEST(TerminalDisplay, ExitSignalsLeaveThePictureAndPutTheTerminalBack) {
    struct Case {
        const char* name;
        int sig;
        bool by_key;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, false}, {"SIGINT from the interrupt key", SIGINT, true},
        {"SIGHUP", SIGHUP, false},   {"SIGQUIT", SIGQUIT, false},
        {"SIGUSR1", SIGUSR1, false}, {"SIGALRM", SIGALRM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSession session;
        ASSERT_TRUE(start_example(session, {80, 24}, {"TERM=xterm-256color"}, false));
        if (c.by_key) {
            type_keys(session, std::string(1, static_cast<char>(session.original.c_cc[VINTR])));
        } else {
            kill(session.program, c.sig);
        }
        pump_until(session, [&] { return session.ended; });
        ASSERT_TRUE(session.ended);
        ASSERT_TRUE(WIFSIGNALED(session.wait_status));
        EXPECT_EQ(WTERMSIG(session.wait_status), c.sig);
        EXPECT_EQ(cells_differing(session, example_picture(), {80, 24}, false), 0);
        EXPECT_TRUE(session.cursor_visible);
        EXPECT_TRUE(pen_has_default_colours(session));
        expect_settings_as_found(session);
    }
}

// Whether the snapshot lacks pixels that the whole picture of bounds has: the
// drawing was cut short.
bool drawing_was_cut_short(const std::string& snapshot, const ViewBounds& bounds) {
    const auto image = read_indexed_png(snapshot);
    if (!image || image->indices.size() != 64000u) {
        return false;
    }
    const Screen whole = render_offscreen(bounds);
    for (std::size_t i = 0; i < image->indices.size(); ++i) {
        if (image->indices[i] == 0 && whole.pixels[i] != 0) {
            return true;
        }
    }
    return false;
}

TEST(TerminalDisplay, TheOtherWaysOutLeaveTheTerminalSane) {
    // Mostly inside the set, so the drawing takes a while, and with its last
    // columns outside it, so that a picture cut short shows.
    const std::string slow_input = "-0.2 0.3 -0.2 0.2\n";
    const ViewBounds slow_view{-0.2, 0.3, -0.2, 0.2};
    enum class When { ends_by_itself, reading, drawing };
    struct Case {
        const char* name;
        std::string term;
        std::string input;
        When when;
        int sig;     // what ends the run, unless it ends by itself
        bool by_key; // sig sent by typing the terminal's interrupt character
        int status;  // when it ends by itself
    };
    const Case cases[] = {
        {"illegal bounds", "xterm-256color", "1 1 0 1\n", When::ends_by_itself, 0, false, 1},
        {"no 256 colours", "xterm", std::string(example_input), When::ends_by_itself, 0, false, 2},
        {"an invalid operation", "xterm-256color", "-1e400 1 -1 1\n", When::ends_by_itself, 0,
         false, 129},
        {"SIGINT while the numbers are typed", "xterm-256color", "-2 1.5", When::reading, SIGINT,
         true, 0},
        {"SIGINT during the drawing", "xterm-256color", slow_input, When::drawing, SIGINT, true, 0},
        {"SIGTERM during the drawing", "xterm-256color", slow_input, When::drawing, SIGTERM, false,
         0},
        {"SIGHUP during the drawing", "xterm-256color", slow_input, When::drawing, SIGHUP, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A busy machine may let the drawing finish before the test can stop
        // it; then it is tried again.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            const std::string snapshot = make_temporary_folder() + "/shot.png";
            TerminalSessionSettings settings;
            settings.environment =
                environment_with({"TERM=" + c.term, "MANDELVIEW_SNAPSHOT=" + snapshot});
            TerminalSession session;
            ASSERT_TRUE(start_session(session, settings));
            ASSERT_TRUE(pump_until(session, [&] {
                return session.output.find("Enter:") != std::string::npos &&
                       program_state(session) == 'S';
            }));
            type_keys(session, c.input);
            if (c.when == When::drawing) {
                // Held still as soon as the switch shows, the signal waiting
                // until it goes on.
                ASSERT_TRUE(pump_until(session, [&] {
                    return session.output.find("\x1b[?2026h") != std::string::npos;
                }));
                kill(session.program, SIGSTOP);
                ASSERT_TRUE(pump_until(session, [&] { return program_state(session) == 'T'; }));
            } else if (c.when == When::reading) {
                pump(session, 50);
            }
            if (c.by_key) {
                type_keys(session, std::string(1, static_cast<char>(session.original.c_cc[VINTR])));
            } else if (c.sig != 0) {
                kill(session.program, c.sig);
            }
            if (c.when == When::drawing) {
                kill(session.program, SIGCONT);
            }
            ASSERT_TRUE(pump_until(session, [&] { return session.ended; }));
            if (c.sig == 0) {
                ASSERT_TRUE(WIFEXITED(session.wait_status));
                EXPECT_EQ(WEXITSTATUS(session.wait_status), c.status);
            } else {
                ASSERT_TRUE(WIFSIGNALED(session.wait_status));
                EXPECT_EQ(WTERMSIG(session.wait_status), c.sig);
            }
            EXPECT_TRUE(session.cursor_visible);
            EXPECT_TRUE(pen_has_default_colours(session));
            expect_settings_as_found(session);
            if (c.when != When::drawing || drawing_was_cut_short(snapshot, slow_view)) {
                break;
            }
            EXPECT_LT(attempt, 3) << "the drawing was never stopped before its end";
        }
    }
}

// Output that the terminal does not take, whether held by the user with Ctrl+S
// or by the terminal itself, never keeps an exit signal from acting: the
// drawing waits for the terminal, the way out does not.
TEST(TerminalDisplay, OutputHeldNeverHoldsUpAnExitSignal) {
    enum class Hold { ctrl_s, terminal_stops_output };
    struct Case {
        const char* name;
        Hold hold;
        bool during_the_drawing; // else during the wait
    };
    const Case cases[] = {
        {"Ctrl+S during the drawing, then SIGTERM", Hold::ctrl_s, true},
        {"output stopped during the drawing, then SIGTERM", Hold::terminal_stops_output, true},
        {"output stopped during the wait, then SIGTERM", Hold::terminal_stops_output, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSessionSettings settings;
        // A view inside the set on the software path: the drawing takes a
        // while, and every cell of it goes out at its end.
        settings.environment = environment_with({"TERM=xterm-256color", "NO87="});
        TerminalSession session;
        ASSERT_TRUE(start_session(session, settings));
        type_keys(session, "-0.1 0.1 -0.1 0.1\n");
        ASSERT_TRUE(pump_until(
            session, [&] { return session.output.find("\x1b[?2026h") != std::string::npos; }));
        if (!c.during_the_drawing) {
            // Asleep in the key wait for a good while: the drawing is over.
            int asleep_ms = 0;
            ASSERT_TRUE(pump_until(session, [&] {
                asleep_ms = program_state(session) == 'S' ? asleep_ms + 10 : 0;
                return asleep_ms >= 200;
            }));
        }
        if (c.hold == Hold::ctrl_s) {
            type_keys(session, "\x13");
        } else {
            ASSERT_EQ(tcflow(session.slave, TCOOFF), 0);
        }
        kill(session.program, SIGTERM);
        // Well within a second, however busy the machine.
        const bool ended = pump_until(
            session, [&] { return session.ended; }, 3000);
        tcflow(session.slave, TCOON);
        ASSERT_TRUE(ended || pump_until(session, [&] { return session.ended; }))
            << "the program never ended";
        EXPECT_TRUE(ended) << "the program ended only once output went on";
        ASSERT_TRUE(WIFSIGNALED(session.wait_status));
        EXPECT_EQ(WTERMSIG(session.wait_status), SIGTERM);
        expect_settings_as_found(session);
        if (c.hold == Hold::ctrl_s) {
            // Nothing was held: the picture was left as on any way out.
            pump(session, 50);
            EXPECT_TRUE(session.cursor_visible);
            EXPECT_TRUE(pen_has_default_colours(session));
        }
    }
}

TEST(TerminalDisplay, CtrlZPutsTheTerminalBackAndTheContinueDrawsAgain) {
    TerminalSession session;
    ASSERT_TRUE(start_example(session, {80, 24}, {"TERM=xterm-256color"}, false));
    type_keys(session, std::string(1, static_cast<char>(session.original.c_cc[VSUSP])));
    ASSERT_TRUE(pump_until(session, [&] { return program_state(session) == 'T'; }));
    pump(session, 50);
    EXPECT_TRUE(session.cursor_visible);
    EXPECT_TRUE(pen_has_default_colours(session));
    expect_settings_as_found(session);
    EXPECT_EQ(cells_differing(session, example_picture(), {80, 24}, false), 0);

    // The shell would have written over the screen meanwhile.
    vterm_input_write(session.vterm, "\x1b[H\x1b[2Jshell$ fg", 17);
    kill(session.program, SIGCONT);
    EXPECT_TRUE(pump_until(session, [&] {
        return single_key_mode(session) && !session.cursor_visible &&
               cells_differing(session, example_picture(), {80, 24}, false) == 0;
    }));
    type_keys(session, "k");
    ASSERT_TRUE(ended_with_status(session, 0));
    expect_settings_as_found(session);
    EXPECT_EQ(unread_input(session), "k");
}

TEST(TerminalDisplay, CtrlZPutsTheTtySettingsBackWhateverTheDisplay) {
    TerminalSessionSettings settings;
    settings.environment = environment_with({"MANDELVIEW_DISPLAY=offscreen"});
    TerminalSession session;
    ASSERT_TRUE(start_session(session, settings));
    type_keys(session, example_input);
    ASSERT_TRUE(pump_until(session, [&] { return single_key_mode(session); }));
    type_keys(session, std::string(1, static_cast<char>(session.original.c_cc[VSUSP])));
    ASSERT_TRUE(pump_until(session, [&] { return program_state(session) == 'T'; }));
    expect_settings_as_found(session);
    kill(session.program, SIGCONT);
    EXPECT_TRUE(pump_until(session, [&] { return single_key_mode(session); }));
    type_keys(session, "k");
    ASSERT_TRUE(ended_with_status(session, 0));
    expect_settings_as_found(session);
}

TEST(TerminalDisplay, CtrlZIsLeftAloneWhenTheProgramWasStartedWithItIgnored) {
    TerminalSessionSettings settings;
    settings.environment = environment_with({"TERM=xterm-256color"});
    settings.stop_ignored = true;
    TerminalSession session;
    ASSERT_TRUE(start_session(session, settings));
    type_keys(session, example_input);
    ASSERT_TRUE(example_shown_and_waiting(session, {80, 24}, false));
    type_keys(session, std::string(1, static_cast<char>(session.original.c_cc[VSUSP])));
    pump(session, 200);
    // Not stopped; the key wait may be caught running between its polls.
    EXPECT_NE(program_state(session), 'T');
    EXPECT_TRUE(single_key_mode(session));
    EXPECT_FALSE(session.cursor_visible);
    type_keys(session, "k");
    EXPECT_TRUE(ended_with_status(session, 0));
}

TEST(TerminalDisplay, ATerminalWithFewColoursPassesAsAnEga) {
    TerminalSessionSettings settings;
    settings.environment = environment_with({"TERM=xterm"});
    TerminalSession session;
    ASSERT_TRUE(start_session(session, settings));
    type_keys(session, example_input);
    ASSERT_TRUE(ended_with_status(session, 2));
    EXPECT_NE(session.output.find(" Error: Cannot set graphics mode \r"), std::string::npos)
        << session.output;
    // The terminal was asked for its colour register 255 and its attributes,
    // which libvterm answers (a VT100) without the register; nothing else
    // went to it.
    const std::string questions = "\x1b]4;255;?\x1b\\\x1b[c";
    std::string output = session.output;
    const std::size_t asked = output.find(questions);
    ASSERT_NE(asked, std::string::npos) << output;
    output.erase(asked, questions.size());
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << "nothing was drawn";
}

TEST(TerminalDisplay, AskedForByNameAnyTerminalDraws) {
    TerminalSession session;
    ASSERT_TRUE(
        start_example(session, {80, 24}, {"TERM=xterm", "MANDELVIEW_DISPLAY=terminal"}, false))
        << cells_differing(session, example_picture(), {80, 24}, false) << " cells differ";
    type_keys(session, "k");
    EXPECT_TRUE(ended_with_status(session, 0));
}

TEST(TerminalDisplay, WithoutAControllingTerminal) {
    // run_child starts the program in a session of its own, with no terminal.
    ChildRun by_default;
    by_default.input = example_input;
    by_default.environment = environment_with({"TERM=xterm-256color", "COLORTERM=truecolor"});
    const ChildResult nothing = run_child(MANDELVIEW_BINARY, by_default);
    EXPECT_EQ(nothing.exit_status, 2);
    EXPECT_NE(nothing.out.find("Cannot set graphics mode"), std::string::npos);
    EXPECT_EQ(nothing.err, "");

    ChildRun asked_for = by_default;
    asked_for.environment.push_back("MANDELVIEW_DISPLAY=terminal");
    const ChildResult refused = run_child(MANDELVIEW_BINARY, asked_for);
    EXPECT_EQ(refused.exit_status, 0);
    EXPECT_EQ(refused.err.rfind("mandelview: no terminal to draw the picture on: /dev/tty: ", 0),
              0u)
        << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
    EXPECT_NE(refused.out.find(" Input values:   -2.000000"), std::string::npos);
}

// --- Pictures in pixels: the bytes the program sends, read back by a reader of
// the two protocols written apart from it.

enum class Pixels { sixel, kitty };

// What the terminal received so far, read by the pixel reader as it arrives;
// the reader's cells are those of the largest size the test uses.
struct PixelReading {
    PixelTerminal terminal;
    std::size_t read = 0;
};

PixelReading pixel_reading(TerminalSize largest) {
    const bool known = largest.pixel_width > 0 && largest.pixel_height > 0;
    return {make_pixel_terminal(largest.columns, largest.rows,
                                known ? largest.pixel_width / largest.columns : 8,
                                known ? largest.pixel_height / largest.rows : 16),
            0};
}

void read_new_output(PixelReading& reading, const TerminalSession& session) {
    feed_pixel_terminal(reading.terminal, std::string_view(session.output).substr(reading.read));
    reading.read = session.output.size();
}

// Pixels of the picture at size that differ from screen, plus those painted
// outside it.
int pixels_wrong(PixelReading& reading, const TerminalSession& session, const Screen& screen,
                 TerminalSize size, Pixels pixels) {
    read_new_output(reading, session);
    RgbImage view = composed_view(reading.terminal);
    const PixelGeometry geometry = fit_pixel_picture(size);
    const int left = geometry.left * reading.terminal.cell_width;
    const int top = geometry.top * reading.terminal.cell_height;
    const int width =
        geometry.sized_by_cells ? geometry.columns * reading.terminal.cell_width : geometry.width;
    const int height =
        geometry.sized_by_cells ? geometry.rows * reading.terminal.cell_height : geometry.height;
    int outside = 0;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            std::uint32_t& pixel = view.pixels[static_cast<std::size_t>(y) * view.width + x];
            const bool inside = x >= left && x < left + width && y >= top && y < top + height;
            outside += !inside && pixel != unpainted && pixel != cleared_black;
            pixel = pixel == cleared_black ? 0 : pixel;
        }
    }
    return outside +
           pixels_differing(view, left, top, screen, width, height, [&](const DacColour& colour) {
               return pixels == Pixels::sixel ? sixel_rgb(colour) : palette_rgb(colour);
           });
}

// A terminal of each protocol, by the TERM it names.
struct PixelTerminalCase {
    const char* env;
    Pixels pixels;
};
const PixelTerminalCase pixel_terminals[] = {{"TERM=xterm-kitty", Pixels::kitty},
                                             {"TERM=foot", Pixels::sixel}};

struct PixelRun {
    PixelReading reading;
    std::size_t picture_bytes = 0;
    std::chrono::milliseconds enter_to_picture{};
};

// Starts the program at size, types the example and waits until the whole
// picture is read back and the program waits for a key.
bool start_pixel_example(TerminalSession& session, PixelRun& run, TerminalSize size,
                         std::vector<std::string> env, Pixels pixels) {
    if (!start_session_at(session, size, std::move(env))) {
        return false;
    }
    if (!pump_until(session, [&] {
            return session.output.find("Enter:") != std::string::npos &&
                   program_state(session) == 'S';
        })) {
        return false;
    }
    const std::size_t before = session.output.size();
    const auto enter = std::chrono::steady_clock::now();
    type_keys(session, example_input);
    bool complete = false;
    // Shown once complete, with the program asleep and quiet for a while, as
    // for the cells.
    std::size_t seen = session.output.size();
    auto quiet_since = std::chrono::steady_clock::now();
    const bool shown = pump_until(session, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (session.output.size() != seen) {
            seen = session.output.size();
            quiet_since = now;
        }
        if (!complete && pixels_wrong(run.reading, session, example_picture(), size, pixels) == 0) {
            complete = true;
            run.enter_to_picture =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - enter);
        }
        return complete && program_state(session) == 'S' &&
               now - quiet_since >= quiet_before_waiting;
    });
    // The terminal echoed the typed line itself ("\n" as "\r\n").
    run.picture_bytes = session.output.size() - before - (example_input.size() + 1);
    return shown;
}

TEST(TerminalPixels, TheExampleInPixelsAndTheRestoreThatTakesItAway) {
    struct Case {
        const char* name;
        TerminalSize size;
        std::vector<std::string> env;
        Pixels pixels;
        std::size_t most_bytes;
    };
    const Case cases[] = {
        {"kitty at 80 x 24", {80, 24, 800, 480}, {"TERM=xterm-kitty"}, Pixels::kitty, 64 * 1024},
        {"sixel at 80 x 24", {80, 24, 800, 480}, {"TERM=foot"}, Pixels::sixel, 128 * 1024},
        {"kitty at 200 x 60",
         {200, 60, 2000, 1200},
         {"TERM=xterm-kitty"},
         Pixels::kitty,
         1024 * 1024},
        {"sixel at 200 x 60",
         {200, 60, 2000, 1200},
         {"TERM=mlterm"},
         Pixels::sixel,
         2 * 1024 * 1024},
        {"kitty without a pixel size",
         {80, 24, 0, 0},
         {"TERM=xterm-kitty"},
         Pixels::kitty,
         64 * 1024},
        {"sixel asked for on a terminal of 8 colours",
         {80, 24, 800, 480},
         {"TERM=xterm", "MANDELVIEW_TERMINAL_GRAPHICS=sixel"},
         Pixels::sixel,
         128 * 1024},
        {"kitty asked for",
         {80, 24, 800, 480},
         {"TERM=xterm-256color", "MANDELVIEW_TERMINAL_GRAPHICS=kitty"},
         Pixels::kitty,
         64 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSession session;
        PixelRun run{pixel_reading(c.size)};
        ASSERT_TRUE(start_pixel_example(session, run, c.size, c.env, c.pixels))
            << pixels_wrong(run.reading, session, example_picture(), c.size, c.pixels)
            << " pixels wrong";
        EXPECT_EQ(run.reading.terminal.errors, std::vector<std::string>{});
        EXPECT_FALSE(session.cursor_visible);
        EXPECT_TRUE(single_key_mode(session));
        // Neither cells nor the other protocol.
        EXPECT_EQ(session.output.find("\u2580"), std::string::npos);
        EXPECT_EQ(session.output.find(c.pixels == Pixels::kitty ? "\x1bPq" : "\x1b_G"),
                  std::string::npos);
        EXPECT_LT(run.picture_bytes, c.most_bytes);
        std::printf("%s: %zu bytes, picture complete %lld ms after Enter\n", c.name,
                    run.picture_bytes, static_cast<long long>(run.enter_to_picture.count()));
        RecordProperty("picture_bytes", static_cast<int>(run.picture_bytes));

        // Waiting sends nothing more.
        const std::size_t before = session.output.size();
        pump(session, 200);
        EXPECT_EQ(session.output.size(), before);

        type_keys(session, "k");
        ASSERT_TRUE(ended_with_status(session, 0));
        read_new_output(run.reading, session);
        EXPECT_EQ(run.reading.terminal.errors, std::vector<std::string>{});
        EXPECT_TRUE(run.reading.terminal.images.empty()) << "the kitty images are deleted";
        EXPECT_TRUE(std::ranges::all_of(run.reading.terminal.sixels.pixels,
                                        [](std::uint32_t pixel) { return pixel == unpainted; }))
            << "the sixels are cleared with the screen, in the terminal's own colours";
        EXPECT_TRUE(session.cursor_visible);
        EXPECT_TRUE(pen_has_default_colours(session));
        EXPECT_EQ(shown_text(session, 0),
                  " Input values:   -2.000000   1.500000  -1.250000   1.250000 ");
        expect_settings_as_found(session);
        EXPECT_EQ(unread_input(session), "k");
    }
}

TEST(TerminalPixels, CellsWhenTheSettingSaysSoOrInsideAMultiplexer) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        // Kitty says it takes 24-bit colour, which the cells then use.
        {"the setting",
         {"TERM=xterm-kitty", "COLORTERM=truecolor", "MANDELVIEW_TERMINAL_GRAPHICS=cells"}},
        // tmux's own variable, with kitty's leaking in from outside.
        {"TERM_PROGRAM tmux",
         {"TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=tmux", "KITTY_WINDOW_ID=1"}},
        {"TMUX empty", {"TERM=xterm-kitty", "COLORTERM=truecolor", "TMUX="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSession session;
        ASSERT_TRUE(start_example(session, {80, 24, 800, 480}, c.env, true))
            << cells_differing(session, example_picture(), {80, 24, 800, 480}, true)
            << " cells differ";
        EXPECT_EQ(session.output.find("\x1b_G"), std::string::npos);
        type_keys(session, "k");
        EXPECT_TRUE(ended_with_status(session, 0));
    }
}

TEST(TerminalPixels, AResizeDuringTheWaitRedrawsAtTheNewSizeAndLeavesNoOldImage) {
    const TerminalSize sizes[] = {{120, 40, 1200, 800}, {80, 24, 800, 480}, {100, 30, 1000, 600}};
    for (const PixelTerminalCase& c : pixel_terminals) {
        const std::string env = c.env;
        const Pixels pixels = c.pixels;
        SCOPED_TRACE(env);
        TerminalSession session;
        PixelRun run{pixel_reading(sizes[0])};
        ASSERT_TRUE(start_pixel_example(session, run, sizes[0], {env}, pixels));
        for (const TerminalSize& size : {sizes[1], sizes[2]}) {
            resize_terminal(session, size.columns, size.rows, size.pixel_width, size.pixel_height);
            EXPECT_TRUE(pump_until(session,
                                   [&] {
                                       return pixels_wrong(run.reading, session, example_picture(),
                                                           size, pixels) == 0;
                                   }))
                << size.columns << " x " << size.rows << ": "
                << pixels_wrong(run.reading, session, example_picture(), size, pixels)
                << " pixels wrong";
            EXPECT_FALSE(session.cursor_visible);
        }
        EXPECT_EQ(run.reading.terminal.errors, std::vector<std::string>{});
        if (pixels == Pixels::kitty) {
            EXPECT_EQ(run.reading.terminal.images.size(),
                      pixel_strips(fit_pixel_picture(sizes[2])).size());
        }
        type_keys(session, "k");
        ASSERT_TRUE(ended_with_status(session, 0));
        EXPECT_EQ(shown_text(session, 0),
                  " Input values:   -2.000000   1.500000  -1.250000   1.250000 ");
    }
}

TEST(TerminalPixels, CtrlZLeavesThePictureAndTheContinueDrawsItAgain) {
    const TerminalSize size{80, 24, 800, 480};
    TerminalSession session;
    PixelRun run{pixel_reading(size)};
    ASSERT_TRUE(start_pixel_example(session, run, size, {"TERM=xterm-kitty"}, Pixels::kitty));
    const std::map<std::uint32_t, KittyImage> shown = run.reading.terminal.images;
    const std::size_t before_stop = session.output.size();
    type_keys(session, std::string(1, static_cast<char>(session.original.c_cc[VSUSP])));
    // Stopped, with the cursor shown again: the reset has arrived whole.
    ASSERT_TRUE(pump_until(
        session, [&] { return program_state(session) == 'T' && session.cursor_visible; }));
    expect_settings_as_found(session);
    read_new_output(run.reading, session);
    // Where the drawing's writes lately waited for the terminal (a busy
    // machine's reader), the program cannot tell whether the last strips'
    // images arrived whole: it discards what the terminal has not taken, and
    // its reset, after a cut (CAN), deletes them. Then those alone are gone,
    // every other image is still shown as it was, and the continue draws
    // them again. Otherwise the whole picture stays.
    const bool cut = session.output.find('\x18', before_stop) != std::string::npos;
    if (!cut) {
        EXPECT_EQ(pixels_wrong(run.reading, session, example_picture(), size, Pixels::kitty), 0);
    }
    for (const auto& [id, image] : run.reading.terminal.images) {
        ASSERT_TRUE(shown.contains(id)) << "no new image during the stop: " << id;
        EXPECT_TRUE(image.pixels == shown.at(id).pixels) << id;
    }
    RecordProperty("cut_at_stop", cut ? 1 : 0);

    // The shell cleared the screen and deleted every image meanwhile.
    run.reading = pixel_reading(size);
    run.reading.read = session.output.size();
    vterm_input_write(session.vterm, "\x1b[H\x1b[2Jshell$ fg", 17);
    kill(session.program, SIGCONT);
    EXPECT_TRUE(pump_until(session, [&] {
        return single_key_mode(session) && !session.cursor_visible &&
               pixels_wrong(run.reading, session, example_picture(), size, Pixels::kitty) == 0;
    }));
    EXPECT_EQ(run.reading.terminal.errors, std::vector<std::string>{});
    type_keys(session, "k");
    ASSERT_TRUE(ended_with_status(session, 0));
    EXPECT_EQ(unread_input(session), "k");
}

TEST(TerminalPixels, SignalsAndTrapsLeaveThePictureAndPutTheTerminalBack) {
    const TerminalSize size{80, 24, 800, 480};
    for (const PixelTerminalCase& c : pixel_terminals) {
        const std::string env = c.env;
        const Pixels pixels = c.pixels;
        SCOPED_TRACE(env);
        TerminalSession session;
        PixelRun run{pixel_reading(size)};
        ASSERT_TRUE(start_pixel_example(session, run, size, {env}, pixels));
        kill(session.program, SIGTERM);
        ASSERT_TRUE(pump_until(session, [&] { return session.ended; }));
        ASSERT_TRUE(WIFSIGNALED(session.wait_status));
        EXPECT_EQ(WTERMSIG(session.wait_status), SIGTERM);
        EXPECT_EQ(pixels_wrong(run.reading, session, example_picture(), size, pixels), 0)
            << "the picture stays";
        EXPECT_TRUE(session.cursor_visible);
        EXPECT_TRUE(pen_has_default_colours(session));
        expect_settings_as_found(session);

        // Columns 0 to 85 are drawn; column 86 overflows.
        const std::string snapshot = make_temporary_folder() + "/shot.png";
        TerminalSessionSettings settings;
        settings.pixel_width = size.pixel_width;
        settings.pixel_height = size.pixel_height;
        settings.environment = environment_with({env, "MANDELVIEW_SNAPSHOT=" + snapshot});
        TerminalSession trapped;
        ASSERT_TRUE(start_session(trapped, settings));
        type_keys(trapped, "-2 5e154 -1.25 1.25\n");
        ASSERT_TRUE(ended_with_status(trapped, 132));
        const std::optional<Screen> drawn = snapshot_screen(snapshot);
        ASSERT_TRUE(drawn.has_value());
        ASSERT_NE(drawn->at(85, 100), 0);
        PixelReading reading = pixel_reading(size);
        EXPECT_EQ(pixels_wrong(reading, trapped, *drawn, size, pixels), 0)
            << "the picture drawn so far stays";
        EXPECT_TRUE(overflow_report_shown(trapped));
        EXPECT_TRUE(trapped.cursor_visible);
        expect_settings_as_found(trapped);
    }
}

// --- The ways out on a terminal that is slow or has stopped taking output.

#if defined(MANDELVIEW_SANITIZED)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The example at 200 x 60 cells of 10 x 20 pixels, drawn each way.
struct WayOfDrawing {
    const char* name;
    const char* graphics;
};
const WayOfDrawing ways_of_drawing[] = {{"cells", "cells"}, {"sixel", "sixel"}, {"kitty", "kitty"}};

enum class Reading { slow, stopped };

// Takes what the terminal received as an emulator that reads 256 bytes every
// 5 ms, for the time given, or, stopped, takes none and only notes the end.
void read_for(TerminalSession& session, Reading reading, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until && !session.ended) {
        if (reading == Reading::slow) {
            pump(session, 0, 256);
        } else {
            note_end(session);
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Whatever ends the run while the drawing waits for a terminal that is slow
// (256 bytes every 5 ms) or has stopped reading, and even when a fault or a
// second signal strikes in the middle of the way out, the terminal is left
// whole: nothing open that would swallow what comes next, the synchronised
// update off, the cursor visible, the colours and the tty's settings its own.
TEST(TerminalWaysOut, ASlowOrStoppedTerminalIsLeftWholeWhateverEndsTheRun) {
    struct Case {
        const char* name;
        Reading reading;
        int first;
        int second; // 2 ms after the first; 0 for none
    };
    const int real_time = SIGRTMIN + 18;
    const Case cases[] = {
        {"slow, SIGINT", Reading::slow, SIGINT, 0},
        {"stopped, SIGTERM", Reading::stopped, SIGTERM, 0},
        {"slow, a real-time signal, then SIGSEGV", Reading::slow, real_time, SIGSEGV},
        {"slow, SIGINT, then SIGSYS", Reading::slow, SIGINT, SIGSYS},
        {"slow, SIGTERM, then SIGABRT", Reading::slow, SIGTERM, SIGABRT},
        {"slow, SIGTERM twice", Reading::slow, SIGTERM, SIGTERM},
    };
    const TerminalSize size{200, 60, 2000, 1200};
    for (const WayOfDrawing& way : ways_of_drawing) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + c.name);
            TerminalSession session;
            ASSERT_TRUE(
                start_session_at(session, size,
                                 {"TERM=xterm-256color", "COLORTERM=truecolor",
                                  std::string("MANDELVIEW_TERMINAL_GRAPHICS=") + way.graphics}));
            ASSERT_TRUE(pump_until(session, [&] {
                return session.output.find("Enter:") != std::string::npos &&
                       program_state(session) == 'S';
            }));
            type_keys(session, example_input);
            // The picture's first bytes, then a while of the drawing, which
            // waits for the terminal meanwhile.
            for (int waited = 0;
                 waited < 10000 && session.output.find("\x1b[?2026h") == std::string::npos;
                 waited += 5) {
                read_for(session, Reading::slow, 5ms);
            }
            ASSERT_NE(session.output.find("\x1b[?2026h"), std::string::npos);
            read_for(session, c.reading, 150ms);
            kill(session.program, c.first);
            if (c.second != 0) {
                std::this_thread::sleep_for(2ms);
                kill(session.program, c.second);
            }
            read_for(session, c.reading, 10s);
            ASSERT_TRUE(note_end(session)) << "the program never ended";
            // The emulator goes on reading: what the terminal was left with.
            pump(session, 200);
            // By the second where it came in the middle of the way out, by the
            // first where that was over by then. Under the sanitizers a SIGSEGV
            // handed on to their handler ends the run with its report instead.
            if (!(sanitized && c.second == SIGSEGV && WIFEXITED(session.wait_status))) {
                ASSERT_TRUE(WIFSIGNALED(session.wait_status)) << session.wait_status;
                EXPECT_TRUE(WTERMSIG(session.wait_status) == c.first ||
                            WTERMSIG(session.wait_status) == c.second)
                    << WTERMSIG(session.wait_status);
            }
            EXPECT_EQ(left_open_by(session.output), "");
            EXPECT_TRUE(session.cursor_visible);
            expect_settings_as_found(session);
        }
    }
}

// Memory for a picture in pixels at the largest scale (one strip of 3840 x
// 2880 pixels) that is not there: the picture is drawn smaller, or in cells,
// with one line on stderr that says so; never an abort, never a blank. The
// limit is the address space the program takes at its prompt and a few
// megabytes more, tried from the least up until the largest picture fits.
TEST(TerminalPixels, WhereMemoryRunsOutThePictureIsDrawnSmallerWithOneLine) {
    if (sanitized) {
        GTEST_SKIP() << "the sanitizers' shadow memory takes the address space";
    }
    const TerminalSize size{1, 2, 65535, 65535};
    for (const char* graphics : {"sixel", "kitty"}) {
        SCOPED_TRACE(graphics);
        const std::vector<std::string> env = {
            "TERM=xterm-256color", std::string("MANDELVIEW_TERMINAL_GRAPHICS=") + graphics};
        long at_the_prompt = 0;
        {
            TerminalSession session;
            ASSERT_TRUE(start_session_at(session, size, env));
            ASSERT_TRUE(pump_until(session, [&] {
                return session.output.find("Enter:") != std::string::npos &&
                       program_state(session) == 'S';
            }));
            std::ifstream status("/proc/" + std::to_string(session.program) + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.starts_with("VmSize:")) {
                    at_the_prompt = std::stol(line.substr(7)) * 1024;
                }
            }
            ASSERT_GT(at_the_prompt, 0);
        }
        bool fell_back = false;
        bool drawn_whole = false;
        for (long extra_megabytes = 1; extra_megabytes <= 24 && !drawn_whole; ++extra_megabytes) {
            TerminalSessionSettings settings;
            settings.columns = size.columns;
            settings.rows = size.rows;
            settings.pixel_width = size.pixel_width;
            settings.pixel_height = size.pixel_height;
            settings.environment = environment_with(env);
            settings.address_space_bytes = at_the_prompt + extra_megabytes * 1024 * 1024;
            TerminalSession session;
            ASSERT_TRUE(start_session(session, settings));
            ASSERT_TRUE(pump_until(session, [&] {
                return session.output.find("Enter:") != std::string::npos &&
                       program_state(session) == 'S';
            }));
            type_keys(session, example_input);
            std::size_t seen = 0;
            int quiet_ms = 0;
            pump_until(session, [&] {
                quiet_ms = session.output.size() == seen && program_state(session) == 'S'
                               ? quiet_ms + 10
                               : 0;
                seen = session.output.size();
                return quiet_ms >= 300 || session.ended;
            });
            type_keys(session, "k");
            ASSERT_TRUE(ended_with_status(session, 0)) << session.wait_status;
            const std::string& out = session.output;
            const auto lines = [&](std::string_view text) {
                std::size_t count = 0;
                for (std::size_t at = out.find(text); at != std::string::npos;
                     at = out.find(text, at + 1)) {
                    ++count;
                }
                return count;
            };
            const std::size_t fallbacks = lines("mandelview: not enough memory");
            EXPECT_LE(fallbacks, 1u) << extra_megabytes << " MB more";
            const bool in_pixels = out.find("\x1bPq") != std::string::npos ||
                                   out.find("\x1b_Ga=T") != std::string::npos;
            const bool in_cells =
                out.find("\u2580") != std::string::npos || out.find("\u2584") != std::string::npos;
            if (fallbacks == 0) {
                EXPECT_TRUE(in_pixels) << extra_megabytes << " MB more: never a blank";
                drawn_whole = in_pixels;
            } else {
                fell_back = true;
                EXPECT_TRUE(in_pixels || in_cells) << extra_megabytes << " MB more: " << out;
                if (in_cells && !in_pixels) {
                    EXPECT_EQ(lines("it is drawn in character cells"), 1u);
                }
            }
        }
        EXPECT_TRUE(fell_back) << "no limit made the picture smaller";
        EXPECT_TRUE(drawn_whole) << "no limit let the largest picture be drawn";
    }
}

// Terminals too small for the smallest picture: what fits is drawn, nothing
// over the bottom line or past the right edge; on a terminal of one line,
// nothing at all.
TEST(TerminalPixels, ATinyTerminalGetsWhatFitsAndKeepsItsBottomLine) {
    for (const WayOfDrawing& way : ways_of_drawing) {
        SCOPED_TRACE(way.name);
        TerminalSession session;
        ASSERT_TRUE(start_session_at(
            session, {80, 1, 800, 20},
            {"TERM=xterm-256color", std::string("MANDELVIEW_TERMINAL_GRAPHICS=") + way.graphics}));
        type_keys(session, example_input);
        ASSERT_TRUE(pump_until(session, [&] { return single_key_mode(session); }));
        pump(session, 300);
        EXPECT_EQ(session.output.find("\x1bPq"), std::string::npos);
        EXPECT_EQ(session.output.find("\x1b_Ga=T"), std::string::npos);
        EXPECT_EQ(session.output.find("\u2580"), std::string::npos);
        EXPECT_EQ(session.output.find("\u2584"), std::string::npos);
        EXPECT_EQ(session.output.find("\u2588"), std::string::npos);
        type_keys(session, "k");
        EXPECT_TRUE(ended_with_status(session, 0));
    }
    // Cells of one pixel: 5 x 3 pixels above the bottom line.
    for (const PixelTerminalCase& c : pixel_terminals) {
        SCOPED_TRACE(c.env);
        const TerminalSize size{5, 4, 5, 4};
        TerminalSession session;
        PixelRun run{pixel_reading(size)};
        ASSERT_TRUE(start_pixel_example(session, run, size, {c.env}, c.pixels))
            << pixels_wrong(run.reading, session, example_picture(), size, c.pixels)
            << " pixels wrong";
        EXPECT_EQ(run.reading.terminal.errors, std::vector<std::string>{});
        type_keys(session, "k");
        EXPECT_TRUE(ended_with_status(session, 0));
    }
}

// A signal during the largest strip there is (one of 3840 x 2880 pixels) acts
// between its slices, long before the strip would be complete: the run it
// ends takes a small part of the processor time of a run that draws it all.
TEST(TerminalPixels, ASignalActsBetweenTheSlicesOfTheLargestStrip) {
    for (const char* graphics : {"sixel", "kitty"}) {
        SCOPED_TRACE(graphics);
        const auto run = [&](bool signalled) {
            TerminalSessionSettings settings;
            settings.columns = 1;
            settings.rows = 2;
            settings.pixel_width = 65535;
            settings.pixel_height = 65535;
            settings.environment = environment_with(
                {"TERM=xterm-256color", std::string("MANDELVIEW_TERMINAL_GRAPHICS=") + graphics});
            TerminalSession session;
            EXPECT_TRUE(start_session(session, settings));
            EXPECT_TRUE(pump_until(session, [&] {
                return session.output.find("Enter:") != std::string::npos &&
                       program_state(session) == 'S';
            }));
            type_keys(session, example_input);
            EXPECT_TRUE(pump_until(
                session, [&] { return session.output.find("\x1b[?2026h") != std::string::npos; }));
            // The processor time used so far, which reads nothing of a
            // process that ends meanwhile.
            long used = 0;
            const auto cpu_used = [&] {
                return static_cast<long>(cpu_time_so_far(session.program).count());
            };
            if (signalled) {
                std::this_thread::sleep_for(30ms);
                kill(session.program, SIGTERM);
                EXPECT_TRUE(pump_until(session, [&] {
                    if (!session.ended) {
                        used = std::max(used, cpu_used());
                    }
                    return session.ended;
                }));
                EXPECT_TRUE(WIFSIGNALED(session.wait_status));
            } else {
                int quiet_ms = 0;
                std::size_t seen = 0;
                pump_until(session, [&] {
                    used = std::max(used, cpu_used());
                    quiet_ms = session.output.size() == seen && program_state(session) == 'S'
                                   ? quiet_ms + 10
                                   : 0;
                    seen = session.output.size();
                    return quiet_ms >= 200;
                });
                type_keys(session, "k");
                EXPECT_TRUE(ended_with_status(session, 0));
            }
            return used;
        };
        const long whole = run(false);
        const long ended = run(true);
        std::printf("%s: %ld us of processor time for the whole strip, %ld when a signal ends it\n",
                    graphics, whole, ended);
        EXPECT_LT(ended * 2, whole);
    }
}

} // namespace
