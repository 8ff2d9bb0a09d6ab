// mandelview-explore with the terminal display, on a pseudo-terminal that
// shows what it draws (libvterm): the mouse reported as a terminal reports
// it (SGR, 1006 with 1002), typed on the terminal's side, and turned off
// again however the run ends.
#include "explore/next_view.h"
#include "explore/session.h"
#include "platform/display/explore_gesture.h"
#include "platform/display/sequences.h"
#include "platform/display/terminal/cell_geometry.h"
#include "platform/display/terminal/mouse_reports.h"
#include "support/offscreen_render.h"
#include "support/shown_cells.h"
#include "support/terminal_session.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

// The tests run the companion on a pseudo-terminal, type bounds and mouse reports into it as
// bytes, and hold the cells it shows against a picture rendered offscreen. The output gathers over
// the whole session, so runs are told apart by counting: the second time the mouse reporting is
// turned on belongs to the second picture. Expected views are chained, each worked out from the
// view before it, so a gesture may be typed only once the previous picture is shown. The last
// steps type a key or send a signal, then check how the session ended.
const std::string companion =
    std::string(MANDELVIEW_BINARY).substr(0, std::string(MANDELVIEW_BINARY).rfind('/') + 1) +
    "mandelview-explore";
// Sessions started with the default columns and rows are compared at this size too, so those
// defaults have to agree with it.
constexpr TerminalSize size{80, 24};
const View example{-2, 1.5, -1.25, 1.25};

Screen picture_of(const View& view) {
    return render_offscreen({view.min_x, view.max_x, view.min_y, view.max_y});
}

// Matches don't overlap, as the search resumes behind each one: "aa" is found twice in "aaaa". The
// part must not be empty, or the search would never advance.
std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// The session's run number shows view whole and waits with the mouse reported.
bool shows(TerminalSession& session, const View& view, std::size_t run) {
    // Rendered once, before the wait, because the condition below is tested again and again.
    const Screen expected = picture_of(view);
    return pump_until(session, [&] {
        // Both halves are needed. The count keeps an earlier picture of the same view from passing
        // for this run's, and the cells hold the wait until the drawing is complete.
        return count_of(session.output, sequences::mouse_reporting_on) >= run &&
               cells_differing(session, expected, size, false) == 0;
    });
}

bool start_example(TerminalSession& session) {
    TerminalSessionSettings settings;
    settings.program = companion;
    settings.columns = size.columns;
    settings.rows = size.rows;
    settings.environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color"};
    if (!start_session(session, settings)) {
        return false;
    }
    // The line ends in a carriage return, which is what the Enter key sends.
    type_keys(session, "-2 1.5 -1.25 1.25\r");
    return shows(session, example, 1);
}

// Column and row count from 0 here and from 1 in the report: report(0, 9, 4) gives
// "\x1b[<0;10;5M". Code 0 is the left button, 32 is added for motion with it held, and 64 and 65
// are the wheel. A final 'M' is a press or motion, 'm' a release.
std::string report(int code, int column, int row, char end = 'M') {
    return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column + 1) + ";" +
           std::to_string(row + 1) + end;
}

// The last mode the terminal was told: the mouse's reporting off.
void expect_mouse_reporting_off(const TerminalSession& session) {
    const std::size_t on = session.output.rfind(sequences::mouse_reporting_on);
    const std::size_t off = session.output.rfind(sequences::mouse_reporting_off);
    // Without this, a run that never turned the reporting on could not be told from one that
    // cleaned up. It leaves only this helper, not the calling test.
    ASSERT_NE(on, std::string::npos);
    // npos is the largest value, so a missing "off" would satisfy the comparison below by itself.
    EXPECT_NE(off, std::string::npos);
    EXPECT_GT(off, on) << "mouse reporting left on";
}

// The program the companion runs: its one child.
pid_t program_of(pid_t companion_pid) {
    std::ifstream children("/proc/" + std::to_string(companion_pid) + "/task/" +
                           std::to_string(companion_pid) + "/children");
    // Stays -1 if the list can't be opened or is empty. Callers must check for a positive number
    // before kill, which takes -1 as every process it may signal.
    pid_t child = -1;
    children >> child;
    return child;
}

