// The keyboard status: whether a character is waiting on standard input, or
// a key on the display the picture is shown on.
#pragma once

#include <cstdint>
#include <optional>

// Non-zero when a character (or the end of input, or a hang-up) is waiting on
// standard input, or the display's key source has a key; never reads a
// character. Waits at most 10 ms for one to arrive.
std::int16_t key_available();

// One step of the key wait on a display's own events: shows everything drawn
// so far, then handles the display's events for at most timeout_ms, returning
// early when standard input has something to read. True when the display
// itself has a key for the program.
using DisplayKeyWait = bool (*)(int timeout_ms);

// From now on key_available waits through wait as well; nullptr when the
// display goes, leaving standard input alone. The display services install a
// backend's wait when it opens and clear it when it closes.
void set_display_key_wait(DisplayKeyWait wait);

// From now on until the display's wait goes, standard input is the display's
// own to read (its mouse reports while it takes zoom gestures): the display's
// wait alone says whether there is a key.
void set_display_reads_standard_input();

// One step of the display's key wait: nullopt when the display has no key
// source (then only standard input counts), else whether it has a key.
std::optional<bool> wait_for_display_key(int timeout_ms);
