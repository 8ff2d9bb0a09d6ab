// The picture on the controlling terminal: two pixels per character cell, or
// the pixels themselves where the terminal takes sixel or kitty images, drawn
// as it is scanned, with only the cells or strips that changed sent again.
#include "platform/display/terminal/backend.h"

#include "platform/console/console.h"
#include "platform/console/streams.h"
#include "platform/display/sequences.h"
#include "platform/display/terminal/classification.h"
#include "platform/display/terminal/drawing.h"
#include "platform/display/terminal/identity.h"
#include "platform/display/terminal/mouse_reports.h"
#include "platform/display/terminal/replies.h"
#include "platform/display/terminal/terminfo.h"
#include "platform/display/terminal/tty.h"
#include "platform/keyboard/standard_input.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"
#include "platform/process/system.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

// The drawing looks for finished cells about 30 times a second, and a burst
// of window size changes costs one redraw.
constexpr auto update_interval = std::chrono::milliseconds(33);

using namespace sequences;

// How far the display is in its life, from open to close: the drawing as
// the scan goes, then the key wait's, where the cursor is kept parked.
enum class Stage { closed, drawing, drawing_over };

// Whether the process is on its way out: on the way out or before a stop,
// writes wait only briefly; before a stop, strips not yet made wait for the
// redraw after it.
enum class Way { staying, leaving, stopping };

// What the terminal takes: everything; nothing more until the process goes
// on after a stop, which draws it all again (it took no output in time on
// the way out, or memory allows no smaller picture); nothing ever again (it
// hung up).
enum class Output { taken, stalled, lost };

// The display's one state.
struct TerminalState {
    Stage stage = Stage::closed;
    Way way = Way::staying;
    Output output = Output::taken;
    // A size change waits for its redraw.
    bool resize_pending = false;
};

struct TerminalDisplay {
    TerminalState state;
    const Screen* screen = nullptr;
    // The way chosen at open, or the one memory allowed since, and the
    // largest multiple of 320 x 240 a picture in pixels may take.
    TerminalGraphics graphics = TerminalGraphics::cells;
    int largest_scale = largest_pixel_scale;
    bool truecolor = false;
    std::uint32_t first_image_id = 1;
    std::unique_ptr<TerminalDrawing> drawing;
    // The last pixel drawn while the scan is on; nullopt once the wait began.
    std::optional<ScanPosition> scan;
    // When the drawing last looked for finished cells and last sent them;
    // when anything was last sent at all.
    Clock::time_point last_look{};
    Clock::time_point last_drawing_update{};
    Clock::time_point last_sent{};
    // What the terminal answered at start-up, where it was asked and did.
    std::optional<TerminalAnswers> answers;
    // Whether the key wait takes zoom gestures (MANDELVIEW_EXPLORE_FD): the
    // mouse is reported meanwhile, and standard input read for its reports;
    // what of them has come, the drag under way and the pointer's last pixel.
    bool exploring = false;
    std::string mouse_input;
    std::optional<PicturePixel> drag_from;
    PicturePixel drag_to;
    PicturePixel pointer{160, 100};
};

TerminalDisplay terminal;

bool is_open() {
    return terminal.state.stage != Stage::closed;
}

// Nothing more goes out until the process goes on after a stop; a terminal
// that hung up stays lost.
void stall_output() {
    if (terminal.state.output == Output::taken) {
        terminal.state.output = Output::stalled;
    }
}

void unstall_output() {
    if (terminal.state.output == Output::stalled) {
        terminal.state.output = Output::taken;
    }
}

// The reset every way out ends with, kept ready for a signal handler's way
// out too: after output cut short (what the terminal had not taken
// discarded), the sequence or string it was cut in ended (CAN, then the string
// terminator for a terminal that goes on with the string regardless) and what
// the drawing's way leaves open (a kitty transmission); then, either way, the
// end of a synchronised update, the terminal's own colours, the cursor shown
// and parked under the picture, where the shell's next line goes.
void prepare_reset() {
    std::string plain(end_update);
    if (terminal.exploring) {
        plain += mouse_reporting_off;
    }
    plain += reset_colours;
    plain += show_cursor;
    plain += terminal.drawing->park_anywhere();
    std::string when_cut(cancel);
    when_cut += string_terminator;
    when_cut += terminal.drawing->cut_short();
    when_cut += plain;
    prepare_tty_reset(when_cut, plain);
}

