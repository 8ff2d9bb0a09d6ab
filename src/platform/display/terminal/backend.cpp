// The picture on the controlling terminal: two pixels per character cell, or
// the pixels themselves where the terminal takes sixel or kitty images, drawn
// as it is scanned, with only the cells or strips that changed sent again.
#include "platform/display/terminal/backend.h"

#include "platform/console/console.h"
#include "platform/display/terminal/cell_encoder.h"
#include "platform/display/terminal/classification.h"
#include "platform/display/terminal/colours.h"
#include "platform/display/terminal/picture.h"
#include "platform/display/terminal/pixel_picture.h"
#include "platform/display/terminal/sequences.h"
#include "platform/display/terminal/terminfo.h"
#include "platform/keyboard/keyboard.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"
#include "platform/process/settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The drawing looks for finished cells about 30 times a second, and a burst
// of window size changes costs one redraw.
constexpr auto update_interval = std::chrono::milliseconds(33);
// How long a terminal that takes no output (held by the terminal's flow
// control, or not read by its emulator) is waited for once the process is on
// its way out or a signal waits to be acted on; then what is left is dropped.
constexpr auto stall_limit_when_leaving = std::chrono::milliseconds(20);

using namespace sequences;

// For a signal handler: one write of a constant, no string built.
constexpr char reset_at_once[] = "\x1b[0m\x1b[?25h";
static_assert(std::string_view(reset_at_once).substr(0, reset_colours.size()) == reset_colours &&
              std::string_view(reset_at_once).substr(reset_colours.size()) == show_cursor);

struct TerminalDisplay {
    int tty = -1;
    bool output_lost = false;
    // The terminal took no output in time on the way out: nothing more is
    // sent until the process goes on after a stop, which draws it all again.
    bool output_stalled = false;
    // On the way out or before a stop: writes wait only briefly.
    bool leaving = false;
    bool truecolor = false;
    const Screen* screen = nullptr;
    // What MANDELVIEW_TERMINAL_GRAPHICS asks for, and the way chosen at open.
    TerminalGraphics graphics_setting = TerminalGraphics::guess;
    PictureProtocol protocol = PictureProtocol::cells;
    // The cells, for PictureProtocol::cells.
    TerminalPalette colours{};
    TerminalPicture picture;
    TerminalPen pen;
    // The strips, for sixel and kitty.
    PixelPicture pixels;
    // The last pixel drawn while the scan is on; nullopt once the wait began.
    std::optional<ScanPosition> scan;
    // From the first step of the key wait on, the cursor is kept parked.
    bool drawing_over = false;
    // When the drawing last looked for finished cells and last sent them, with
    // the cell columns finished then; when anything was last sent at all.
    Clock::time_point last_look{};
    Clock::time_point last_drawing_update{};
    int columns_finished_at_update = 0;
    Clock::time_point last_sent{};
    bool resize_pending = false;
    int wake_pipe[2] = {-1, -1};
    struct sigaction previous_resize_action {};
};

TerminalDisplay terminal;

// Shared with the signal handlers.
volatile std::sig_atomic_t resize_signalled = 0;
volatile std::sig_atomic_t wake_fd = -1;
volatile std::sig_atomic_t reset_fd = -1;

// The window size changed: noted for the next drawing step, and the key wait's
// poll is woken through the pipe.
void on_resize(int) {
    const int saved_errno = errno;
    resize_signalled = 1;
    if (const int fd = wake_fd; fd >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
    }
    errno = saved_errno;
}

