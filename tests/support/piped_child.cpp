/*
 * Runs a program as a child with chosen input, outputs, limits, identity and signals, and collects
 * how it ended and what it used. The descriptors are prepared first, then the process forks: the
 * child sets itself up and executes the program, while the parent polls it, sending signals and
 * enforcing the timeout. Piped input is fed by a writer thread alongside that polling, and must be
 * joined before the result is returned. Captured output goes to files, so the parent need not
 * drain it while the child runs.
 */
#include "support/piped_child.h"

#include "support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Each write hands the pipe this much, so that a long stream goes fast.
constexpr std::size_t write_size = 64 * 1024;

// A total of 0 means the bytes once, without repetition.
std::uint64_t piece_size(const InputPiece& piece) {
    return piece.total_bytes == 0 ? piece.bytes.size() : piece.total_bytes;
}

// Writes piece's bytes over and over from a buffer of whole repetitions.
// Returns false once fd takes no more (the reader has gone).
bool write_piece(int fd, const InputPiece& piece, std::uint64_t& fed) {
    // An empty piece has nothing to repeat, and would make the modulo below divide by zero.
    const std::size_t period = piece.bytes.size();
    if (period == 0) {
        return true;
    }
    // The extra period lets a full write start at any phase. With 3 bytes the buffer grows to
    // 65541, enough for 65536 bytes from phase 2.
    std::string repeated;
    while (repeated.size() < write_size + period) {
        repeated += piece.bytes;
    }
    std::size_t phase = 0;
    const bool endless = piece.total_bytes == InputPiece::endless;
    std::uint64_t left = piece_size(piece);
    while (endless || left > 0) {
        const std::size_t count =
            endless ? write_size
                    : static_cast<std::size_t>(std::min<std::uint64_t>(left, write_size));
        const ssize_t written = write(fd, repeated.data() + phase, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        fed += static_cast<std::uint64_t>(written);
        left -= endless ? 0 : static_cast<std::uint64_t>(written);
        // Advances by what was really written, so a short write continues at the right byte. With
        // a period of 3, a write of 65536 bytes moves the phase from 0 to 1.
        phase = (phase + static_cast<std::size_t>(written)) % period;
    }
    return true;
}

// The writer thread: the pieces in order, then the end of the stream. A
// closed pipe reports EPIPE here rather than ending the test with SIGPIPE.
void feed(int fd, const std::vector<InputPiece>& pieces, std::uint64_t& fed) {
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    // The mask applies to this thread alone, and a SIGPIPE raised by write goes to the writing
    // thread.
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    for (const InputPiece& piece : pieces) {
        if (!write_piece(fd, piece, fed)) {
            break;
        }
        std::this_thread::sleep_for(piece.pause_after);
    }
    // Closing the writing end is what lets the child read an end of file.
    close(fd);
}

// Where one output stream goes: file when it is a file, else a descriptor
// that the caller closes.
int open_output(OutputTo to, const UnnamedFile& file) {
    switch (to) {
    case OutputTo::file:
        // A duplicate, so the caller can close it like the other kinds while file keeps its own
        // descriptor.
        return fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    case OutputTo::full_device:
        return open("/dev/full", O_WRONLY | O_CLOEXEC);
    case OutputTo::closed_pipe: {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return -1;
        }
        // With no reader left, the child's first write raises SIGPIPE, or fails with EPIPE if it
        // ignores the signal.
        close(ends[0]);
        return ends[1];
    }
    }
    return -1;
}

// Runs in the forked child and never returns: 126 reports a failed change of identity, 127 a
// failed chdir or exec.
[[noreturn]] void exec_child(const std::string& program, const PipedRun& run, int in, int out,
                             int err) {
    setsid(); // no controlling terminal
    // Ignored signals and the signal mask survive execve, so both are reset here.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (run.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(run.file_size_limit),
                           static_cast<rlim_t>(run.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The copies made by dup2 stay open across execve, while the close-on-exec originals do not.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // Must follow the dup2 calls, or a standard stream listed here would be opened again.
    for (int fd : run.closed_descriptors) {
        close(fd);
    }
    if (!run.working_directory.empty() && chdir(run.working_directory.c_str()) != 0) {
        _exit(127);
    }
    // The user goes last: once root is given up, the groups can no longer be changed.
    if (run.run_as && (setgroups(0, nullptr) != 0 || setgid(run.run_as->gid) != 0 ||
                       setuid(run.run_as->uid) != 0)) {
        _exit(126);
    }
    const std::vector<std::string> environment = program_environment(run.environment);
    std::vector<char*> envp = exec_list(environment);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    // Reached only when execve fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
}

} // namespace