void write_to_terminal(std::string_view bytes) {
    if (bytes.empty() || terminal.state.output != Output::taken) {
        return;
    }
    const TtyWrite written = write_tty(bytes, terminal.state.way != Way::staying);
    try {
        prepare_reset();
    } catch (const std::bad_alloc&) {
        // The reset prepared before stands: the drawing's state it names is
        // at most one write old.
    }
    switch (written) {
    case TtyWrite::written:
        break;
    case TtyWrite::stalled:
        stall_output();
        break;
    case TtyWrite::lost:
        // The terminal has gone (hung up): there is nothing left to draw on.
        terminal.state.output = Output::lost;
        break;
    }
}

// Sends out, with the cursor parked under the picture once the drawing is
// over, where text from elsewhere then lands.
void send(std::string out) {
    if (out.empty()) {
        return;
    }
    if (terminal.state.stage == Stage::drawing_over) {
        out += terminal.drawing->park();
    }
    write_to_terminal(out);
    terminal.last_sent = Clock::now();
}

// Whether a picture in pixels stops making its strips: a signal waits to be
// acted on, or the process is about to stop.
bool drawing_interrupted() {
    return exit_or_stop_pending() || terminal.state.way == Way::stopping;
}

std::unique_ptr<TerminalDrawing> new_drawing() {
    return make_drawing(terminal.graphics, terminal.screen->dac, terminal.truecolor,
                        terminal.first_image_id, drawing_interrupted, terminal.largest_scale);
}

// The whole screen again at the terminal's present size.
void redraw() {
    terminal.state.resize_pending = false;
    send(terminal.drawing->start(tty_size(), *terminal.screen, terminal.scan));
}

// What a picture of scale times 320 x 240 pixels is called in a message.
std::string picture_in_pixels(int scale) {
    if (scale == 0) {
        return "in pixels";
    }
    return "at " + std::to_string(320 * scale) + " x " + std::to_string(240 * scale) + " pixels";
}

// Memory ran out for the picture: it is drawn again at half the scale, and
// again, or in cells where it is as small as it gets, and one line on
// standard error, under the picture, says so. Where not even the cells can be
// drawn, nothing more is.
void fall_back_for_memory() {
    int scale = terminal.drawing->pixel_scale();
    const std::string failed = picture_in_pixels(scale);
    std::string removal;
    for (;;) {
        try {
            removal += terminal.drawing->remove();
        } catch (const std::bad_alloc&) {
            // What it showed stays; the redraw clears the text around it.
        }
        if (terminal.graphics == TerminalGraphics::cells) {
            stall_output(); // nothing smaller to draw
            write_error_line("mandelview: not enough memory to draw the picture on the terminal");
            return;
        }
        if (scale > 1) {
            scale /= 2;
            terminal.largest_scale = scale;
        } else {
            terminal.graphics = TerminalGraphics::cells;
        }
        try {
            terminal.drawing = new_drawing();
            std::string out = removal;
            out += terminal.drawing->start(tty_size(), *terminal.screen, terminal.scan);
            out += terminal.drawing->park();
            terminal.state.resize_pending = false;
            write_to_terminal(out);
            terminal.last_sent = Clock::now();
            write_error_line(
                "mandelview: not enough memory for the picture " + failed + ": it is drawn " +
                (terminal.graphics == TerminalGraphics::cells ? std::string("in character cells")
                                                              : picture_in_pixels(scale)));
            terminal.drawing->text_written();
            return;
        } catch (const std::bad_alloc&) {
            // Smaller still.
        }
    }
}

// Runs one of the display's steps; where memory runs out, the picture is
// drawn smaller (fall_back_for_memory) instead of the step's going on.
template <typename Step>
void with_fallback(Step step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
        fall_back_for_memory();
    }
}

// Takes note of a size change signalled since the last look.
void note_resize() {
    if (tty_size_changed()) {
        terminal.state.resize_pending = true;
    }
}

// A redraw for a new size waits until the last output is an interval old, so
// that a burst of size changes costs one.
bool redraw_due(Clock::time_point now) {
    return now - terminal.last_sent >= update_interval;
}

// Lets go of the terminal.
void release_terminal() {
    close_tty();
    terminal.state.stage = Stage::closed;
    terminal.screen = nullptr;
    terminal.drawing.reset();
}

// Everything drawn so far on the terminal (as far as a pending signal lets a
// picture in pixels be made), then the reset (see prepare_reset), which ends
// whatever the terminal had not taken in time.
void leave_picture_showing() {
    try {
        std::string out = terminal.drawing->changes(*terminal.screen, std::nullopt, false);
        out += terminal.drawing->park();
        out += show_cursor;
        write_to_terminal(out);
    } catch (const std::bad_alloc&) {
        // The picture stays as far as it went out; the reset still follows.
    }
    if (terminal.state.output != Output::lost) {
        reset_tty(terminal.state.output == Output::stalled);
    }
}

