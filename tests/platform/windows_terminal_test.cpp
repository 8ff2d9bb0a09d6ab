// The terminal display of the Windows program on wine's console, which wine
// shows on a pseudo-terminal with the terminal's sequences; libvterm shows
// what a user of that terminal would see. Skipped without
// MANDELVIEW_WINDOWS_PROGRAM (see support/wine_prefix.h).
#include "platform/display/terminal/cell_geometry.h"
#include "platform/display/terminal/colours.h"
#include "support/offscreen_render.h"
#include "support/png_reader.h"
#include "support/shown_cells.h"
#include "support/temporary_folder.h"
#include "support/terminal_session.h"
#include "support/wine_prefix.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/wait.h>

namespace {

const std::string example_echo = " Input values:   -2.000000   1.500000  -1.250000   1.250000";

const Screen& example_picture() {
    static const Screen screen = render_offscreen({-2, 1.5, -1.25, 1.25});
    return screen;
}

// The 24-bit colours (";2;R;G;B") of the example's cells at size.
std::set<std::string> example_cell_colours(TerminalSize size) {
    const TerminalPalette colours = terminal_palette(vga_default_palette(), true);
    const CellGeometry geometry = fit_cell_picture(size);
    std::set<std::string> wanted;
    for (int row = 0; row < 2 * geometry.rows; ++row) {
        for (int column = 0; column < geometry.columns; ++column) {
            const TerminalColour colour = colours[example_picture().at(
                sampled_column(geometry, column), sampled_row(geometry, row))];
            wanted.insert(";2;" + std::to_string(colour >> 16) + ';' +
                          std::to_string(colour >> 8 & 0xFF) + ';' + std::to_string(colour & 0xFF));
        }
    }
    return wanted;
}

// Whether output selects colour (";2;R;G;B" then "m" or ";").
bool selects(const std::string& output, const std::string& colour) {
    for (std::size_t at = output.find(colour); at != std::string::npos;
         at = output.find(colour, at + 1)) {
        const std::size_t after = at + colour.size();
        if (after < output.size() && (output[after] == 'm' || output[after] == ';')) {
            return true;
        }
    }
    return false;
}

// What reached the terminal without the line breaks wine's console puts in
// (see below), which the program itself never writes in the picture.
std::string without_wine_breaks(std::string output) {
    for (const std::string_view a_break : {"\r\r\n", "\r\n"}) {
        for (std::size_t at; (at = output.find(a_break)) != std::string::npos;) {
            output.erase(at, a_break.size());
        }
    }
    return output;
}

// Wine's console keeps a screen of its own, which it shows on the terminal,
// and counts the bytes of the sequences the program writes as characters of
// it: it passes them on, but breaks them into lines of the terminal's width
// and moves the cursor where it believes it to be between two writes, so
// that a terminal cannot show the picture as the program drew it (a
// Windows console interprets the sequences). What wine shows is tested: the
// picture's cells in their 24-bit colours, the console in its own settings
// again at the end, and the echo after the cleared screen.
TEST(WindowsConsole, TheExampleInCellsOnATerminalAndTheConsoleBackAfterwards) {
    if (!windows_program_given()) {
        GTEST_SKIP() << "MANDELVIEW_WINDOWS_PROGRAM names no Windows program";
    }
    struct Case {
        const char* name;
        const char* key;
        int status;
        bool echo;
    };
    const Case cases[] = {
        {"a key ends the wait", " ", 0, true},
        {"Ctrl+C ends the program", "\x03", 130, false},
    };
    const PrivateWinePrefix prefix;
    const TerminalSize size{80, 24};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string snapshot = make_temporary_folder() + "/shot.png";
        TerminalSession session;
        TerminalSessionSettings settings;
        settings.program = MANDELVIEW_WINE_BINARY;
        settings.columns = size.columns;
        settings.rows = size.rows;
        settings.environment = wine_environment(
            prefix, {"MANDELVIEW_DISPLAY=terminal", "MANDELVIEW_SNAPSHOT=" + snapshot,
                     // A UTF-8 terminal, in which wine's console writes what
                     // the program writes in UTF-8 as it stands.
                     "LC_ALL=C.UTF-8"});
        ASSERT_TRUE(start_session(session, settings));
        ASSERT_TRUE(pump_until(
            session, [&] { return session.output.find("Enter:") != std::string::npos; }, 60000))
            << session.output;
        // Wine's console reads the terminal's keys one by one, Enter as a
        // carriage return, once it has put the terminal into raw mode, which
        // may follow the prompt.
        ASSERT_TRUE(pump_until(
            session, [&] { return (terminal_settings(session).c_lflag & ICANON) == 0; }, 20000));
        type_keys(session, "-2 1.5 -1.25 1.25\r");
        // TERM and COLORTERM say nothing of it: the console takes 24-bit colour.
        const std::set<std::string> colours = example_cell_colours(size);
        const auto colours_missing = [&] {
            const std::string sent = without_wine_breaks(session.output);
            std::string missing;
            for (const std::string& colour : colours) {
                if (!selects(sent, colour)) {
                    missing += colour + ' ';
                }
            }
            return missing;
        };
        ASSERT_TRUE(pump_until(
            session, [&] { return colours_missing().empty(); }, 60000))
            << colours_missing();
        EXPECT_NE(session.output.find("\u2580"), std::string::npos);
        EXPECT_EQ(session.output.find("38;5;"), std::string::npos);
        EXPECT_FALSE(session.ended) << "the program waits for a key";
        type_keys(session, c.key);
        ASSERT_TRUE(pump_until(
            session, [&] { return session.ended; }, 60000));
        ASSERT_TRUE(WIFEXITED(session.wait_status));
        EXPECT_EQ(WEXITSTATUS(session.wait_status), c.status) << session.output;
        // The picture saved on the way out: the whole of it after the key,
        // which ends the wait only once the drawing is over; as far as it
        // went after Ctrl+C, which may strike while the last strips are
        // drawn, every pixel drawn where it belongs.
        const auto image = read_indexed_png(snapshot);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->indices.size(), example_picture().pixels.size());
        for (std::size_t at = 0; at < image->indices.size(); ++at) {
            const std::uint8_t wanted = example_picture().pixels[at];
            ASSERT_TRUE(image->indices[at] == wanted || (c.status != 0 && image->indices[at] == 0))
                << at;
        }
        // The console back as it was: the cursor shown, its own colours, and
        // the terminal's settings, which wine's console, a process of its
        // own, puts back as the program's console modes come back, and may a
        // little after the program's end.
        const auto settings_back = [&] {
            const termios now = terminal_settings(session);
            return now.c_lflag == session.original.c_lflag &&
                   now.c_iflag == session.original.c_iflag &&
                   now.c_oflag == session.original.c_oflag &&
                   std::memcmp(now.c_cc, session.original.c_cc, sizeof now.c_cc) == 0;
        };
        EXPECT_TRUE(pump_until(session, settings_back, 10000));
        EXPECT_TRUE(session.cursor_visible);
        EXPECT_TRUE(pen_has_default_colours(session));
        // The echo after the cleared screen (wine's breaks taken out of it).
        const std::size_t cleared = session.output.rfind("\x1b[2J");
        ASSERT_NE(cleared, std::string::npos);
        const std::string after = without_wine_breaks(session.output.substr(cleared));
        EXPECT_EQ(after.find(example_echo) != std::string::npos, c.echo) << after;
    }
}

} // namespace
