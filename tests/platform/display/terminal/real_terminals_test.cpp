// The program in real terminal emulators, each started as a user starts it,
// under a private X server (foot under Weston): the program runs with no
// setting of its own and without DISPLAY or WAYLAND_DISPLAY, the example is
// typed, and the test checks the way it chose, the picture the terminal shows
// (every pixel, for a picture in pixels; every cell, as the bytes draw them,
// for cells), the echo and the exit status. A relay (support/terminal_relay)
// runs in the terminal in place of the user's command line and keeps what
// passes between the program and the terminal; a run of its own asks each
// terminal the questions the program may ask, to hold the replies the program
// is built on.
#include "platform/display/terminal/pixel_geometry.h"
#include "platform/display/terminal/sixel.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/scaled_picture.h"
#include "support/shown_cells.h"
#include "support/terminal_session.h"
#include "support/terminal_ways.h"
#include "support/xvfb_server.h"
#include "support/xwd_image.h"
#ifdef MANDELVIEW_WESTON_SEAT_MODULE
#include "support/weston_server.h"
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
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

// How a terminal turns the picture's colours into the 8-bit ones on its screen.
enum class Colours {
    exact,           // kitty images: the 8-bit values sent
    sixel_rounded,   // a sixel percent rounded to 8 bits
    sixel_truncated, // a sixel percent to 8 bits, the fraction dropped
    sixel_16_bit_x11 // a sixel percent as a 16-bit X colour, its upper byte kept (xterm)
};

std::uint32_t shown_rgb(Colours colours, const DacColour& colour) {
    switch (colours) {
    case Colours::exact:
        return palette_rgb(colour);
    case Colours::sixel_rounded:
        return sixel_rgb(colour);
    case Colours::sixel_truncated: {
        const auto level = [](std::uint8_t v) {
            return static_cast<std::uint32_t>(dac_to_percent(v) * 255 / 100);
        };
        return level(colour.red) << 16 | level(colour.green) << 8 | level(colour.blue);
    }
    case Colours::sixel_16_bit_x11:
        break;
    }
    const auto level = [](std::uint8_t v) {
        return static_cast<std::uint32_t>(dac_to_percent(v) * 65535 / 100 >> 8);
    };
    return level(colour.red) << 16 | level(colour.green) << 8 | level(colour.blue);
}

enum class Server { x, wayland };

// The replies a terminal gives, verbatim: its Device Attributes, what it says
// of its colour register 255 (empty: nothing), and whether it takes the kitty
// graphics query.
struct Replies {
    std::string attributes;
    std::string colour_register;
    bool kitty = false;
};

// One terminal as a user starts it. In command, "{relay}" stands for the
// relay's command line (the program and what the relay changes of its
// environment, as the user's shell line would); "{folder}" for the run's folder.
struct TerminalCase {
    const char* name = "";
    const char* executable = ""; // what must be installed
    Server server = Server::x;
    std::vector<std::string> command;
    std::vector<std::string> environment; // besides the session's own
    std::vector<std::string> program_changes;
    // What the row is about in the program's environment: NAME=VALUE set,
    // -NAME unset.
    std::vector<std::string> program_sees;
    Way expected = Way::nothing;
    Colours colours = Colours::exact;
    Replies replies;
    // Whether the text it shows at the prompt is looked at, cell by cell.
    bool text_looked_at = false;
    // Whether the kitty graphics query may go to it: where a terminal hints
    // at the protocol and answers as one that skips what it does not know.
    bool may_ask_kitty = false;
};