// Kitty image ids of this process's own, so that a picture an earlier run left
// on the terminal is not replaced: a range per process id, one id per strip.
std::uint32_t first_image_id() {
    constexpr std::uint32_t ids_per_process = 64;
    return 0x01000000u + (process_id() % 0x3FFFFu) * ids_per_process;
}

std::optional<TerminalGraphics> graphics_setting(const DisplaySetup& setup) {
    if (const auto code = setting_code(setup.settings, terminal_graphics_setting)) {
        return static_cast<TerminalGraphics>(*code);
    }
    return std::nullopt;
}

// The way MANDELVIEW_TERMINAL_GRAPHICS names, else the one the environment
// and the terminal's answers suggest.
TerminalGraphics graphics_for(const DisplaySetup& setup) {
    return choose_graphics(setup.environment, graphics_setting(setup), terminal.answers);
}

void abandon_terminal();
void suspend_terminal();
void resume_terminal();

// For a signal handler that ends or stops the process at once, even while
// the way out's own steps run: the reset (see prepare_reset), after
// discarding what the terminal has not taken where that was cut short, is
// being written or lags. Async-signal-safe.
void restore_terminal_display_now() {
    reset_tty_now();
}

// What the terminal needs back on every way out while the picture is up.
constexpr ExitSteps terminal_steps = {
    .at_exit = abandon_terminal,
    .in_signal_handler = restore_terminal_display_now,
    .before_stop = suspend_terminal,
    .after_continue = resume_terminal,
    .before_stop_in_signal_handler = restore_terminal_display_now,
};

bool open_terminal(const Screen& screen, const DisplaySetup& setup) {
    if (const std::string why_not = open_tty(); !why_not.empty()) {
        write_error_line("mandelview: no terminal to draw the picture on: " + why_not);
        return false;
    }
    terminal.state = {.stage = Stage::drawing};
    terminal.screen = &screen;
    terminal.exploring = setting_number(setup.settings, explore_setting).has_value();
    terminal.mouse_input.clear();
    terminal.drag_from.reset();
    terminal.pointer = {160, 100};
    terminal.graphics = graphics_for(setup);
    terminal.largest_scale = largest_pixel_scale;
    terminal.truecolor =
        takes_24_bit_colour(setup.environment) || system_terminal_colours() >= (1 << 24);
    terminal.first_image_id = first_image_id();
    terminal.drawing = new_drawing();
    terminal.scan.reset();
    prepare_reset();
    // Registered before the first byte goes out and withdrawn after the last,
    // so that a signal acted on from its handler never finds the cursor
    // hidden with nothing registered to show it again.
    register_exit_steps(terminal_steps);
    with_fallback(redraw);
    if (terminal.exploring) {
        write_to_terminal(mouse_reporting_on);
    }
    terminal.last_look = terminal.last_sent;
    terminal.last_drawing_update = terminal.last_sent;
    if (terminal.state.output == Output::lost) {
        release_terminal();
        withdraw_exit_steps(terminal_steps);
        write_error_line("mandelview: the terminal cannot be written to");
        return false;
    }
    return true;
}

void follow_pixel(int column, int row) {
    terminal.scan = ScanPosition{column, row};
    terminal.drawing->mark(column, row);
    const Clock::time_point now = Clock::now();
    if (now - terminal.last_look < update_interval) {
        return;
    }
    terminal.last_look = now;
    note_resize();
    if (terminal.state.resize_pending && redraw_due(now)) {
        redraw();
    } else if (auto due = terminal.drawing->drawing_update(
                   *terminal.screen, *terminal.scan,
                   std::chrono::duration_cast<std::chrono::milliseconds>(
                       now - terminal.last_drawing_update))) {
        send(std::move(*due));
    } else {
        return;
    }
    terminal.last_drawing_update = now;
}

void pixel_changed_terminal(const Screen&, int column, int row) {
    with_fallback([&] { follow_pixel(column, row); });
}

