// The signals that end or stop the process while the picture is up. The
// POSIX calls (sigaction, the signal masks, raise) are in
// posix_exit_signals.cpp; posix_exit_signals.h adds what other POSIX files
// need of them.
#pragma once

// At start-up, before anything else of the process: where the system delivers
// the requests to end in a way of its own (the Windows console's control
// events), they end the process at once as the signal's default action
// would, with 128 + n. POSIX signals need nothing here.
void start_exit_signals();

// While the graphics mode is on, every signal whose default action ends the
// process is caught: SIGINT, SIGTERM, SIGHUP and SIGQUIT always, the others
// (SIGUSR1, SIGUSR2, SIGALRM, the real-time signals, ...) unless something
// else already handles or ignores them (as the process's own SIGPIPE and
// SIGXFSZ handlers do). Such a signal is noted by its handler and acted on by
// handle_pending_signal, which the display and keyboard services call at every
// operation and the drawing at every point (interruption_point.h): the exit
// steps run (the snapshot is saved, the terminal put back), then the signal's
// default action ends the process. A second signal before that acts at once,
// from the handler, with the registry's async-signal-safe steps.
//
// A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS) and SIGABRT, which
// abort() raises and which cannot wait, act at once the same way; a fault the
// processor raised is then handed back to the action that was there before
// (the default, or a sanitizer's report).
//
// Ctrl+Z (SIGTSTP) over the same span runs the stop steps before the process
// stops; when it goes on (SIGCONT), the continue steps run.
void catch_exit_signals();
void release_exit_signals();
void handle_pending_signal();

// Whether an exit signal or a stop waits to be acted on: what would block the
// process meanwhile (a terminal that takes no output) should give up soon.
bool exit_or_stop_pending();

// The exit and stop signals held off until release_held_signals, which lets
// them through again as they were before the hold. Holds nest; each is
// released before the one around it.
struct SignalsHeld {
    int depth;
};
SignalsHeld hold_exit_signals();
void release_held_signals(const SignalsHeld& held);

// The exit and stop signals blocked for good: the process is on its way out.
void block_exit_signals();

// The interrupt key pressed where the process reads it itself (Ctrl+C in the
// window): noted and acted on as the terminal's interrupt key is.
void deliver_interrupt_key();