PipedResult run_piped_child(const std::string& program, const PipedRun& run) {
    // With 0 to 2 taken, the descriptors opened below get higher numbers, so no dup2 in the child
    // overwrites the source of a later one.
    ensure_standard_streams_open();
    PipedResult result;
    const UnnamedFile in_file, out_file, err_file;
    int in_read = -1;
    int in_write = -1;
    if (run.input_from == InputFrom::file) {
        in_read = fcntl(in_file.fd(), F_DUPFD_CLOEXEC, 0);
        for (const InputPiece& piece : run.input) {
            if (piece.total_bytes == InputPiece::endless) {
                return result; // a file cannot hold it
            }
            write_piece(in_read, piece, result.bytes_fed);
        }
        // Writing left the offset at the end, and the child shares it, so without the rewind it
        // would read nothing.
        lseek(in_read, 0, SEEK_SET);
    } else {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return result;
        }
        in_read = ends[0];
        in_write = ends[1];
        // Affects the reading end only; the writer's end still blocks when the pipe is full.
        if (run.input_non_blocking) {
            fcntl(in_read, F_SETFL, O_NONBLOCK);
        }
    }
    const int out = open_output(run.stdout_to, out_file);
    const int err = open_output(run.stderr_to, err_file);
    if (in_read < 0 || out < 0 || err < 0) {
        return result;
    }

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        exec_child(program, run, in_read, out, err);
    }
    std::thread writer;
    if (in_write >= 0) {
        // If the parent kept this end, a writer facing a full pipe would block forever after the
        // child's exit, and the join with it.
        close(in_read); // the child holds the only reading end
        in_read = -1;
        writer = std::thread(feed, in_write, std::cref(run.input), std::ref(result.bytes_fed));
    }
    int status = 0;
    rusage usage{};
    const auto deadline = started + run.timeout;
    std::size_t next_signal = 0;
    // Returns 0 while the child runs; the call that reaps it also fills in status and usage.
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline) {
            result.timed_out = true;
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            break;
        }
        auto pause = std::chrono::steady_clock::duration(std::chrono::milliseconds(2));
        // Signals go out strictly in list order, so one already due waits for those before it.
        // After sending, the loop continues without sleeping, to catch the next at once.
        if (next_signal < run.signals.size()) {
            const SentSignal& signal = run.signals[next_signal];
            const bool on_wall_clock = signal.clock == SignalClock::wall;
            const std::chrono::microseconds used =
                on_wall_clock ? std::chrono::microseconds(0) : cpu_time_so_far(child);
            if (on_wall_clock ? started + signal.after <= now : used >= signal.after) {
                kill(child, signal.signal);
                if (!on_wall_clock) {
                    result.cpu_time_at_signals.push_back(used);
                }
                ++next_signal;
                continue;
            }
            // The processor clock is looked at often: the child may run on
            // several processors at once.
            pause = on_wall_clock
                        ? std::min(pause, started + signal.after - now)
                        : std::chrono::steady_clock::duration(std::chrono::microseconds(200));
        }
        std::this_thread::sleep_for(pause);
    }
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    // Joining also makes bytes_fed final, since the thread writes to it by reference.
    if (writer.joinable()) {
        writer.join(); // the pipe has no reader left, so the writer stops
    }
    result.peak_rss_kb = usage.ru_maxrss;
    result.cpu_time = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    if (WIFEXITED(status)) {
        result.child.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.child.killed_by = WTERMSIG(status);
    }
    // Still open only for file input. The offset is shared with the child, so it shows how far the
    // child read.
    if (in_read >= 0) {
        result.bytes_read =
            static_cast<std::uint64_t>(std::max<off_t>(lseek(in_read, 0, SEEK_CUR), 0));
        close(in_read);
    }
    if (run.stdout_to == OutputTo::file) {
        result.child.out = out_file.contents();
    }
    if (run.stderr_to == OutputTo::file) {
        result.child.err = err_file.contents();
    }
    for (int fd : {out, err}) {
        close(fd);
    }
    return result;
}

// Keeps the smallest of three runs, as interference from other work tends to add time. One
// unexpected exit status gives nullopt at once, and the hour it starts from caps the answer.
std::optional<std::chrono::microseconds> least_cpu_time(const std::string& program,
                                                        const PipedRun& run, int expected_status) {
    std::chrono::microseconds least = std::chrono::hours(1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const PipedResult result = run_piped_child(program, run);
        if (result.child.exit_status != expected_status) {
            return std::nullopt;
        }
        least = std::min(least, result.cpu_time);
    }
    return least;
}