void follow_key_wait(int timeout_ms) {
    if (terminal.state.stage != Stage::drawing_over) {
        // The drawing is complete: every cell is final, and the cursor goes
        // under the picture.
        terminal.scan.reset();
        terminal.state.stage = Stage::drawing_over;
        std::string out = terminal.drawing->changes(*terminal.screen, std::nullopt, false);
        out += terminal.drawing->park();
        write_to_terminal(out);
        terminal.last_sent = Clock::now();
    }
    note_resize();
    if (terminal.state.resize_pending && redraw_due(Clock::now())) {
        redraw();
    }
    send(terminal.drawing->changes(*terminal.screen, std::nullopt, false));

    int wait_ms = timeout_ms;
    if (terminal.state.resize_pending) {
        const auto until_due = update_interval - (Clock::now() - terminal.last_sent);
        const auto until_due_ms = std::chrono::ceil<std::chrono::milliseconds>(until_due).count();
        wait_ms = static_cast<int>(std::clamp<long long>(until_due_ms, 0, timeout_ms));
    }
    wait_for_input_or_resize(wait_ms);
    note_resize();
    if (terminal.state.resize_pending && redraw_due(Clock::now())) {
        redraw();
    }
}

// The picture's pixel at a cell, as the picture is laid out now.
std::optional<PicturePixel> pixel_at_cell(int column, int row) {
    if (terminal.graphics == TerminalGraphics::cells) {
        return pixel_of_cell(fit_cell_picture(tty_size()), column, row);
    }
    return pixel_of_cell(fit_pixel_picture(tty_size(), terminal.largest_scale), column, row);
}

// One input of the mouse or keyboard while exploring; true when it ends the
// wait (a gesture, or a key).
bool take_input(const TerminalInput& input) {
    using Kind = TerminalInput::Kind;
    const std::optional<PicturePixel> pixel = pixel_at_cell(input.column, input.row);
    const auto zoom = [](bool in, PicturePixel about) {
        choose_explore_gesture(
            {in ? GestureKind::zoom_in : GestureKind::zoom_out, about.column, about.row});
        return true;
    };
    switch (input.kind) {
    case Kind::press:
        terminal.drag_from = pixel;
        if (pixel) {
            terminal.drag_to = *pixel;
            terminal.pointer = *pixel;
        }
        return false;
    case Kind::drag:
        if (pixel) {
            terminal.drag_to = *pixel;
            terminal.pointer = *pixel;
        }
        return false;
    case Kind::release:
        if (pixel) {
            terminal.drag_to = *pixel;
        }
        if (terminal.drag_from && *terminal.drag_from != terminal.drag_to) {
            choose_explore_gesture(rectangle_of_drag(*terminal.drag_from, terminal.drag_to));
            return true;
        }
        terminal.drag_from.reset();
        return false;
    case Kind::wheel_in:
    case Kind::wheel_out:
        if (!pixel) {
            return false;
        }
        return zoom(input.kind == Kind::wheel_in, *pixel);
    case Kind::zoom_in:
    case Kind::zoom_out:
        return zoom(input.kind == Kind::zoom_in, terminal.pointer);
    case Kind::back:
        choose_explore_gesture({GestureKind::back});
        return true;
    case Kind::forward:
        choose_explore_gesture({GestureKind::forward});
        return true;
    case Kind::key:
        return true;
    case Kind::other:
        break;
    }
    return false;
}

