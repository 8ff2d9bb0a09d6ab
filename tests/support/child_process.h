// Runs the built program as a child process with stdin from a file and stdout
// and stderr to files, as a shell redirection would.
#pragma once

#include "support/temporary_folder.h"

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

struct ChildRun {
    std::string input;                    // the bytes of the stdin file
    std::vector<std::string> environment; // the child's whole environment
    std::string working_directory;        // empty for the current one
    int timeout_seconds = 60;
};

struct ChildResult {
    int exit_status = -1; // -1 when the child did not exit normally
    int killed_by = 0;    // the signal that ended it, if any
    std::string out;      // stdout bytes
    std::string err;      // stderr bytes
};

ChildResult run_child(const std::string& program, const ChildRun& run);

// Runs body in a forked child of the test with its standard error going to a
// file; body ends the child (through end_process, as the program ends).
struct ForkedResult {
    int exit_status = -1; // -1 when the child did not exit normally
    std::string err;      // its stderr bytes
};
ForkedResult run_forked(const std::function<void()>& body);

// Runs body in a forked child that stands for a test killed the way ctest
// kills one that overran its time (SIGKILL): body calls report with a line,
// which never returns; then the child is killed. Returns the line, empty when
// none came within 30 seconds.
using Report = std::function<void(const std::string& line)>;
std::string report_then_kill(const std::function<void(const Report& report)>& body);

// Whether the process runs (a zombie does not), waiting up to the time for it
// to end.
bool still_running(pid_t pid, std::chrono::milliseconds within);

// The processor time a running process has used so far, all its threads
// together, those that have ended included: the process's processor clock, to
// the nanosecond, where the system lets it be read; otherwise as /proc counts
// it, in whole clock ticks (up to 10 ms short).
std::chrono::microseconds cpu_time_so_far(pid_t pid);

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// files the tests open never take a standard stream's number (CI may run the
// tests with no standard input at all).
void ensure_standard_streams_open();

// In a forked child about to run a helper program (an X server, a
// compositor, a terminal): its standard streams all on /dev/null.
void silence_standard_streams();

// In a forked child about to run a service for the test (an X server, a
// compositor): SIGTERM, which each takes as the request to stop and clean up,
// once the thread that forked it ends, however the test ends; the end at once
// when the test, parent, has gone already.
void end_with_parent(pid_t parent);

// strings as the null-terminated list of pointers execve takes for its
// arguments and environment; valid while strings is, unchanged.
std::vector<char*> exec_list(const std::vector<std::string>& strings);

// environment for a run of the program: with the suite's own
// MANDELVIEW_THREADS added where the test sets none, so that a whole suite
// runs with the thread count it was started with.
std::vector<std::string> program_environment(const std::vector<std::string>& environment);

// The names in a folder, without "." and "..".
std::set<std::string> names_in(const std::string& folder);

// The whole content of a file, or an empty string.
std::string read_file(const std::string& path);