// A row by its name in the test's messages.
void PrintTo(const TerminalCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string da1_xterm = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string register_st = "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\";
const std::string register_bel = "\x1b]4;255;rgb:eeee/eeee/eeee\a";

std::vector<TerminalCase> terminal_cases() {
    return {
        {.name = "xterm",
         .executable = "xterm",
         .command = {"xterm", "-e", "{relay}"},
         .program_sees = {"TERM=xterm"},
         .expected = Way::cells_256,
         .replies = {da1_xterm, register_st, false},
         .text_looked_at = true},
        {.name = "xterm_vt340",
         .executable = "xterm",
         .command = {"xterm", "-ti", "vt340", "-e", "{relay}"},
         .program_sees = {"TERM=xterm"},
         .expected = Way::sixel,
         .colours = Colours::sixel_16_bit_x11,
         .replies = {"\x1b[?63;1;2;4;6;9;15;16;22;28c", register_st, false}},
        {.name = "pterm",
         .executable = "pterm",
         .command = {"pterm", "-e", "{relay}"},
         .program_sees = {"TERM=xterm"},
         .expected = Way::cells_256,
         .replies = {"\x1b[?6c", register_bel, false}},
        {.name = "konsole",
         .executable = "konsole",
         .command = {"konsole", "-e", "{relay}"},
         .program_sees = {"TERM=xterm-256color"},
         .expected = Way::kitty,
         .replies = {"\x1b[?62;1;4c", register_bel, true},
         .may_ask_kitty = true},
        {.name = "kitty",
         .executable = "kitty",
         .command = {"kitty", "{relay}"},
         // Its OpenGL from Mesa's software rasteriser on the X server.
         .environment = {"LIBGL_ALWAYS_SOFTWARE=1"},
         .program_sees = {"TERM=xterm-kitty"},
         .expected = Way::kitty,
         .replies = {"\x1b[?62;c", register_st, true},
         .may_ask_kitty = true},
        // Started from a shell in kitty: the variable kitty sets is inherited.
        {.name = "urxvt_from_kitty",
         .executable = "urxvt",
         .command = {"urxvt", "-e", "{relay}"},
         .environment = {"KITTY_WINDOW_ID=1"},
         .program_sees = {"KITTY_WINDOW_ID=1", "TERM=rxvt-unicode-256color"},
         .expected = Way::cells_256,
         // urxvt ends its answer with a lone ESC.
         .replies = {"\x1b[?1;2c", "\x1b]4;255;rgb:eeee/eeee/eeee\x1b", false},
         .text_looked_at = true},
        // Where the host has no terminfo entry of urxvt's own: the answer
        // for the colour register decides.
        {.name = "urxvt_as_xterm",
         .executable = "urxvt",
         .command = {"urxvt", "-e", "{relay}"},
         .program_changes = {"TERM=xterm"},
         .program_sees = {"TERM=xterm"},
         .expected = Way::cells_256,
         .replies = {"\x1b[?1;2c", "\x1b]4;255;rgb:eeee/eeee/eeee\x1b", false},
         .text_looked_at = true},
        {.name = "mlterm",
         .executable = "mlterm",
         .command = {"mlterm", "-e", "{relay}"},
         .program_sees = {"TERM=mlterm"},
         .expected = Way::sixel,
         .colours = Colours::sixel_truncated,
         .replies = {"\x1b[?63;1;2;3;4;6;7;15;18;22;29c", register_st, false}},
        {.name = "foot",
         .executable = "foot",
         .server = Server::wayland,
         // The headless output has no physical size, from which foot's
         // default font size (dpi-aware) makes cells of 1 x 4 pixels.
         .command = {"foot", "-o", "dpi-aware=no", "{relay}"},
         .program_sees = {"TERM=foot"},
         .expected = Way::sixel,
         .colours = Colours::sixel_truncated,
         .replies = {"\x1b[?62;4;22c", register_st, false}},
        // The same terminals with the TERM users give them where the host
        // they log in to lacks their own terminal description: the answers
        // tell the way.
        {.name = "mlterm_as_xterm",
         .executable = "mlterm",
         .command = {"mlterm", "-e", "{relay}"},
         .program_changes = {"TERM=xterm"},
         .program_sees = {"TERM=xterm"},
         .expected = Way::sixel,
         .colours = Colours::sixel_truncated,
         .replies = {"\x1b[?63;1;2;3;4;6;7;15;18;22;29c", register_st, false}},
        {.name = "foot_as_xterm_256color",
         .executable = "foot",
         .server = Server::wayland,
         .command = {"foot", "-o", "dpi-aware=no", "{relay}"},
         .program_changes = {"TERM=xterm-256color"},
         .program_sees = {"TERM=xterm-256color"},
         .expected = Way::sixel,
         .colours = Colours::sixel_truncated,
         .replies = {"\x1b[?62;4;22c", register_st, false}},
        {.name = "kitty_as_xterm_256color",
         .executable = "kitty",
         .command = {"kitty", "{relay}"},
         .environment = {"LIBGL_ALWAYS_SOFTWARE=1"},
         .program_changes = {"TERM=xterm-256color"},
         .program_sees = {"TERM=xterm-256color"},
         .expected = Way::kitty,
         .replies = {"\x1b[?62;c", register_st, true},
         .may_ask_kitty = true},
        // With no configuration of its own, on a socket of the run's own;
        // tmux answers the attributes itself and passes nothing else.
        {.name = "tmux_in_xterm",
         .executable = "tmux",
         .command = {"xterm", "-e", "tmux", "-S", "{folder}/tmux", "-f", "/dev/null", "new-session",
                     "{relay}"},
         .program_sees = {"TERM=tmux-256color"},
         .expected = Way::cells_256,
         .replies = {"\x1b[?1;2c", "", false}},
        // The same with the passthrough to a terminal that shows sixel turned
        // on: the program still draws in cells.
        {.name = "tmux_passing_through_to_xterm_vt340",
         .executable = "tmux",
         .command = {"xterm", "-ti", "vt340", "-e", "tmux", "-S", "{folder}/tmux", "-f",
                     "/dev/null", "start-server", ";", "set", "-g", "allow-passthrough", "on", ";",
                     "new-session", "{relay}"},
         .program_sees = {"TERM=tmux-256color"},
         .expected = Way::cells_256,
         .replies = {"\x1b[?1;2c", "", false}},
        // screen in an xterm of 256 colours names its terminal
        // screen.xterm-256color; su, sudo and ssh lose STY, and a variable of
        // the terminal outside leaks through.
        {.name = "screen_without_sty",
         .executable = "screen",
         .command = {"xterm", "-tn", "xterm-256color", "-e", "screen", "-c", "/dev/null",
                     "{relay}"},
         .environment = {"KITTY_WINDOW_ID=1", "SCREENDIR={folder}/screens"},
         .program_changes = {"-STY"},
         .program_sees = {"TERM=screen.xterm-256color", "-STY", "KITTY_WINDOW_ID=1"},
         .expected = Way::cells_256,
         .replies = {"\x1b[?1;2c", "", false}},
        {.name = "screen_with_truecolor",
         .executable = "screen",
         .command = {"xterm", "-tn", "xterm-256color", "-e", "screen", "-c", "/dev/null",
                     "{relay}"},
         // xterm hands its shell no COLORTERM: it leaks in from a shell's
         // profile, ssh's SendEnv or sudo -E.
         .environment = {"SCREENDIR={folder}/screens"},
         .program_changes = {"COLORTERM=truecolor"},
         .program_sees = {"TERM=screen.xterm-256color", "COLORTERM=truecolor"},
         .expected = Way::cells_256,
         .replies = {"\x1b[?1;2c", "", false}},
    };
}

const std::string example_input = "-2 1.5 -1.25 1.25\n";
const std::string example_echo = " Input values:   -2.000000   1.500000  -1.250000   1.250000 ";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Bytes as C escapes, for messages and the report.
std::string escaped(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x1b) {
            text += "ESC";
        } else if (byte == '\a') {
            text += "BEL";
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

std::string file_in(const std::string& folder, const std::string& name) {
    return read_file(folder + "/" + name);
}

bool exists_in(const std::string& folder, const std::string& name) {
    return access((folder + "/" + name).c_str(), F_OK) == 0;
}

// Whether an executable of that name is on the PATH the terminals get.
bool installed(const std::string& executable) {
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        if (access((std::string(folder) + "/" + executable).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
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

// The display a terminal runs on: a private X server, or Weston.
struct DisplayServer {
    XvfbServer x;
#ifdef MANDELVIEW_WESTON_SEAT_MODULE
    WestonServer wayland;
#endif
    std::string failure;
};

bool start_display_server(DisplayServer& server, Server kind) {
    if (kind == Server::x) {
        server.x = start_xvfb("1280x1024x24");
        server.failure = server.x.failure;
        return !server.x.display.empty();
    }
#ifdef MANDELVIEW_WESTON_SEAT_MODULE
    // A seat, which foot needs for its window.
    server.wayland = start_weston({.width = 1024, .height = 768, .scale = 1, .seat = true});
    server.failure = server.wayland.failure;
    return server.wayland.failure.empty();
#else
    server.failure = "this build has no Weston harness (the window display is left out)";
    return false;
#endif
}

std::optional<RgbImage> screenshot(const DisplayServer& server, Server kind) {
    if (kind == Server::x) {
        return parse_xwd(run_on_display(server.x, "xwd -silent -root"));
    }
#ifdef MANDELVIEW_WESTON_SEAT_MODULE
    return take_screenshot(server.wayland);
#else
    return std::nullopt;
#endif
}

// Whether a window of some size is mapped on the X server: the terminal's own
// (there is no window manager, so its top-level windows are the root's
// children).
bool window_mapped(const XvfbServer& server) {
    const std::string children = run_on_display(server, "xwininfo -root -children");
    static const std::regex child("\\n\\s+(0x[0-9a-f]+) ");
    for (auto at = std::sregex_iterator(children.begin(), children.end(), child);
         at != std::sregex_iterator(); ++at) {
        const std::string info = run_on_display(server, "xwininfo -id " + (*at)[1].str());
        std::smatch size;
        static const std::regex width("Width: ([0-9]+)\\s+Height: ([0-9]+)");
        if (info.find("Map State: IsViewable") != std::string::npos &&
            std::regex_search(info, size, width) && std::stoi(size[1]) >= 100 &&
            std::stoi(size[2]) >= 100) {
            return true;
        }
    }
    return false;
}

// A terminal started for the test, with the relay in it.
struct TerminalRun {
    std::string folder;
    pid_t pid = -1;
    int keys = -1; // the relay's FIFO, for reading and writing

    TerminalRun() = default;
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;
    ~TerminalRun() { stop(); }

    // Closes the relay's keys, which ends the relay, then the terminal.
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
};

struct TerminalSizeFile {
    TerminalSize size;
    bool read = false;
};

TerminalSizeFile read_size(const std::string& folder) {
    std::istringstream text(file_in(folder, "size"));
    TerminalSizeFile file;
    file.read = static_cast<bool>(text >> file.size.columns >> file.size.rows >>
                                  file.size.pixel_width >> file.size.pixel_height);
    return file;
}

// Starts the terminal of c with the relay in it (relay_arguments after the
// run's folder) and waits until it shows: the relay started by its shell and,
// on the X server, its window mapped; on Weston, foot's cells at their size.
// An empty string when it is ready, else why not.
std::string start_terminal(TerminalRun& run, const TerminalCase& c, const DisplayServer& server,
                           const std::vector<std::string>& relay_arguments) {
    run.folder = make_temporary_folder();
    if (run.folder.empty()) {
        return "no folder";
    }
    for (const char* folder : {"/home", "/runtime", "/screens"}) {
        mkdir((run.folder + folder).c_str(), 0700);
    }
    const std::string keys = run.folder + "/keys";
    if (mkfifo(keys.c_str(), 0600) != 0) {
        return "no FIFO";
    }
    // Read and write, so that the open waits for no reader.
    run.keys = open(keys.c_str(), O_RDWR | O_CLOEXEC);

    std::vector<std::string> relay = {MANDELVIEW_TERMINAL_RELAY, run.folder};
    relay.insert(relay.end(), relay_arguments.begin(), relay_arguments.end());
    std::vector<std::string> argv;
    for (const std::string& argument : c.command) {
        if (argument == "{relay}") {
            argv.insert(argv.end(), relay.begin(), relay.end());
        } else {
            argv.push_back(replaced(argument, "{folder}", run.folder));
        }
    }
    std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                            "HOME=" + run.folder + "/home", "LANG=C.UTF-8",
                                            "SHELL=/bin/sh"};
    if (c.server == Server::x) {
        environment.push_back("DISPLAY=" + server.x.display);
        environment.push_back("XDG_RUNTIME_DIR=" + run.folder + "/runtime");
    }
#ifdef MANDELVIEW_WESTON_SEAT_MODULE
    else {
        environment.push_back("WAYLAND_DISPLAY=" + server.wayland.socket);
        environment.push_back("XDG_RUNTIME_DIR=" + server.wayland.folder);
    }
#endif
    for (const std::string& entry : c.environment) {
        environment.push_back(replaced(entry, "{folder}", run.folder));
    }
    if (const char* threads = std::getenv("MANDELVIEW_THREADS")) {
        environment.push_back("MANDELVIEW_THREADS=" + std::string(threads));
    }
    std::vector<char*> args = exec_list(argv);
    std::vector<char*> envp = exec_list(environment);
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
            if (!still_running(run.pid, 0ms)) {
                return true;
            }
            const TerminalSizeFile size = read_size(run.folder);
            if (!size.read || !exists_in(run.folder, "environment")) {
                return false;
            }
            if (c.server == Server::wayland) {
                // foot settles its size once the compositor has configured
                // its window and it has its font: cells of a few pixels
                // until then.
                return size.size.pixel_width >= 4 * size.size.columns &&
                       size.size.pixel_height >= 8 * size.size.rows;
            }
            return window_mapped(server.x);
        },
        30s);
    if (!still_running(run.pid, 0ms)) {
        return std::string(c.command.front()) + " ended at its start";
    }
    if (!ready) {
        return std::string(c.command.front()) + " showed no window with the relay in it in 30 s";
    }
    return {};
}

bool send_keys(const TerminalRun& run, const std::string& keys) {
    return write(run.keys, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

// Whether the program sent the kitty graphics query (a=q).
bool asks_kitty(const std::string& output) {
    static const std::regex kitty_query("\x1b_G[^;\x1b]*a=q");
    return std::regex_search(output, kitty_query);
}

// The questions the program sent its terminal, by name.
std::string questions_asked(const std::string& output) {
    std::string asked;
    if (output.find("\x1b]4;255;?") != std::string::npos) {
        asked += " the colour register 255,";
    }
    if (asks_kitty(output)) {
        asked += " the kitty graphics query,";
    }
    if (output.find("\x1b[c") != std::string::npos || output.find("\x1b[0c") != std::string::npos) {
        asked += " the device attributes,";
    }
    if (asked.empty()) {
        return "nothing";
    }
    asked.pop_back();
    return asked.substr(1);
}

// The place of the picture on the screen: where every pixel of its top row
// is as the terminal should show it.
std::optional<std::pair<int, int>>
find_picture(const RgbImage& shot, const std::vector<std::uint32_t>& top_row, int height) {
    const int width = static_cast<int>(top_row.size());
    for (int y = 0; y + height <= shot.height; ++y) {
        for (int x = 0; x + width <= shot.width; ++x) {
            if (shot.at(x, y) != top_row.front() || shot.at(x + width - 1, y) != top_row.back()) {
                continue;
            }
            bool same = true;
            for (int i = 1; i < width - 1 && same; ++i) {
                same = shot.at(x + i, y) == top_row[static_cast<std::size_t>(i)];
            }
            if (same) {
                return std::pair{x, y};
            }
        }
    }
    return std::nullopt;
}

struct PixelCheck {
    bool found = false;
    int picture_wrong = -1; // pixels of the picture unlike the palette
    int around_wrong = -1;  // pixels of the cleared text area around it not black
};

PixelCheck check_pixel_picture(const RgbImage& shot, const PixelGeometry& geometry,
                               const TerminalSize& size, const Screen& screen, Colours colours) {
    const auto colour_of = [&](const DacColour& colour) { return shown_rgb(colours, colour); };
    const std::vector<std::uint8_t> indices =
        scaled_indices(screen, geometry.width, geometry.height);
    std::vector<std::uint32_t> top_row;
    for (int x = 0; x < geometry.width; ++x) {
        top_row.push_back(colour_of(screen.dac[indices[static_cast<std::size_t>(x)]]));
    }
    PixelCheck check;
    const auto place = find_picture(shot, top_row, geometry.height);
    if (!place) {
        return check;
    }
    check.found = true;
    const auto [left, top] = *place;
    check.picture_wrong =
        pixels_differing(shot, left, top, screen, geometry.width, geometry.height, colour_of);
    // The text area, from the picture's cell; above its bottom line, black
    // around the picture.
    const int area_left = left - geometry.left * geometry.cell_width;
    const int area_top = top - geometry.top * geometry.cell_height;
    check.around_wrong = 0;
    for (int y = 0; y < (size.rows - 1) * geometry.cell_height; ++y) {
        for (int x = 0; x < size.columns * geometry.cell_width; ++x) {
            const int sx = area_left + x;
            const int sy = area_top + y;
            const bool inside =
                sx >= left && sx < left + geometry.width && sy >= top && sy < top + geometry.height;
            const bool on_screen = sx >= 0 && sy >= 0 && sx < shot.width && sy < shot.height;
            check.around_wrong += !inside && (!on_screen || shot.at(sx, sy) != 0);
        }
    }
    return check;
}

// The output without its application program commands (ESC _ ... ESC \\, the
// kitty protocol's strings), which a terminal that follows the standard
// skips and libvterm 0.1.4 shows as text.
std::string without_program_commands(const std::string& output) {
    std::string kept;
    std::size_t at = 0;
    for (std::size_t start = output.find("\x1b_"); start != std::string::npos;
         start = output.find("\x1b_", at)) {
        kept.append(output, at, start - at);
        const std::size_t end = output.find("\x1b\\", start + 2);
        if (end == std::string::npos) {
            return kept;
        }
        at = end + 2;
    }
    kept.append(output, at);
    return kept;
}

// The emulator at the terminal's size, fed with what the output shows on a
// terminal that follows the standard.
void feed_as_shown(TerminalSession& emulator, const TerminalSize& size, const std::string& output) {
    open_emulator(emulator, size.columns, size.rows);
    feed_emulator(emulator, without_program_commands(output));
}

// The cells the output draws, read by libvterm at the terminal's size.
int cells_wrong(const std::string& output, const TerminalSize& size, const Screen& screen,
                bool truecolor) {
    TerminalSession emulator;
    feed_as_shown(emulator, size, output);
    return cells_differing(emulator, screen, size, truecolor);
}

// The cells of the terminal's text area that show something other than its
// background (the cursor's cell left out) against those where a terminal that
// follows the bytes shows a character: how many differ, and which. The text
// area is looked for near the window's corner, after the terminal's own border
// and scroll bar.
struct TextCheck {
    int differing = -1;
    std::string cells; // "column,row" of each that differs
};

TextCheck check_text(const RgbImage& shot, const TerminalSize& size, const std::string& output) {
    TerminalSession emulator;
    feed_as_shown(emulator, size, output);
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(emulator.vterm), &cursor);
    const int cell_width = size.pixel_width / size.columns;
    const int cell_height = size.pixel_height / size.rows;
    constexpr int most_across = 24;
    constexpr int most_down = 12;
    // The background: the commonest colour where the text area may be.
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < std::min(shot.height, size.rows * cell_height + most_down); ++y) {
        for (int x = 0; x < std::min(shot.width, size.columns * cell_width + most_across); ++x) {
            ++counts[shot.at(x, y)];
        }
    }
    const std::uint32_t background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    TextCheck best;
    for (int top = 0; top < most_down; ++top) {
        for (int left = 0; left < most_across; ++left) {
            TextCheck check{0, {}};
            for (int row = 0; row < size.rows; ++row) {
                for (int column = 0; column < size.columns; ++column) {
                    if (row == cursor.row && column == cursor.col) {
                        continue;
                    }
                    const char32_t glyph = shown_cell(emulator, column, row).glyph;
                    const bool character = glyph != 0 && glyph != U' ';
                    bool ink = false;
                    for (int y = 0; y < cell_height && !ink; ++y) {
                        for (int x = 0; x < cell_width && !ink; ++x) {
                            const int sx = left + column * cell_width + x;
                            const int sy = top + row * cell_height + y;
                            ink = sx >= shot.width || sy >= shot.height ||
                                  shot.at(sx, sy) != background;
                        }
                    }
                    if (character != ink) {
                        ++check.differing;
                        check.cells.append(" ").append(std::to_string(column));
                        check.cells.append(",").append(std::to_string(row));
                    }
                }
            }
            if (best.differing < 0 || check.differing < best.differing) {
                best = check;
            }
        }
    }
    return best;
}

class RealTerminal : public testing::TestWithParam<TerminalCase> {};

std::string skip_reason(const TerminalCase& c) {
    if (!installed(c.executable)) {
        return std::string(c.executable) + " is not installed";
    }
    if (c.server == Server::x && c.command.front() != c.executable &&
        !installed(c.command.front())) {
        return c.command.front() + " is not installed";
    }
#ifndef MANDELVIEW_WESTON_SEAT_MODULE
    if (c.server == Server::wayland) {
        return "this build has no Weston harness (the window display is left out)";
    }
#endif
    return {};
}

// What each terminal answers to the questions the program may ask: the
// replies the choice of the way is built on.
TEST_P(RealTerminal, AnswersTheQuestionsAsExpected) {
    const TerminalCase& c = GetParam();
    if (const std::string reason = skip_reason(c); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    DisplayServer server;
    ASSERT_TRUE(start_display_server(server, c.server)) << server.failure;
    TerminalRun run;
    const std::string failure = start_terminal(run, c, server, {"--ask"});
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(send_keys(run, "s"));
    ASSERT_TRUE(wait_until([&] { return exists_in(run.folder, "status"); }, 20s))
        << "the relay got no replies";
    const std::string attributes = file_in(run.folder, "reply-attributes");
    const std::string colour = file_in(run.folder, "reply-colour");
    const std::string kitty = file_in(run.folder, "reply-kitty");
    std::printf("%s replies: attributes %s; colour register 255 %s; kitty query %s\n", c.name,
                escaped(attributes).c_str(), escaped(colour).c_str(), escaped(kitty).c_str());
    EXPECT_EQ(escaped(attributes), escaped(c.replies.attributes));
    EXPECT_EQ(escaped(colour), escaped(c.replies.colour_register + c.replies.attributes));
    EXPECT_EQ(escaped(kitty), escaped((c.replies.kitty ? "\x1b_Gi=31;OK\x1b\\" : std::string()) +
                                      c.replies.attributes));
    run.stop();
}

// The example run in the terminal: its bounds typed at the prompt, or
// straight away with the command (typed_ahead), while the program may be
// asking the terminal.
void run_the_example(const TerminalCase& c, bool typed_ahead) {
    const auto started = std::chrono::steady_clock::now();
    static const Screen example = render_offscreen({-2, 1.5, -1.25, 1.25});
    DisplayServer server;
    ASSERT_TRUE(start_display_server(server, c.server)) << server.failure;
    TerminalRun run;
    std::vector<std::string> relay_arguments = c.program_changes;
    relay_arguments.push_back("--");
    relay_arguments.push_back(MANDELVIEW_BINARY);
    const std::string failure = start_terminal(run, c, server, relay_arguments);
    ASSERT_EQ(failure, "");
    const auto output = [&] { return file_in(run.folder, "output"); };

    ASSERT_TRUE(send_keys(run, typed_ahead ? "s" + example_input : "s"));
    ASSERT_TRUE(wait_until([&] { return output().find("Enter:") != std::string::npos; }, 20s))
        << "no prompt: " << escaped(output());
    // The program's environment is what the row is about, and holds no
    // display and no setting that would choose for it.
    std::vector<std::string> program_environment;
    {
        std::istringstream lines(file_in(run.folder, "program-environment"));
        for (std::string line; std::getline(lines, line);) {
            program_environment.push_back(line);
        }
    }
    const auto has_variable = [&](const std::string& name) {
        return std::any_of(program_environment.begin(), program_environment.end(),
                           [&](const std::string& entry) { return entry.starts_with(name + "="); });
    };
    for (const std::string& wanted : c.program_sees) {
        if (wanted.starts_with("-")) {
            EXPECT_FALSE(has_variable(wanted.substr(1))) << wanted.substr(1) << " is set";
        } else {
            EXPECT_NE(std::find(program_environment.begin(), program_environment.end(), wanted),
                      program_environment.end())
                << wanted << " is not in the environment";
        }
    }
    for (const std::string& entry : program_environment) {
        EXPECT_TRUE(!entry.starts_with("MANDELVIEW_") || entry.starts_with("MANDELVIEW_THREADS="))
            << entry;
    }
    EXPECT_FALSE(has_variable("DISPLAY"));
    EXPECT_FALSE(has_variable("WAYLAND_DISPLAY"));

    const TerminalSizeFile size_file = read_size(run.folder);
    ASSERT_TRUE(size_file.read);
    const TerminalSize size = size_file.size;

    // No question shows on the screen: what the terminal shows is what the
    // bytes the program wrote draw on a terminal that follows them.
    if (c.text_looked_at && !typed_ahead) {
        TextCheck check;
        wait_until(
            [&] {
                if (const auto shot = screenshot(server, c.server)) {
                    check = check_text(*shot, size, output());
                }
                return check.differing == 0;
            },
            10s);
        EXPECT_EQ(check.differing, 0)
            << "cells on the screen unlike the text the program wrote:" << check.cells;
    }

    if (!typed_ahead) {
        ASSERT_TRUE(send_keys(run, example_input));
    }
    // The picture, or the error.
    std::string drawn;
    ASSERT_TRUE(wait_until(
        [&] {
            drawn = output();
            const Way way = way_taken(drawn);
            return exists_in(run.folder, "status") ||
                   (way != Way::nothing && way != Way::graphics_mode_error);
        },
        20s))
        << "nothing drawn: " << escaped(drawn);
    const Way way = way_taken(drawn);
    const std::string answers = file_in(run.folder, "answers");
    std::printf("%s (%d x %d cells, %d x %d pixels): asked %s; answered %s; took %s\n", c.name,
                size.columns, size.rows, size.pixel_width, size.pixel_height,
                questions_asked(drawn).c_str(), escaped(answers).c_str(), way_name(way));
    testing::Test::RecordProperty("way", way_name(way));
    EXPECT_TRUE(!asks_kitty(drawn) || c.may_ask_kitty) << "the kitty graphics query was sent";
    EXPECT_EQ(way_name(way), std::string(way_name(c.expected)));

    if (way == Way::sixel || way == Way::kitty) {
        const PixelGeometry geometry = fit_pixel_picture(size);
        EXPECT_FALSE(geometry.sized_by_cells) << "the terminal gave no pixel size";
        // Konsole, kitty and foot show kitty images and sixel as they are sent;
        // a way the row does not expect is looked at in its own colours.
        const Colours colours = way == Way::kitty             ? Colours::exact
                                : c.colours == Colours::exact ? Colours::sixel_rounded
                                                              : c.colours;
        PixelCheck check;
        wait_until(
            [&] {
                if (const auto shot = screenshot(server, c.server)) {
                    check = check_pixel_picture(*shot, geometry, size, example, colours);
                }
                return check.found && check.picture_wrong == 0 && check.around_wrong == 0;
            },
            20s);
        EXPECT_TRUE(check.found) << "no " << geometry.width << " x " << geometry.height
                                 << " picture on the screen";
        EXPECT_EQ(check.picture_wrong, 0) << "of " << geometry.width * geometry.height;
        EXPECT_EQ(check.around_wrong, 0) << "pixels around the picture not black";
    } else if (way == Way::cells_256 || way == Way::cells_24_bit) {
        int wrong = -1;
        wait_until(
            [&] {
                wrong = cells_wrong(output(), size, example, way == Way::cells_24_bit);
                return wrong == 0;
            },
            20s);
        EXPECT_EQ(wrong, 0) << "cells unlike the picture";
    }

    if (way != Way::graphics_mode_error) {
        ASSERT_TRUE(send_keys(run, "k"));
    }
    ASSERT_TRUE(wait_until([&] { return exists_in(run.folder, "status"); }, 20s))
        << "the program did not end";
    const std::string status = file_in(run.folder, "status");
    const std::string whole = output();
    if (c.expected == Way::graphics_mode_error) {
        EXPECT_EQ(status, "exit 2\n");
    } else {
        EXPECT_EQ(status, "exit 0\n")
            << escaped(whole.substr(whole.size() > 300 ? whole.size() - 300 : 0));
        TerminalSession emulator;
        feed_as_shown(emulator, size, whole);
        EXPECT_EQ(shown_text(emulator, 0), example_echo);
    }
    if (way == Way::cells_256) {
        EXPECT_EQ(whole.find("8;2;"), std::string::npos) << "a 24-bit colour among 256";
    }
    // The prompt's example, and the terminal's echo of the typed line: once,
    // neither lost nor doubled.
    std::size_t typed_shown = 0;
    for (std::size_t at = whole.find("-2 1.5 -1.25 1.25"); at != std::string::npos;
         at = whole.find("-2 1.5 -1.25 1.25", at + 1)) {
        ++typed_shown;
    }
    EXPECT_EQ(typed_shown, 2u) << escaped(whole.substr(0, 400));
    run.stop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %.1f s\n", c.name, seconds);
}

// The program as a user runs it in the terminal: the way it takes, the
// picture the terminal shows, the echo and the exit status.
TEST_P(RealTerminal, ShowsTheBestPictureItCan) {
    if (const std::string reason = skip_reason(GetParam()); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    run_the_example(GetParam(), false);
}

// Keys typed while the program asks the terminal stay the user's.
TEST_P(RealTerminal, KeepsTheBoundsTypedAhead) {
    if (const std::string reason = skip_reason(GetParam()); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    run_the_example(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminal, testing::ValuesIn(terminal_cases()),
                         [](const testing::TestParamInfo<TerminalCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
