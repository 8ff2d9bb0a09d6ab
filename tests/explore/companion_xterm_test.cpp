// mandelview-explore in a real xterm under a private X server, as a user
// starts it: the relay of the tests (support/terminal_relay) runs the
// companion in the terminal with no setting of its own and without DISPLAY,
// so that the program draws in cells; the example is typed, the pointer drags
// over the picture on the X server, and the test checks the view the
// companion typed, the next picture against it (every cell, as the logged
// bytes draw it), the end of the session, and that the terminal was left with
// its mouse reporting off, by the bytes and by xterm's own answer, however
// the session ended.
#include "explore/next_view.h"
#include "explore/view.h"
#include "platform/display/explore_gesture.h"
#include "platform/display/sequences.h"
#include "platform/display/terminal/cell_geometry.h"
#include "platform/display/terminal/colours.h"
#include "platform/display/terminal/mouse_reports.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/shown_cells.h"
#include "support/terminal_session.h"
#include "support/xvfb_server.h"
#include "support/xwd_image.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string companion =
    std::string(MANDELVIEW_BINARY).substr(0, std::string(MANDELVIEW_BINARY).rfind('/') + 1) +
    "mandelview-explore";
const View example{-2, 1.5, -1.25, 1.25};
const std::string prompt_words = "Enter:";

Screen picture_of(const View& view) {
    return render_offscreen({view.min_x, view.max_x, view.min_y, view.max_y});
}

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::string file_in(const std::string& folder, const std::string& name) {
    return read_file(folder + "/" + name);
}

bool exists_in(const std::string& folder, const std::string& name) {
    return access((folder + "/" + name).c_str(), F_OK) == 0;
}

// Bytes as C escapes, for messages.
std::string escaped(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x1b) {
            text += "ESC";
        } else if (byte < 0x20 || byte >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        } else {
            text += c;
        }
    }
    return text;
}

// Waits until ready() holds, looking every 20 ms, for within at most.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (ready()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// The terminal's top-level window on the X server: there is no window
// manager, so it is a child of the root.
struct WindowPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

std::optional<WindowPlace> terminal_window(const XvfbServer& server) {
    const std::string children = run_on_display(server, "xwininfo -root -children");
    static const std::regex child("\\n\\s+(0x[0-9a-f]+) ");
    for (auto at = std::sregex_iterator(children.begin(), children.end(), child);
         at != std::sregex_iterator(); ++at) {
        const std::string info = run_on_display(server, "xwininfo -id " + (*at)[1].str());
        static const std::regex place("Absolute upper-left X:\\s+(-?[0-9]+)\\s+"
                                      "Absolute upper-left Y:\\s+(-?[0-9]+)[\\s\\S]*"
                                      "Width: ([0-9]+)\\s+Height: ([0-9]+)");
        std::smatch found;
        if (info.find("Map State: IsViewable") != std::string::npos &&
            std::regex_search(info, found, place) && std::stoi(found[3]) >= 100 &&
            std::stoi(found[4]) >= 100) {
            return WindowPlace{std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3]),
                               std::stoi(found[4])};
        }
    }
    return std::nullopt;
}

// xterm as it comes, the relay in it and the companion behind the relay.
struct XtermRun {
    std::string folder;
    pid_t pid = -1;
    int keys = -1; // the relay's FIFO, for reading and writing

    XtermRun() = default;
    XtermRun(const XtermRun&) = delete;
    XtermRun& operator=(const XtermRun&) = delete;
    ~XtermRun() { stop(); }

    // Closes the relay's keys, which ends the relay, then xterm.
    void stop() {
        if (keys >= 0) {
            close(keys);
            keys = -1;
        }
        if (pid > 0) {
            if (!still_running(pid, 10s)) {
                waitpid(pid, nullptr, 0);
            } else {
                kill(pid, SIGTERM);
                if (still_running(pid, 5s)) {
                    kill(pid, SIGKILL);
                }
                waitpid(pid, nullptr, 0);
            }
            pid = -1;
        }
    }

