// The terminal mode that makes one keystroke enough while the picture is up.
#pragma once

// When standard input is a terminal: non-canonical input without echo and
// without XON/XOFF flow control (the interrupt keys still work), so that a
// single key, Ctrl+S and Ctrl+Q included, is seen as it is pressed.
// What it changes is registered with the exit steps until leave_key_mode.
void enter_key_mode();

// Puts the terminal's settings back as they were, leaving any typed key queued
// for whatever reads the terminal next, except a lone end-of-file character,
// which is discarded so that it cannot end the user's shell.
void leave_key_mode();