// While exploring, standard input is read here: its mouse reports are
// gestures, and any other byte is the key that ends the wait. The start of a
// report that stays unfinished for a whole step counts as a key.
bool read_gestures() {
    const bool more_came = wait_for_standard_input(0) == InputReadiness::standard_input;
    if (more_came) {
        std::array<unsigned char, 256> buffer;
        const std::size_t got = read_standard_input(buffer);
        if (got == 0) {
            return true; // the end of input ends the wait as it always does
        }
        terminal.mouse_input.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
    for (const TerminalInput& input :
         take_terminal_input(terminal.mouse_input, !more_came && !terminal.mouse_input.empty())) {
        if (take_input(input)) {
            return true;
        }
    }
    return false;
}

bool wait_for_key_terminal(int timeout_ms) {
    with_fallback([&] { follow_key_wait(timeout_ms); });
    if (terminal.exploring) {
        set_display_reads_standard_input();
        return read_gestures();
    }
    // Keys come through standard input; the terminal has none of its own.
    return false;
}

// The restore: what the terminal has not taken, where it lags, is not waited
// for but discarded, and ended as the reset ends it; then the picture is
// taken away and the text screen cleared, in the terminal's own colours.
void close_terminal() {
    if (!is_open()) {
        return;
    }
    std::string out;
    if (terminal.state.output != Output::lost && discard_tty_output_if_behind()) {
        out += cancel;
        out += string_terminator;
        out += terminal.drawing->cut_short();
    }
    unstall_output();
    try {
        out += terminal.drawing->remove();
    } catch (const std::bad_alloc&) {
        // The images go unremoved; the text screen is cleared all the same.
    }
    out += end_update;
    if (terminal.exploring) {
        out += mouse_reporting_off;
    }
    out += reset_colours;
    out += clear_screen;
    out += cursor_home;
    out += show_cursor;
    write_to_terminal(out);
    release_terminal();
    withdraw_exit_steps(terminal_steps);
}

void abandon_terminal() {
    if (!is_open()) {
        return;
    }
    terminal.state.way = Way::leaving;
    leave_picture_showing();
    release_terminal();
}

// Before a stop: the picture is left as it is (the strips not yet made wait
// for the redraw after the stop), then the reset.
void suspend_terminal() {
    if (is_open()) {
        terminal.state.way = Way::stopping;
        leave_picture_showing();
        terminal.state.way = Way::leaving;
    }
}

// Whatever was dropped before the stop, the whole picture goes out again.
void resume_terminal() {
    if (is_open()) {
        terminal.state.way = Way::staying;
        unstall_output();
        with_fallback(redraw);
    }
}

// How long one exchange waits for the terminal's answer: its Device
// Attributes come within milliseconds locally, and after about 600 ms over a
// link that holds each piece 300 ms each way. A terminal that never answers
// costs it once.
constexpr auto answer_bound = std::chrono::milliseconds(1000);

// Asks the terminal what questions names, in one exchange and, for the kitty
// query, a second once the first shows a terminal that can take it; the keys
// typed meanwhile go back to the terminal's input at the end. nullopt where
// the terminal was not asked or its Device Attributes never came.
std::optional<TerminalAnswers> ask_terminal(const TerminalQuestions& questions) {
    ReplyReader reader;
    std::string keys;
    const auto take = [&](std::string_view bytes) {
        keys += read_replies(reader, bytes);
        return reader.answers.device_attributes;
    };
    // One exchange; the keys typed before and during it go back at its end,
    // so that a second exchange finds them in their place.
    const auto exchange = [&](const std::string& question) {
        reader = {};
        keys.clear();
        std::string typed_before;
        const bool asked = ask_tty(question, answer_bound, take, typed_before);
        keys += end_replies(reader);
        give_back_typed_keys(typed_before, keys);
        return asked && reader.answers.device_attributes;
    };
    std::string question;
    if (questions.colours) {
        question += ask_colour_255;
    }
    question += ask_device_attributes;
    if (!exchange(question)) {
        return std::nullopt;
    }
    TerminalAnswers answers = reader.answers;
    if (asks_kitty_after(questions, answers)) {
        std::string kitty_question(ask_kitty_images);
        kitty_question += ask_device_attributes;
        if (exchange(kitty_question)) {
            answers.kitty_images = reader.answers.kitty_images;
        }
    }
    return answers;
}

// The adapter code the controlling terminal passes as, judged from the
// environment and, where that leaves it open, from what the terminal answers
// (kept for the way the picture is drawn); nullopt when there is no terminal
// to draw on. terminfo is asked only for the colour count.
std::optional<std::int16_t> terminal_adapter_code(const DisplaySetup& setup) {
    TerminalFacts facts;
    facts.has_terminal = controlling_terminal_present();
    const auto term = setup.environment.value("TERM");
    if (facts.has_terminal && term && !term->empty() && *term != "dumb") {
        facts.terminfo_colours = terminfo_colour_count(std::string(*term));
    }
    if (facts.has_terminal) {
        facts.system_colours = system_terminal_colours();
    }
    const auto query = setting_code(setup.settings, terminal_query_setting);
    if (query != static_cast<std::int16_t>(TerminalQuery::off)) {
        const TerminalQuestions questions = questions_for(
            setup.environment, facts, setup.named_by_setting, graphics_setting(setup));
        if (questions.any()) {
            terminal.answers = ask_terminal(questions);
            facts.answers = terminal.answers;
        }
    }
    return classify_terminal(setup.environment, facts, setup.named_by_setting, graphics_for(setup));
}

constexpr DisplayBackend terminal_display = {
    .identity = terminal_identity,
    .adapter_code = terminal_adapter_code,
    .open = open_terminal,
    .pixel_changed = pixel_changed_terminal,
    .close = close_terminal,
    .key_wait = wait_for_key_terminal,
};

} // namespace

const DisplayBackend& terminal_backend() {
    return terminal_display;
}
