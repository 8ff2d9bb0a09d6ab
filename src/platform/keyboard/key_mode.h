// The terminal mode that makes one keystroke enough while the picture is up.
#pragma once

// When standard input is a terminal: non-canonical input without echo (the
// interrupt keys still work), so that a single key is seen as it is pressed.
void enter_key_mode();

// Puts the terminal's settings back as they were, leaving any typed key queued
// for whatever reads the terminal next, except a lone end-of-file character,
// which is discarded so that it cannot end the user's shell.
void leave_key_mode();

// Only the settings, with async-signal-safe calls: for a signal handler.
void restore_terminal_settings_now();

// After a stop of the process, with the settings put back before it: single-key
// mode again, as entered before.
void reenter_key_mode();
