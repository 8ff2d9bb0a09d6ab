// The controlling terminal as the terminal display draws on it: a descriptor of
// its own that never blocks, the window size changes it is told of, and writes
// that never hold up a signal. The POSIX calls (/dev/tty, ioctl, SIGWINCH,
// ppoll) are in posix_tty.cpp (a second system adds a sibling).
#pragma once

#include "platform/display/terminal/terminal_size.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// Whether the process has a controlling terminal that can be opened.
bool controlling_terminal_present();

// Asks the controlling terminal something: with its echo and line editing
// off, writes question, then hands each piece the terminal sends back to take
// until take returns true (the answer is complete) or bound has passed, and
// puts the terminal's settings back. What was typed before the question (read
// first, as the line editing had it, and already echoed) goes to typed_before:
// none of it is an answer. The exit and stop signals are caught meanwhile and
// acted on at once, with the settings back first. Returns false, having asked
// nothing, where there is no terminal, or the process is not in its
// foreground (asking would stop it).
bool ask_tty(std::string_view question, std::chrono::milliseconds bound,
             const std::function<bool(std::string_view)>& take, std::string& typed_before);

// Gives keys read while asking back to the terminal's input, in order: those
// typed before the question (echoed then, so not again), then those typed
// while it was asked (echoed now). Into the terminal's input queue, as if just
// typed, where the system lets a process do that; else, where standard input
// is that terminal, to standard input's next reads.
void give_back_typed_keys(std::string_view typed_before, std::string_view typed_while_asked);

// Opens the controlling terminal for drawing, for the display alone (its not
// blocking changes nothing for the standard streams on the same terminal),
// and starts taking note of changes of its size. Returns an empty string, or
// why it cannot ("/dev/tty: No such device or address").
std::string open_tty();

// Stops taking note of size changes and closes the terminal.
void close_tty();

// The terminal's size; the usual 80 x 24 where it gives none.
TerminalSize tty_size();

enum class TtyWrite {
    written,
    stalled, // the terminal took no output in time: the rest was dropped
    lost,    // the terminal has gone (hung up): nothing can be drawn on it
};

// Writes all of bytes. A terminal that takes no output (held by its flow
// control, or not read by its emulator) is waited for as long as that takes,
// since the user may have held it on purpose; but once a signal waits to be
// acted on, or when leaving (the way out, a stop), for about 20 ms at most.
TtyWrite write_tty(std::string_view bytes, bool leaving);

// Whether the terminal has lately kept the writes waiting for much of the
// time (a slow or a stopped reader): what is queued for it then takes long to
// arrive.
bool tty_behind();

// The way out's last write, a short reset, as a signal handler's way out
// writes it too (prepare it with prepare_tty_reset, and again whenever it
// changes). When the output was cut short (a write given up on), is being
// written, or the terminal is behind, what the terminal has not taken is
// discarded (tcflush) and when_cut follows, which ends whatever the discard
// cut; otherwise plain follows what went before. Either waits at most about
// 200 ms for a terminal that takes no output, then leaves the rest.
void prepare_tty_reset(std::string_view when_cut, std::string_view plain);
// Returns whether the output was discarded.
bool reset_tty(bool cut_short);
// For a signal handler that ends or stops the process at once, while the
// terminal is open. Async-signal-safe.
void reset_tty_now();

// For the restore: discards what the terminal has not taken when it is
// behind; returns whether it did.
bool discard_tty_output_if_behind();

// Whether the terminal's size changed since the last look.
bool tty_size_changed();

// Waits at most timeout_ms for standard input to have something or the
// terminal's size to change.
void wait_for_input_or_resize(int timeout_ms);
