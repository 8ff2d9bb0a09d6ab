// The signals that end the process while the picture is up.
#pragma once

// While the graphics mode is on, SIGINT, SIGTERM, SIGHUP and SIGQUIT end the
// process through handle_pending_signal, which the display and keyboard
// services call at every operation: the snapshot is saved and the terminal's
// settings put back, then the signal's default action ends the process.
void catch_exit_signals();
void release_exit_signals();
void handle_pending_signal();
