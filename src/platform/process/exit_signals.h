// The signals that end the process while the picture is up.
#pragma once

// While the graphics mode is on, SIGINT, SIGTERM, SIGHUP and SIGQUIT end the
// process through handle_pending_signal, which the display and keyboard
// services call at every operation: the snapshot is saved and the terminal's
// settings put back, then the signal's default action ends the process.
//
// Ctrl+Z (SIGTSTP) over the same span puts the terminal back (its settings and
// what the display changed) before the process stops; when it goes on
// (SIGCONT), the single-key settings return and the display shows the picture
// again.
void catch_exit_signals();
void release_exit_signals();
void handle_pending_signal();
