// The keyboard status: whether a character is waiting on standard input.
#pragma once

#include <cstdint>

// Non-zero when a character (or the end of input, or a hang-up) is waiting on
// standard input; never reads it. Waits at most 10 ms for one to arrive.
std::int16_t key_available();
