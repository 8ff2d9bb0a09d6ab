// Whether standard input has something for the key wait: the POSIX calls
// (poll) are in posix_standard_input.cpp (a second system adds a sibling).
#pragma once

enum class InputReadiness {
    none,           // nothing within the time
    standard_input, // data, its end, a hang-up or a closed stream: the wait ends
    other,          // the other descriptor has something
};

// Waits at most timeout_ms (0: not at all) for standard input to have
// something, or the system's descriptor other to (a window system's
// connection, a pipe a signal handler writes to; -1 for none). Returns early
// for a signal caught meanwhile, with none.
InputReadiness wait_for_standard_input(int timeout_ms, int other = -1);
