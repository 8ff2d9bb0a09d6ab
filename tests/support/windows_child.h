// Runs the built program from inside Windows (wine, in the tests) with its
// standard streams on pipes made here, as a Windows shell's pipes are: the
// input written into one, standard output and error read from two others.
// The program is in a process group of its own, so that Ctrl+Break can be
// sent to it alone.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct WindowsRun {
    std::string input; // written into standard input's pipe
    // The pipe's writing end stays open after the input, until key_after has
    // passed (then one more byte, "x", and the end) or the program ends.
    bool keep_input_open = false;
    std::chrono::milliseconds key_after{-1};
    std::vector<std::string> environment; // added to the test's own, replacing the same names
    // Ctrl+Break to the program's process group this long after its start.
    std::chrono::milliseconds break_after{-1};
    // A hang guard only: the program is ended once this has passed.
    std::chrono::seconds timeout{60};
};

struct WindowsResult {
    int exit_status = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
    // What had reached standard output's pipe when the key was sent.
    std::string out_before_key;
    std::chrono::milliseconds took{};     // from the start to the end
    std::chrono::microseconds cpu_time{}; // the program's, user and kernel
};

// The program under test (MANDELVIEW_BINARY in MANDELVIEW_BINARY_FOLDER).
WindowsResult run_windows_child(const WindowsRun& run);