// Waits until the terminal takes output again: for as long as that takes
// while the program draws or waits for a key (the user may have held the
// output on purpose), but once a signal waits to be acted on or the process
// is leaving, for stall_limit_when_leaving at most. The check of the pending
// signal and the wait are one step (ppoll with the signals held until then),
// so a signal cannot slip in between them. False when it gave up.
bool wait_until_terminal_takes_output() {
    std::optional<Clock::time_point> give_up_at;
    for (;;) {
        const SignalsHeld held = hold_exit_signals();
        if (!give_up_at && (terminal.leaving || exit_or_stop_pending())) {
            give_up_at = Clock::now() + stall_limit_when_leaving;
        }
        timespec left{};
        if (give_up_at) {
            const auto remaining = std::max(*give_up_at - Clock::now(), Clock::duration::zero());
            const auto nanoseconds =
                std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
            left = {static_cast<time_t>(nanoseconds / 1'000'000'000),
                    static_cast<long>(nanoseconds % 1'000'000'000)};
        }
        pollfd writable{terminal.tty, POLLOUT, 0};
        const int ready = ppoll(&writable, 1, give_up_at ? &left : nullptr, &held.previous);
        const int error = errno;
        release_held_signals(held);
        if (ready > 0) {
            return true; // writable, or an error the next write reports
        }
        if (ready == 0 || error != EINTR) {
            return false;
        }
    }
}

// The terminal's descriptor does not block: a terminal that takes no output
// is waited for as above, never inside a write that no signal could end.
void write_to_terminal(std::string_view bytes) {
    while (!bytes.empty() && !terminal.output_lost && !terminal.output_stalled) {
        const ssize_t written = write(terminal.tty, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            terminal.output_stalled = !wait_until_terminal_takes_output();
        } else {
            // The terminal has gone (hung up): there is nothing left to draw on.
            terminal.output_lost = true;
        }
    }
}

TerminalSize terminal_size() {
    winsize size{};
    if (ioctl(terminal.tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return {};
    }
    return {size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
}

bool shows_pixels() {
    return terminal.protocol != PictureProtocol::cells;
}

// The terminal's own colours and the cursor under the picture.
std::string park() {
    return shows_pixels() ? encode_pixel_park(terminal.pixels)
                          : encode_park(terminal.picture, terminal.pen);
}

// Once the drawing is over, the cursor waits under the picture, where text
// from elsewhere then lands.
void park_when_drawing_over(std::string& out) {
    if (terminal.drawing_over) {
        out += park();
    }
}

// What changed, in one synchronised update: the cells or strips the scan has
// finished (all of them when scan is nullopt); with unfinished_too, the strips
// it is in as far as they are drawn.
std::string changes(std::optional<ScanPosition> scan, bool unfinished_too = false) {
    if (shows_pixels()) {
        return encode_pixel_update(terminal.pixels, *terminal.screen, scan, unfinished_too);
    }
    return encode_update(terminal.picture, *terminal.screen, terminal.colours, terminal.truecolor,
                         scan, terminal.pen);
}

// Sends what changed (see changes).
bool update(std::optional<ScanPosition> scan, bool unfinished_too = false) {
    std::string out = changes(scan, unfinished_too);
    if (out.empty()) {
        return false;
    }
    park_when_drawing_over(out);
    write_to_terminal(out);
    terminal.last_sent = Clock::now();
    return true;
}

// The whole screen again at the terminal's present size.
void redraw() {
    terminal.resize_pending = false;
    std::string out =
        shows_pixels()
            ? encode_pixel_redraw(terminal.pixels, terminal_size(), *terminal.screen, terminal.scan)
            : encode_redraw(terminal.picture, terminal_size(), *terminal.screen, terminal.colours,
                            terminal.truecolor, terminal.scan, terminal.pen);
    park_when_drawing_over(out);
    write_to_terminal(out);
    terminal.last_sent = Clock::now();
}

// Takes note of a size change signalled since the last look.
void note_resize() {
    if (resize_signalled == 0) {
        return;
    }
    resize_signalled = 0;
    char bytes[64];
    while (terminal.wake_pipe[0] >= 0 && read(terminal.wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
    terminal.resize_pending = true;
}

// A redraw for a new size waits until the last output is an interval old, so
// that a burst of size changes costs one.
bool redraw_due(Clock::time_point now) {
    return now - terminal.last_sent >= update_interval;
}

void catch_resize() {
    if (pipe2(terminal.wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_fd = terminal.wake_pipe[1];
    }
    resize_signalled = 0;
    struct sigaction action {};
    action.sa_handler = on_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &terminal.previous_resize_action);
}

// Lets go of the terminal: the resize handler, the pipe and the descriptor.
void release_terminal() {
    sigaction(SIGWINCH, &terminal.previous_resize_action, nullptr);
    reset_fd = -1;
    wake_fd = -1;
    for (int& fd : terminal.wake_pipe) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    close(terminal.tty);
    terminal.tty = -1;
    terminal.screen = nullptr;
}

// Everything drawn so far on the terminal, then its own colours and a visible
// cursor under the picture.
void leave_picture_showing() {
    std::string out = changes(std::nullopt);
    out += park();
    out += show_cursor;
    write_to_terminal(out);
}

// The terminal as the environment describes it; terminfo is asked only for
// the adapter code.
TerminalEnvironment terminal_environment() {
    TerminalEnvironment environment;
    environment.term = environment_value("TERM");
    environment.colorterm = environment_value("COLORTERM");
    environment.term_program = environment_value("TERM_PROGRAM");
    environment.kitty_window_id = environment_value("KITTY_WINDOW_ID");
    environment.ghostty_resources_dir = environment_value("GHOSTTY_RESOURCES_DIR");
    environment.tmux = environment_value("TMUX");
    return environment;
}

// Kitty image ids of this process's own, so that a picture an earlier run left
// on the terminal is not replaced: a range per process id, one id per strip.
std::uint32_t first_image_id() {
    constexpr std::uint32_t ids_per_process = 64;
    const auto pid = static_cast<std::uint32_t>(getpid());
    return 0x01000000u + (pid % 0x3FFFFu) * ids_per_process;
}

void abandon_terminal();
void restore_terminal_display_now();
void suspend_terminal();
void resume_terminal();
bool wait_for_key_terminal(int timeout_ms);

// What the terminal needs back on every way out while the picture is up.
constexpr ExitSteps terminal_steps = {
    .at_exit = abandon_terminal,
    .in_signal_handler = restore_terminal_display_now,
    .before_stop = suspend_terminal,
    .after_continue = resume_terminal,
    .before_stop_in_signal_handler = restore_terminal_display_now,
};

bool open_terminal(const Screen& screen, const std::string&) {
    // A descriptor of the display's own, which it alone uses: its not blocking
    // changes nothing for the standard streams on the same terminal.
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (tty < 0) {
        write_error_line(std::string("mandelview: no terminal to draw the picture on: /dev/tty: ") +
                         std::strerror(errno));
        return false;
    }
    terminal.tty = tty;
    terminal.output_lost = false;
    terminal.output_stalled = false;
    terminal.leaving = false;
    terminal.screen = &screen;
    terminal.truecolor =
        takes_24_bit_colour(environment_value("TERM"), environment_value("COLORTERM"));
    terminal.colours = terminal_palette(screen.dac, terminal.truecolor);
    terminal.protocol = choose_picture_protocol(terminal_environment(), terminal.graphics_setting);
    terminal.pixels = make_pixel_picture({}, terminal.protocol, first_image_id());
    terminal.scan.reset();
    terminal.drawing_over = false;
    catch_resize();
    reset_fd = tty;
    // Registered before the first byte goes out and withdrawn after the last,
    // so that a signal acted on from its handler never finds the cursor
    // hidden with nothing registered to show it again.
    register_exit_steps(terminal_steps);
    redraw();
    terminal.last_look = terminal.last_sent;
    terminal.last_drawing_update = terminal.last_sent;
    terminal.columns_finished_at_update = 0;
    if (terminal.output_lost) {
        release_terminal();
        withdraw_exit_steps(terminal_steps);
        write_error_line("mandelview: the terminal cannot be written to");
        return false;
    }
    set_display_key_wait(wait_for_key_terminal);
    return true;
}

// The drawing in pixels: each look sends the strips finished since the last,
// and once a second without one, the strip the scan is in, so that a slow
// column is seen growing.
void pixel_drawing_step(Clock::time_point now) {
    constexpr auto longest_pause = std::chrono::milliseconds(1000);
    bool sent = true;
    if (terminal.resize_pending && redraw_due(now)) {
        redraw();
    } else if (!update(terminal.scan)) {
        sent = now - terminal.last_drawing_update >= longest_pause && update(terminal.scan, true);
    }
    if (sent) {
        terminal.last_drawing_update = now;
    }
}

void pixel_changed_terminal(const Screen&, int column, int row) {
    terminal.scan = ScanPosition{column, row};
    if (shows_pixels()) {
        mark_pixel_column(terminal.pixels, column);
    } else {
        mark_pixel(terminal.picture, column, row);
    }
    const Clock::time_point now = Clock::now();
    if (now - terminal.last_look < update_interval) {
        return;
    }
    terminal.last_look = now;
    note_resize();
    if (shows_pixels()) {
        pixel_drawing_step(now);
        return;
    }
    const int finished = finished_cell_columns(terminal.picture.geometry, *terminal.scan);
    if (terminal.resize_pending && redraw_due(now)) {
        redraw();
    } else if (drawing_update_due(terminal.picture.geometry,
                                  finished - terminal.columns_finished_at_update,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(
                                      now - terminal.last_drawing_update))) {
        update(terminal.scan);
    } else {
        return;
    }
    terminal.last_drawing_update = now;
    terminal.columns_finished_at_update =
        finished_cell_columns(terminal.picture.geometry, *terminal.scan);
}

bool wait_for_key_terminal(int timeout_ms) {
    if (!terminal.drawing_over) {
        // The drawing is complete: every cell is final, and the cursor goes
        // under the picture.
        terminal.scan.reset();
        terminal.drawing_over = true;
        std::string out = changes(std::nullopt);
        out += park();
        write_to_terminal(out);
        terminal.last_sent = Clock::now();
    }
    note_resize();
    if (terminal.resize_pending && redraw_due(Clock::now())) {
        redraw();
    }
    update(std::nullopt);

    int wait_ms = timeout_ms;
    if (terminal.resize_pending) {
        const auto until_due = update_interval - (Clock::now() - terminal.last_sent);
        const auto until_due_ms = std::chrono::ceil<std::chrono::milliseconds>(until_due).count();
        wait_ms = static_cast<int>(std::clamp<long long>(until_due_ms, 0, timeout_ms));
    }
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal.wake_pipe[0], POLLIN, 0}};
    poll(ready, terminal.wake_pipe[0] >= 0 ? 2 : 1, wait_ms);
    note_resize();
    if (terminal.resize_pending && redraw_due(Clock::now())) {
        redraw();
    }
    // Keys come through standard input; the terminal has none of its own.
    return false;
}

void close_terminal() {
    if (terminal.tty < 0) {
        return;
    }
    set_display_key_wait(nullptr);
    std::string out = encode_pixel_removal(terminal.pixels);
    out += reset_colours;
    out += clear_screen;
    out += cursor_home;
    out += show_cursor;
    write_to_terminal(out);
    release_terminal();
    withdraw_exit_steps(terminal_steps);
}

void abandon_terminal() {
    if (terminal.tty < 0) {
        return;
    }
    terminal.leaving = true;
    leave_picture_showing();
    release_terminal();
}

void suspend_terminal() {
    if (terminal.tty >= 0) {
        terminal.leaving = true;
        leave_picture_showing();
    }
}

// Whatever was dropped before the stop, the whole picture goes out again.
void resume_terminal() {
    if (terminal.tty >= 0) {
        terminal.leaving = false;
        terminal.output_stalled = false;
        redraw();
    }
}

bool controlling_terminal_present() {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return false;
    }
    close(tty);
    return true;
}

// The adapter code the controlling terminal passes as, judged from the
// environment alone; nullopt when there is no terminal to draw on.
std::optional<std::int16_t> terminal_adapter_code(bool selected_by_setting) {
    TerminalEnvironment environment = terminal_environment();
    environment.has_terminal = controlling_terminal_present();
    if (environment.has_terminal && environment.term && !environment.term->empty() &&
        *environment.term != "dumb") {
        environment.terminfo_colours = terminfo_colour_count(std::string(*environment.term));
    }
    return classify_terminal(environment, selected_by_setting,
                             choose_picture_protocol(environment, terminal.graphics_setting));
}

// For a signal handler that ends or stops the process at once: resets the
// colours and shows the cursor on the terminal. Async-signal-safe.
void restore_terminal_display_now() {
    if (const int fd = reset_fd; fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = write(fd, reset_at_once, sizeof reset_at_once - 1);
    }
}

constexpr DisplayBackend terminal_display = {
    .adapter_code = terminal_adapter_code,
    .open = open_terminal,
    .pixel_changed = pixel_changed_terminal,
    .close = close_terminal,
};

} // namespace

const DisplayBackend& terminal_backend() {
    return terminal_display;
}

void use_terminal_graphics(TerminalGraphics graphics) {
    terminal.graphics_setting = graphics;
}
