// The signals that end or stop the process while the picture is up.
#pragma once

#include <signal.h>

// While the graphics mode is on, SIGINT, SIGTERM, SIGHUP and SIGQUIT end the
// process through handle_pending_signal, which the display and keyboard
// services call at every operation: the exit steps run (the snapshot is
// saved, the terminal put back), then the signal's default action ends the
// process. A second signal before that acts at once, from the handler, with
// the registry's async-signal-safe steps.
//
// Ctrl+Z (SIGTSTP) over the same span runs the stop steps before the process
// stops; when it goes on (SIGCONT), the continue steps run.
void catch_exit_signals();
void release_exit_signals();
void handle_pending_signal();

// The exit and stop signals blocked until release_held_signals, which puts
// back the mask as it was.
struct SignalsHeld {
    sigset_t previous;
};
SignalsHeld hold_exit_signals();
void release_held_signals(const SignalsHeld& held);

// The exit and stop signals blocked for good: the process is on its way out.
void block_exit_signals();