TEST(CompanionInTheTerminal, ADragOverTheCellsZoomsAndTheNextPictureIsExact) {
    TerminalSession session;
    ASSERT_TRUE(start_example(session))
        << cells_differing(session, picture_of(example), size, false) << " cells differ";
    const CellGeometry cells = fit_cell_picture(size);
    // Multiplied before dividing, since 4 / 10 alone is 0 in integers: 80 columns would give 32
    // and 48. The picture's own left and top are added because reports count from the terminal's
    // corner.
    const int from_column = cells.left + cells.columns * 4 / 10;
    const int from_row = cells.top + cells.rows * 4 / 10;
    const int to_column = cells.left + cells.columns * 6 / 10;
    const int to_row = cells.top + cells.rows * 6 / 10;
    // Press, two motions with the button held, then the release on the cell the last motion
    // reached.
    type_keys(session, report(0, from_column, from_row) + report(32, to_column - 3, to_row - 1) +
                           report(32, to_column, to_row) + report(0, to_column, to_row, 'm'));
    const auto from = pixel_of_cell(cells, from_column, from_row);
    const auto to = pixel_of_cell(cells, to_column, to_row);
    ASSERT_TRUE(from && to);
    const ExploreGesture dragged = rectangle_of_drag(*from, *to);
    const View zoomed =
        bounds_of_rectangle(example, {dragged.left, dragged.top, dragged.right, dragged.bottom});
    ASSERT_TRUE(shows(session, zoomed, 2))
        << cells_differing(session, picture_of(zoomed), size, false) << " cells differ\n"
        << session.output;
    // Slightly different bounds could still draw the same cells; the echoed line settles the exact
    // numbers.
    EXPECT_NE(session.output.find(typed_view(zoomed)), std::string::npos);

    // The wheel away from the user about a cell: in, about its pixel.
    const int wheel_column = cells.left + cells.columns / 3;
    const int wheel_row = cells.top + cells.rows / 2;
    type_keys(session, report(64, wheel_column, wheel_row));
    const auto about = pixel_of_cell(cells, wheel_column, wheel_row);
    ASSERT_TRUE(about);
    const View closer =
        bounds_of_rectangle(zoomed, zoom_rectangle(about->column, about->row, true));
    ASSERT_TRUE(shows(session, closer, 3));

    type_keys(session, "k");
    pump_until(session, [&] { return session.ended; });
    ASSERT_TRUE(session.ended);
    ASSERT_TRUE(WIFEXITED(session.wait_status));
    EXPECT_EQ(WEXITSTATUS(session.wait_status), 0);
    expect_mouse_reporting_off(session);
    // One line for each run: the typed bounds, the drag and the wheel.
    EXPECT_EQ(count_of(session.output, " Input values:"), 3u);
}

