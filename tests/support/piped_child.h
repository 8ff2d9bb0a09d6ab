// Runs the built program as a child process whose standard input is a stream
// of any length (fed through a pipe by a writer thread, or from a file), whose
// standard output and error may be a file, a pipe nobody reads or a full
// device, and which may start with standard descriptors closed. The child's
// peak resident memory is measured.
#pragma once

#include "support/child_process.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Bytes sent in order: each piece is its bytes repeated until total_bytes have
// gone out (the bytes once when total_bytes is 0, for ever when it is
// endless), then a pause before the next piece.
struct InputPiece {
    static constexpr std::uint64_t endless = UINT64_MAX;
    std::string bytes;
    std::uint64_t total_bytes = 0;
    std::chrono::milliseconds pause_after{0};
};

enum class InputFrom {
    pipe, // a writer thread feeds it; the stream ends when the pieces do
    file, // a file holding the pieces, written out first (no endless piece)
};

enum class OutputTo {
    file,        // a temporary file whose bytes the result holds
    closed_pipe, // a pipe whose reading end was closed before the program started
    full_device, // /dev/full
};

// What a signal's time counts: the time since the child was started, or the
// processor time the child has used (all its threads), which a busy machine
// does not stretch.
enum class SignalClock { wall, processor };

// A signal sent to the child once after has passed on its clock.
struct SentSignal {
    std::chrono::microseconds after;
    int signal;
    SignalClock clock = SignalClock::wall;
};

// Who the child runs as, when not as the test itself (which must be root).
struct RunAs {
    uid_t uid;
    gid_t gid;
};

struct PipedRun {
    std::vector<InputPiece> input;
    InputFrom input_from = InputFrom::pipe;
    OutputTo stdout_to = OutputTo::file;
    OutputTo stderr_to = OutputTo::file;
    // The pipe's reading end non-blocking, as another program sharing it may
    // have left it.
    bool input_non_blocking = false;
    std::vector<int> closed_descriptors;  // of 0, 1 and 2: closed when the program starts
    std::vector<std::string> environment; // the child's whole environment
    std::string working_directory;        // empty for the current one
    long file_size_limit = -1;            // RLIMIT_FSIZE in bytes, -1 for none
    std::vector<SentSignal> signals;      // in the order of their times
    std::optional<RunAs> run_as;          // no supplementary groups either
    // A hang guard only: the child is killed once this has passed.
    std::chrono::seconds timeout{60};
};

struct PipedResult {
    ChildResult child;
    bool timed_out = false;
    long peak_rss_kb = 0;                 // the child's peak resident memory
    std::uint64_t bytes_fed = 0;          // how much of the input went into the pipe or file
    std::uint64_t bytes_read = 0;         // with InputFrom::file: how far the program read
    std::chrono::milliseconds took{};     // from the start to the child's end
    std::chrono::microseconds cpu_time{}; // the child's, user and system
    // For each signal sent on the processor clock, the processor time the
    // child had used by then (cpu_time_so_far).
    std::vector<std::chrono::microseconds> cpu_time_at_signals;
};

PipedResult run_piped_child(const std::string& program, const PipedRun& run);

// The processor time run takes undisturbed: the least of three runs, since a
// busy machine makes the same work cost more (processors shared with other
// work run it slower). nullopt when a run does not end with expected_status.
std::optional<std::chrono::microseconds> least_cpu_time(const std::string& program,
                                                        const PipedRun& run, int expected_status);