    std::string output() const { return file_in(folder, "output"); }
    bool type(const std::string& bytes) const {
        return write(keys, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
};

struct CellArea {
    TerminalSize size;
    int left = 0; // the first cell's place on the screen
    int top = 0;
    int cell_width = 0;
    int cell_height = 0;
};

std::optional<TerminalSize> read_size(const std::string& folder) {
    std::istringstream text(file_in(folder, "size"));
    TerminalSize size;
    if (text >> size.columns >> size.rows >> size.pixel_width >> size.pixel_height) {
        return size;
    }
    return std::nullopt;
}

// Starts xterm with the relay in it and waits until its window shows with
// the relay started by its shell; an empty string when it is ready, else why not.
std::string start_xterm(XtermRun& run, const XvfbServer& server) {
    run.folder = make_temporary_folder();
    if (run.folder.empty()) {
        return "no folder";
    }
    for (const char* folder : {"/home", "/runtime"}) {
        mkdir((run.folder + folder).c_str(), 0700);
    }
    const std::string keys = run.folder + "/keys";
    if (mkfifo(keys.c_str(), 0600) != 0) {
        return "no FIFO";
    }
    // Read and write, so that the open waits for no reader.
    run.keys = open(keys.c_str(), O_RDWR | O_CLOEXEC);
    const std::vector<std::string> argv = {
        "xterm", "-e", MANDELVIEW_TERMINAL_RELAY, run.folder, "--ask-mouse-modes", "--", companion};
    std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                            "HOME=" + run.folder + "/home",
                                            "LANG=C.UTF-8",
                                            "SHELL=/bin/sh",
                                            "DISPLAY=" + server.display,
                                            "XDG_RUNTIME_DIR=" + run.folder + "/runtime"};
    if (const char* threads = std::getenv("MANDELVIEW_THREADS")) {
        environment.push_back("MANDELVIEW_THREADS=" + std::string(threads));
    }
    const std::vector<char*> args = exec_list(argv);
    const std::vector<char*> envp = exec_list(environment);
    const pid_t parent = getpid();
    run.pid = fork();
    if (run.pid == 0) {
        silence_standard_streams();
        setsid();
        end_with_parent(parent);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (run.pid < 0) {
        return "fork failed";
    }
    const bool ready = wait_until(
        [&] {
            return !still_running(run.pid, 0ms) ||
                   (read_size(run.folder) && exists_in(run.folder, "environment") &&
                    terminal_window(server));
        },
        30s);
    if (!still_running(run.pid, 0ms)) {
        return "xterm ended at its start";
    }
    if (!ready) {
        return "xterm showed no window with the relay in it in 30 s";
    }
    return {};
}

// Where the cells are on the screen: the window's text area, centred in it
// inside xterm's border.
std::optional<CellArea> cell_area(const XvfbServer& server, const TerminalSize& size) {
    const auto window = terminal_window(server);
    if (!window || size.columns <= 0 || size.rows <= 0) {
        return std::nullopt;
    }
    CellArea area{.size = size,
                  .cell_width = size.pixel_width / size.columns,
                  .cell_height = size.pixel_height / size.rows};
    const int border_across = window->width - size.columns * area.cell_width;
    const int border_down = window->height - size.rows * area.cell_height;
    if (area.cell_width <= 0 || area.cell_height <= 0 || border_across < 0 || border_down < 0) {
        return std::nullopt;
    }
    area.left = window->left + border_across / 2;
    area.top = window->top + border_down / 2;
    return area;
}

// An xterm colour number (16 to 255) as xterm shows it by default.
std::uint32_t xterm_rgb(TerminalColour number) {
    if (number >= 232) {
        const std::uint32_t grey = 8 + 10 * (number - 232);
        return grey << 16 | grey << 8 | grey;
    }
    const std::uint32_t cube = number - 16;
    const auto level = [](std::uint32_t step) { return step == 0 ? 0 : 55 + 40 * step; };
    return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

// How many cells on the screen (the line under the picture and below left
// out, as others write there) do not show the background colour the bytes
// gave them, as libvterm read them, in the half of the cell the glyph leaves
// to it (the whole of a blank cell), looked at in its middle. The background
// alone: the bitmap font xterm has by default where no font package is
// installed lacks the half blocks, and shows each cell's background whole.
int screen_backgrounds_differing(const RgbImage& shot, const CellArea& area,
                                 const TerminalSession& emulator) {
    int differing = 0;
    for (int row = 0; row < area.size.rows - 1; ++row) {
        for (int column = 0; column < area.size.columns; ++column) {
            const ShownCell cell = shown_cell(emulator, column, row);
            const bool blank = cell.glyph == 0 || cell.glyph == U' ';
            const bool upper = blank || cell.glyph == U'\u2584';
            const bool lower = blank || cell.glyph == U'\u2580';
            const TerminalColour background = as_terminal_colour(cell.background);
            if (background == unknown_colour || background < 16) {
                ++differing; // the picture's cells all have colours of 16 to 255
                continue;
            }
            const int x = area.left + column * area.cell_width + area.cell_width / 2;
            const int y = area.top + row * area.cell_height;
            const int upper_y = y + area.cell_height / 4;
            const int lower_y = y + area.cell_height * 3 / 4;
            if (x >= shot.width || lower_y >= shot.height) {
                ++differing;
                continue;
            }
            differing += (upper && shot.at(x, upper_y) != xterm_rgb(background)) ||
                         (lower && shot.at(x, lower_y) != xterm_rgb(background));
        }
    }
    return differing;
}

// What the bytes draw is the picture, and xterm shows it: once xterm shows
// every cell's background it has taken every byte written before the
// picture's last, the mouse's reporting turned on among them.
struct PictureCheck {
    int logged = -1;
    int shown = -1;
};

PictureCheck wait_for_picture(const XtermRun& run, const XvfbServer& server, const CellArea& area,
                              const Screen& screen, std::size_t run_number) {
    PictureCheck check;
    wait_until(
        [&] {
            const std::string output = run.output();
            if (count_of(output, sequences::mouse_reporting_on) < run_number) {
                return false;
            }
            TerminalSession emulator;
            open_emulator(emulator, area.size.columns, area.size.rows);
            feed_emulator(emulator, output);
            check.logged = cells_differing(emulator, screen, area.size, false);
            if (check.logged != 0) {
                return false;
            }
            if (const auto shot = parse_xwd(run_on_display(server, "xwd -silent -root"))) {
                check.shown = screen_backgrounds_differing(*shot, area, emulator);
            }
            return check.shown == 0;
        },
        30s);
    return check;
}

// The pointer's place on the screen at the middle of a cell.
std::string pointer_at(const CellArea& area, int column, int row) {
    return std::to_string(area.left + column * area.cell_width + area.cell_width / 2) + " " +
           std::to_string(area.top + row * area.cell_height + area.cell_height / 2);
}

// The line the companion typed on the run's prompt: the line after its
// second prompt, as the terminal echoed it.
std::optional<std::string> typed_after_second_prompt(const std::string& output) {
    const std::size_t first = output.find(prompt_words);
    const std::size_t second =
        first == std::string::npos ? first : output.find(prompt_words, first + 1);
    if (second == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t line_start = output.find('\n', second);
    if (line_start == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t line_end = output.find("\r\n", line_start + 1);
    if (line_end == std::string::npos) {
        return std::nullopt;
    }
    return output.substr(line_start + 1, line_end - line_start - 1);
}

std::optional<View> view_of_line(const std::string& line) {
    std::istringstream text(line);
    std::string numbers[4];
    if (!(text >> numbers[0] >> numbers[1] >> numbers[2] >> numbers[3])) {
        return std::nullopt;
    }
    std::string more;
    if (text >> more) {
        return std::nullopt;
    }
    return View{std::strtod(numbers[0].c_str(), nullptr), std::strtod(numbers[1].c_str(), nullptr),
                std::strtod(numbers[2].c_str(), nullptr), std::strtod(numbers[3].c_str(), nullptr)};
}

std::string echo_of(const View& view) {
    char line[128];
    std::snprintf(line, sizeof line, " Input values:  %10.6f %10.6f %10.6f %10.6f ", view.min_x,
                  view.max_x, view.min_y, view.max_y);
    return line;
}

// Whether a mode list of the output after at sets one of the mouse's
// reporting modes.
bool sets_mouse_reporting_after(const std::string& output, std::size_t at) {
    static const std::regex sets("\x1b\\[\\?([0-9;]*;)?(9|1000|1001|1002|1003|1005|1006|1015)(;["
                                 "0-9;]*)?h");
    return std::regex_search(output.begin() + static_cast<std::ptrdiff_t>(at), output.end(), sets);
}

// An X server and xterm with the example's picture shown in it.
struct Example {
    XvfbServer server;
    XtermRun run;
    TerminalSize size;
    CellArea area;
};

void show_the_example(Example& example_run) {
    XvfbServer& server = example_run.server;
    XtermRun& run = example_run.run;
    server = start_xvfb("1280x1024x24");
    ASSERT_FALSE(server.display.empty()) << server.failure;
    ASSERT_EQ(start_xterm(run, server), "");
    const auto size = read_size(run.folder);
    ASSERT_TRUE(size);
    const auto area = cell_area(server, *size);
    ASSERT_TRUE(area) << size->columns << " x " << size->rows << " cells in " << size->pixel_width
                      << " x " << size->pixel_height << " pixels";
    example_run.size = *size;
    example_run.area = *area;

    ASSERT_TRUE(run.type("s"));
    ASSERT_TRUE(
        wait_until([&] { return run.output().find(prompt_words) != std::string::npos; }, 20s))
        << "no prompt: " << escaped(run.output());
    // The companion's environment is xterm's, and holds no display and no
    // setting of the program's but what the suite gives every run.
    std::istringstream environment(file_in(run.folder, "program-environment"));
    bool term_seen = false;
    for (std::string entry; std::getline(environment, entry);) {
        EXPECT_FALSE(entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY="))
            << entry;
        EXPECT_TRUE(!entry.starts_with("MANDELVIEW_") || entry.starts_with("MANDELVIEW_THREADS="))
            << entry;
        if (entry.starts_with("TERM=")) {
            term_seen = true;
            EXPECT_EQ(entry, "TERM=xterm");
        }
    }
    EXPECT_TRUE(term_seen) << "no TERM";

    ASSERT_TRUE(run.type("-2 1.5 -1.25 1.25\n"));
    const PictureCheck check = wait_for_picture(run, server, *area, picture_of(example), 1);
    ASSERT_EQ(check.logged, 0) << "cells the bytes draw unlike the picture";
    ASSERT_EQ(check.shown, 0) << "cells xterm shows in other colours than the bytes give";
}

// Mouse reporting after the session: on with each of the runs' pictures,
// off in the last reset and never on again after it; and xterm itself says
// every mouse mode is reset.
void expect_mouse_reporting_left_off(const XtermRun& run, std::size_t runs) {
    const std::string whole = run.output();
    EXPECT_EQ(count_of(whole, sequences::mouse_reporting_on), runs);
    const std::size_t off = whole.rfind(sequences::mouse_reporting_off);
    ASSERT_NE(off, std::string::npos) << "mouse reporting never turned off";
    EXPECT_GT(off, whole.rfind(sequences::mouse_reporting_on));
    EXPECT_FALSE(sets_mouse_reporting_after(whole, off)) << escaped(whole.substr(off));
    EXPECT_EQ(escaped(file_in(run.folder, "reply-mouse-modes")),
              escaped("\x1b[?1000;2$y\x1b[?1002;2$y\x1b[?1003;2$y\x1b[?1006;2$y"
                      "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"));
}

std::string skip_reason() {
    if (access("/usr/bin/xterm", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0) {
        return "xterm or xdotool is not installed";
    }
    return {};
}

TEST(CompanionInXterm, ADragOverTheCellsZoomsAndTheTerminalIsLeftWithoutMouseReporting) {
    if (const std::string reason = skip_reason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    Example shown;
    show_the_example(shown);
    if (HasFatalFailure()) {
        return;
    }
    const XvfbServer& server = shown.server;
    XtermRun& run = shown.run;
    const TerminalSize& size = shown.size;
    const CellArea& area = shown.area;

    // From 40 %,40 % of the picture in cells to 60 %,60 %.
    const CellGeometry cells = fit_cell_picture(size);
    const int from_column = cells.left + cells.columns * 4 / 10;
    const int from_row = cells.top + cells.rows * 4 / 10;
    const int to_column = cells.left + cells.columns * 6 / 10;
    const int to_row = cells.top + cells.rows * 6 / 10;
    int status = -1;
    run_on_display(server,
                   "xdotool mousemove " + pointer_at(area, from_column, from_row) +
                       " mousedown 1 mousemove " + pointer_at(area, to_column, to_row) +
                       " mouseup 1",
                   &status);
    ASSERT_EQ(status, 0) << "xdotool failed";

    // The companion types the rectangle's view on the next run's prompt.
    std::optional<std::string> typed;
    ASSERT_TRUE(wait_until(
        [&] {
            typed = typed_after_second_prompt(run.output());
            return typed.has_value();
        },
        20s))
        << "no view typed; the terminal answered " << escaped(file_in(run.folder, "answers"));
    std::printf("dragged from cell %d,%d to %d,%d; the companion typed %s\n", from_column, from_row,
                to_column, to_row, typed->c_str());
    const auto typed_bounds = view_of_line(*typed);
    ASSERT_TRUE(typed_bounds) << escaped(*typed);
    EXPECT_EQ(typed_view(*typed_bounds), *typed) << "not as the companion types a view";
    const auto from = pixel_of_cell(cells, from_column, from_row);
    const auto to = pixel_of_cell(cells, to_column, to_row);
    ASSERT_TRUE(from && to);
    const ExploreGesture dragged = rectangle_of_drag(*from, *to);
    EXPECT_EQ(*typed, typed_view(bounds_of_rectangle(
                          example, {dragged.left, dragged.top, dragged.right, dragged.bottom})))
        << "not the view of the cells dragged over";

    const Screen second = picture_of(*typed_bounds);
    const PictureCheck second_check = wait_for_picture(run, server, area, second, 2);
    ASSERT_EQ(second_check.logged, 0) << "cells the bytes draw unlike the typed view's picture";
    EXPECT_EQ(second_check.shown, 0) << "cells xterm shows in other colours than the bytes give";

    // A plain key ends the session.
    ASSERT_TRUE(run.type("k"));
    ASSERT_TRUE(wait_until([&] { return exists_in(run.folder, "status"); }, 20s))
        << "the session did not end";
    EXPECT_EQ(file_in(run.folder, "status"), "exit 0\n");
    const std::string whole = run.output();
    TerminalSession emulator;
    open_emulator(emulator, size.columns, size.rows);
    feed_emulator(emulator, whole);
    EXPECT_EQ(shown_text(emulator, 0), echo_of(*typed_bounds));
    EXPECT_EQ(count_of(whole, " Input values:"), 2u);

    expect_mouse_reporting_left_off(run, 2);
    run.stop();
}

// The first process a process started, as /proc has it; -1 for none.
pid_t child_of(pid_t parent) {
    std::istringstream children(read_file("/proc/" + std::to_string(parent) + "/task/" +
                                          std::to_string(parent) + "/children"));
    pid_t child = -1;
    children >> child;
    return child;
}

// The session's other ways out while the picture waits: each leaves xterm
// with its mouse reporting off, and ends the session as its run ended.
TEST(CompanionInXterm, MouseReportingIsOffAfterEveryOtherWayOut) {
    if (const std::string reason = skip_reason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
#if defined(MANDELVIEW_SANITIZED)
    // Under the sanitizers a SIGSEGV handed on to their handler ends the run
    // with its report and status 1 instead, which the session ends with.
    const std::string fault_status = "exit 1\n";
#else
    const std::string fault_status = "signal " + std::to_string(SIGSEGV) + "\n";
#endif
    struct Case {
        const char* name;
        const char* typed;
        int companion_signal; // to the companion, which passes it on
        int program_signal;   // to the program itself
        std::string status;   // the relay's word for the session's end
    };
    const Case cases[] = {
        {"Ctrl+C", "\x03", 0, 0, "signal " + std::to_string(SIGINT) + "\n"},
        {"SIGTERM", "", SIGTERM, 0, "signal " + std::to_string(SIGTERM) + "\n"},
        {"a fault", "", 0, SIGSEGV, fault_status},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Example shown;
        show_the_example(shown);
        if (HasFatalFailure()) {
            return;
        }
        XtermRun& run = shown.run;
        // xterm runs the relay, the relay the companion, the companion the program.
        const pid_t companion_pid = child_of(child_of(run.pid));
        ASSERT_GT(companion_pid, 0);
        if (c.companion_signal != 0) {
            kill(companion_pid, c.companion_signal);
        }
        if (c.program_signal != 0) {
            const pid_t program = child_of(companion_pid);
            ASSERT_GT(program, 0);
            kill(program, c.program_signal);
        }
        ASSERT_TRUE(run.type(c.typed));
        ASSERT_TRUE(wait_until([&] { return exists_in(run.folder, "status"); }, 20s))
            << "the session did not end";
        EXPECT_EQ(file_in(run.folder, "status"), c.status);
        expect_mouse_reporting_left_off(run, 1);
        run.stop();
    }
}

} // namespace
