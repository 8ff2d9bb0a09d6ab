// What must be put back on the way out of the process, whatever ends it. Each
// part of the platform that changes something outside the process (the tty's
// settings, the terminal's colours and cursor, the window, the snapshot still
// to be written) registers its steps when it makes the change, and withdraws
// them when it undoes the change itself. The registry names none of them.
//
// Steps run last-registered first, so that a part's steps run before those of
// the parts that were there before it. The order the platform relies on:
//   - single-key mode is entered before the display opens, so the tty's
//     settings come back last, after every write to the terminal;
//   - the display registers the snapshot before it opens its backend, and the
//     backend registers itself in its open(): the backend leaves the picture
//     before a line about the snapshot is written, so that the line lands
//     under the picture rather than in it;
//   - end_process writes its report (the arithmetic's trap report) after every
//     step, so the report too comes after the picture is left.
// Around a stop (Ctrl+Z) the stop steps run in the same order, and the
// continue steps in the opposite one: the tty in single-key mode first, then
// the picture shown again.
#pragma once

struct ExitSteps {
    // The way out: end_process, an exit signal acted on, a library's exit().
    void (*at_exit)() = nullptr;
    // The way out from inside a signal handler (a second signal while the
    // first is still pending, a fault): async-signal-safe calls only.
    void (*in_signal_handler)() = nullptr;
    // Before the process stops: what the user's terminal needs back meanwhile.
    void (*before_stop)() = nullptr;
    // After the process goes on.
    void (*after_continue)() = nullptr;
    // Before a stop from inside a signal handler (a second Ctrl+Z while the
    // first is still pending): async-signal-safe calls only. Unlike
    // in_signal_handler, the process goes on afterwards.
    void (*before_stop_in_signal_handler)() = nullptr;
};

// steps must stay valid while registered (a constant of the registrant's).
// Registering steps that are registered already changes nothing; so does
// withdrawing steps that are not.
void register_exit_steps(const ExitSteps& steps);
void withdraw_exit_steps(const ExitSteps& steps);

// Each registered at_exit once, last-registered first, each withdrawn before
// it runs: the registry is empty afterwards, and a step that ends up back
// here does not run twice.
void run_exit_steps();

// Every registered in_signal_handler, last-registered first, without
// withdrawing anything. Async-signal-safe.
void run_signal_handler_steps();

// Every registered before_stop_in_signal_handler, last-registered first.
// Async-signal-safe.
void run_signal_handler_stop_steps();

// Every before_stop, last-registered first; every after_continue, first-
// registered first.
void run_stop_steps();
void run_continue_steps();
