// The program on a pseudo-terminal of its own, started as a job-control shell
// starts a job (its own process group, in the foreground, under a session
// leader that waits for it), with everything it writes to the terminal fed to
// libvterm, so that a test can look at the screen a user would see.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>
#include <vterm.h>

// How the terminal answers what a program asks it. libvterm answers the
// Device Attributes itself, as a VT100 ("ESC [ ? 1 ; 2 c"), and nothing else
// the program asks; a reply given here answers its question as a real
// terminal would (replacing libvterm's where it is the attributes).
struct TerminalAnswering {
    std::string device_attributes; // e.g. xterm's "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"
    std::string colour_255;        // e.g. "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\"
    std::string kitty_images;      // e.g. "\x1b_Gi=31;OK\x1b\\"
    bool silent = false;           // nothing is answered, not even by libvterm
    // Each piece on its way between the program and the terminal, either way
    // (the output, the replies, the typed keys), is held this long, as over
    // a slow link.
    std::chrono::milliseconds link_delay{0};
};

struct TerminalSessionSettings {
    std::string program; // empty: MANDELVIEW_BINARY
    int columns = 80;
    int rows = 24;
    int pixel_width = 0;
    int pixel_height = 0;
    std::vector<std::string> environment; // the program's whole environment
    std::string stdout_path;              // empty: the terminal
    std::string stderr_path;              // empty: the terminal
    bool stop_ignored = false;            // started with SIGTSTP ignored
    long address_space_bytes = 0;         // RLIMIT_AS for the program; 0 for none
    TerminalAnswering answering;
};

// One cell as the emulated terminal shows it.
struct ShownCell {
    char32_t glyph = 0; // 0 for a cell never written or erased
    VTermColor foreground{};
    VTermColor background{};
};

struct TerminalSession {
    int master = -1;
    int slave = -1;
    pid_t leader = -1;  // the session leader, standing in for the shell
    pid_t program = -1; // mandelview
    int status_pipe = -1;
    bool ended = false;
    int wait_status = 0;
    termios original{};
    VTerm* vterm = nullptr;
    VTermScreen* screen = nullptr;
    bool cursor_visible = true;
    int scrolled_lines = 0; // lines pushed off the top
    std::string output;     // every byte the terminal received
    std::string unfinished; // the start of a character the next read completes
    std::size_t typed_bytes = 0;
    TerminalAnswering answering;
    // Pieces on their way over a slow link, each with the time it arrives.
    using InTransit = std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>>;
    InTransit to_terminal;
    InTransit to_program;
    std::size_t questions_looked_at = 0; // how much of output was looked at for questions

    TerminalSession() = default;
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    ~TerminalSession();
};

// Starts the program (MANDELVIEW_BINARY unless settings name another) on a
// new pseudo-terminal; false (with a test
// failure) when that cannot be done.
bool start_session(TerminalSession& session, const TerminalSessionSettings& settings);

// The emulator alone, for bytes fed by hand.
void open_emulator(TerminalSession& session, int columns, int rows);

// Hands bytes the terminal received to the emulator. A UTF-8 character cut off
// at the end is kept back until the rest arrives: libvterm 0.1.4 shows the rest
// of a character split after plain text as replacement characters, a cell
// each, which moves every later cell of the run to the right.
void feed_emulator(TerminalSession& session, std::string_view bytes);

// Feeds whatever the terminal has received to the emulator (most_bytes of it
// at most, as a slow emulator would), waiting at most wait_ms for the first
// byte; notes the program's end.
void pump(TerminalSession& session, int wait_ms, std::size_t most_bytes = SIZE_MAX);

// Notes the program's end without reading anything of the terminal, as an
// emulator that has stopped reading; returns whether it has ended.
bool note_end(TerminalSession& session);

// Pumps until done() holds or within_ms have passed; returns done().
template <typename Condition>
bool pump_until(TerminalSession& session, Condition done, int within_ms = 20000);

// Keys typed on the terminal's keyboard.
void type_keys(TerminalSession& session, std::string_view keys);

// A new window size (in pixels too, where given): the kernel tells the
// foreground process group.
void resize_terminal(TerminalSession& session, int columns, int rows, int pixel_width = 0,
                     int pixel_height = 0);

ShownCell shown_cell(const TerminalSession& session, int column, int row);
std::string shown_text(const TerminalSession& session, int row);

// The program's state letter from /proc ('R', 'S', 'T' for stopped, ...), or 0
// once it has ended.
char program_state(const TerminalSession& session);

// The terminal's settings as the program left them, and the input still queued.
termios terminal_settings(const TerminalSession& session);
std::string unread_input(const TerminalSession& session);

template <typename Condition>
bool pump_until(TerminalSession& session, Condition done, int within_ms) {
    for (int waited = 0; waited < within_ms; waited += 10) {
        if (done()) {
            return true;
        }
        pump(session, 10);
    }
    return done();
}