TEST(CompanionInTheTerminal, MouseReportingIsOffAfterEveryWayOut) {
    struct Case {
        const char* name;
        int companion_signal; // to the companion, which passes it on
        int program_signal;   // to the program itself
        const char* typed;
        int ending_signal; // the session's, as its run's; 0: status 0
    };
    const Case cases[] = {
        {"a key", 0, 0, "k", 0},
        {"Ctrl+C", 0, 0, "\x03", SIGINT},
        {"SIGTERM", SIGTERM, 0, "", SIGTERM},
        {"a fault", 0, SIGSEGV, "", SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSession session;
        ASSERT_TRUE(start_example(session));
        // 0 stands for no signal in both columns, and an empty text types nothing, so each case
        // uses one way out.
        if (c.companion_signal != 0) {
            kill(session.program, c.companion_signal);
        }
        if (c.program_signal != 0) {
            const pid_t program = program_of(session.program);
            ASSERT_GT(program, 0);
            kill(program, c.program_signal);
        }
        type_keys(session, c.typed);
        pump_until(session, [&] { return session.ended; });
        ASSERT_TRUE(session.ended);
#if defined(MANDELVIEW_SANITIZED)
        // Under the sanitizers a SIGSEGV handed on to their handler ends the
        // run with its report and status 1 instead, which the session ends with.
        constexpr bool fault_reported = true;
#else
        constexpr bool fault_reported = false;
#endif
        if (c.ending_signal == 0) {
            EXPECT_TRUE(WIFEXITED(session.wait_status) && WEXITSTATUS(session.wait_status) == 0);
        } else if (fault_reported && c.ending_signal == SIGSEGV) {
            EXPECT_TRUE(WIFEXITED(session.wait_status) && WEXITSTATUS(session.wait_status) == 1)
                << session.wait_status;
        } else {
            // The session must die of the signal itself: exiting with 128 + 2 = 130 after SIGINT
            // would not pass.
            EXPECT_TRUE(WIFSIGNALED(session.wait_status) &&
                        WTERMSIG(session.wait_status) == c.ending_signal)
                << session.wait_status;
        }
        expect_mouse_reporting_off(session);
        EXPECT_TRUE(session.cursor_visible);
        const termios now = terminal_settings(session);
        // These flags hold echo, line editing and carriage return translation, which the user's
        // shell needs back as they were.
        EXPECT_EQ(now.c_lflag, session.original.c_lflag);
        EXPECT_EQ(now.c_iflag, session.original.c_iflag);
    }
}

TEST(CompanionInTheTerminal, TheProgramFollowsTheTerminalsSizeThroughTheCompanion) {
    TerminalSession session;
    ASSERT_TRUE(start_example(session));
    constexpr TerminalSize larger{120, 40};
    resize_terminal(session, larger.columns, larger.rows);
    const Screen expected = picture_of(example);
    // Compared directly, as shows() is tied to the smaller size. The view is unchanged; only its
    // fit to the cells differs.
    EXPECT_TRUE(
        pump_until(session, [&] { return cells_differing(session, expected, larger, false) == 0; }))
        << cells_differing(session, expected, larger, false) << " cells differ at 120 x 40";
    type_keys(session, "k");
    pump_until(session, [&] { return session.ended; });
    ASSERT_TRUE(session.ended);
    EXPECT_TRUE(WIFEXITED(session.wait_status) && WEXITSTATUS(session.wait_status) == 0);
}

// A zoom the doubles cannot draw is said and never typed: the same view is
// drawn again, and zooming out still goes on.
TEST(CompanionInTheTerminal, AtThePrecisionLimitTheSameViewIsDrawnAgainAndSaidSo) {
    TerminalSession session;
    TerminalSessionSettings settings;
    settings.program = companion;
    settings.environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color"};
    ASSERT_TRUE(start_session(session, settings));
    // Across, a step of one unit in the last place of 0.25: half of it is
    // less than the doubles tell apart.
    const View deep{0.25, 0.25 + 320 * 0x1p-54, 0, 1e-10};
    // Doubles from 0.25 up to 0.5 lie 2^-54 apart, so this width has 320 steps for 320 columns.
    // Zooming in would leave 160.
    ASSERT_TRUE(view_resolves(deep));
    ASSERT_TRUE(pump_until(session, [&] { return count_of(session.output, "Enter:") == 1; }));
    type_keys(session, typed_view(deep) + "\r");
    ASSERT_TRUE(shows(session, deep, 1));
    const CellGeometry cells = fit_cell_picture(size);
    type_keys(session, report(64, cells.left + cells.columns / 2, cells.top + cells.rows / 2));
    ASSERT_TRUE(pump_until(session, [&] {
        return session.output.find(precision_limit_message) != std::string::npos;
    })) << session.output;
    // The cells match already from the first run, so here the count alone proves a second drawing.
    ASSERT_TRUE(shows(session, deep, 2));
    // Once typed by the test and once by the companion for the repeated run.
    EXPECT_EQ(count_of(session.output, typed_view(deep)), 2u) << session.output;
    type_keys(session, report(65, cells.left + cells.columns / 2, cells.top + cells.rows / 2));
    // Worked out from the deep view, which the refused zoom left in place. Pixel 160, 100 is the
    // middle of the 320 x 200 picture, where the middle cell is expected to fall.
    const View out = bounds_of_rectangle(deep, zoom_rectangle(160, 100, false));
    ASSERT_TRUE(shows(session, out, 3));
    type_keys(session, "k");
    pump_until(session, [&] { return session.ended; });
    ASSERT_TRUE(session.ended);
    EXPECT_TRUE(WIFEXITED(session.wait_status) && WEXITSTATUS(session.wait_status) == 0);
}

// The program's own ways out end the session with the program's status.
TEST(CompanionInTheTerminal, ARunThatEndsWithItsOwnStatusEndsTheSessionWithIt) {
    TerminalSession session;
    TerminalSessionSettings settings;
    settings.program = companion;
    settings.environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color"};
    ASSERT_TRUE(start_session(session, settings));
    // The minimum 1 lies above the maximum 0, so the bounds are refused before a picture is drawn.
    type_keys(session, "1 0 0 1\r");
    pump_until(session, [&] { return session.ended; });
    ASSERT_TRUE(session.ended);
    EXPECT_TRUE(WIFEXITED(session.wait_status) && WEXITSTATUS(session.wait_status) == 1)
        << session.wait_status;
    EXPECT_NE(session.output.find("Illegal data"), std::string::npos) << session.output;
    // No picture means no mouse reporting, so the helper that expects it to have been on can't be
    // used here.
    EXPECT_EQ(session.output.find(sequences::mouse_reporting_on), std::string::npos);
    const termios now = terminal_settings(session);
    EXPECT_EQ(now.c_lflag, session.original.c_lflag);
}

} // namespace
