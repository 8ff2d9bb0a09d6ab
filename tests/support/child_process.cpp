/*
 * Forks children for the tests and reads back what they wrote and how they ended. A run that
 * gathers output first makes sure descriptors 0 to 2 are taken, then opens unnamed files, forks,
 * puts the files on the child's standard streams and reads them once the child has been waited
 * for. A child that is to be killed in mid-work reports over a pipe instead. Exit status 127 marks
 * a child that did not get as far as intended. Process state and processor time are looked up by
 * pid, through /proc or the process's clock.
 */
#include "support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

// open returns the lowest free number, so going upwards it normally lands on fd itself; dup2
// covers the case where it does not.
void ensure_standard_streams_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened != fd && opened >= 0) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

void silence_standard_streams() {
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, STDIN_FILENO);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
}

void end_with_parent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Checked after prctl, not before: a parent that ended before the request was in place sends
    // no signal, but the changed parent pid shows it.
    if (getppid() != parent) {
        _exit(127);
    }
}

std::vector<char*> exec_list(const std::vector<std::string>& strings) {
    std::vector<char*> list;
    list.reserve(strings.size() + 1);
    for (const std::string& entry : strings) {
        // execve's parameter types lack const, though it leaves the strings unchanged; hence the
        // cast.
        list.push_back(const_cast<char*>(entry.c_str()));
    }
    list.push_back(nullptr);
    return list;
}

std::vector<std::string> program_environment(const std::vector<std::string>& environment) {
    const char* threads = std::getenv("MANDELVIEW_THREADS");
    const bool set_by_test =
        std::any_of(environment.begin(), environment.end(), [](const std::string& entry) {
            // The "=" belongs to the prefix, so a longer name that merely begins the same way does
            // not count as set.
            return entry.starts_with("MANDELVIEW_THREADS=");
        });
    if (threads == nullptr || set_by_test) {
        return environment;
    }
    std::vector<std::string> inherited = environment;
    inherited.push_back(std::string("MANDELVIEW_THREADS=") + threads);
    return inherited;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(dir);
    }
    return names;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// exit_status stays -1 when the file cannot be opened, the fork fails or a signal ends the child;
// 127 means body returned.
ForkedResult run_forked(const std::function<void()>& body) {
    ensure_standard_streams_open();
    const UnnamedFile err;
    ForkedResult result;
    if (err.fd() < 0) {
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(err.fd(), STDERR_FILENO);
        body();
        _exit(127); // body did not end the process
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    }
    result.err = err.contents();
    return result;
}

std::string report_then_kill(const std::function<void(const Report& report)>& body) {
    ensure_standard_streams_open();
    int line[2];
    // Close-on-exec keeps a program that body executes from holding the write end open, which
    // would delay the end of file the parent looks for.
    if (pipe2(line, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(line[0]);
        body([&](const std::string& text) {
            const std::string whole = text + "\n";
            if (write(line[1], whole.data(), whole.size()) < 0) {
                _exit(127);
            }
            // pause returns after a handled signal, so only a loop keeps report from ever
            // returning to body.
            for (;;) {
                pause();
            }
        });
        _exit(127); // body did not report
    }
    // With the parent's own write end closed, a child that exits without reporting makes read
    // return 0, which ends the loop before the deadline.
    close(line[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (child > 0 && !text.ends_with('\n') && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{line[0], POLLIN, 0};
        // The 100 ms limit brings the loop back to its deadline check even when nothing arrives.
        if (poll(&readable, 1, 100) <= 0) {
            continue;
        }
        char byte = 0;
        if (read(line[0], &byte, 1) != 1) {
            break;
        }
        text += byte;
    }
    close(line[0]);
    // A failed fork leaves -1 here, and kill with -1 would signal every process the test may
    // signal.
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return text.ends_with('\n') ? text.substr(0, text.size() - 1) : std::string();
}

bool still_running(pid_t pid, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        // The state follows the command's name, which may hold anything.
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t name_end = stat.rfind(')');
        // No ")" means the stat file could not be read, as once the process has been reaped. For
        // "42 (a) b) Z 1" the last ")" is followed by " Z", a zombie.
        if (name_end == std::string::npos || stat.compare(name_end, 3, ") Z") == 0) {
            return false;
        }
        // Tested after the state, so a wait of zero still looks once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

// The process's time in /proc/<pid>/stat: in whole clock ticks.
std::chrono::microseconds cpu_ticks_so_far(pid_t pid) {
    // After the command's name: the state, then fields 4 to 13, then utime
    // and stime (fields 14 and 15).
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return std::chrono::microseconds(0);
    }
    // Skipping ") " starts the stream at the state, field 3; the eleven reads below then leave it
    // at field 14.
    std::istringstream fields(stat.substr(name_end + 2));
    std::string skipped;
    for (int field = 3; field <= 13; ++field) {
        fields >> skipped;
    }
    long long user_ticks = 0;
    long long system_ticks = 0;
    fields >> user_ticks >> system_ticks;
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    // Multiplying first keeps fractions of a second: 7 + 3 ticks at 100 per second give 100,000
    // microseconds.
    return std::chrono::microseconds((user_ticks + system_ticks) * 1'000'000 / ticks_per_second);
}

} // namespace

std::chrono::microseconds cpu_time_so_far(pid_t pid) {
    clockid_t clock = 0;
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) {
        return cpu_ticks_so_far(pid);
    }
    return std::chrono::seconds(used.tv_sec) +
           std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::nanoseconds(used.tv_nsec));
}

ChildResult run_child(const std::string& program, const ChildRun& run) {
    // Must precede the files: one that landed on descriptor 0, 1 or 2 would be overwritten by the
    // child's dup2 calls.
    ensure_standard_streams_open();
    ChildResult result;
    // Files, unlike pipes, do not fill up and block the child, so nothing need be read until it
    // has ended.
    const UnnamedFile in, out, err;
    if (in.fd() < 0 || out.fd() < 0 || err.fd() < 0) {
        return result;
    }
    if (write(in.fd(), run.input.data(), run.input.size()) !=
        static_cast<ssize_t>(run.input.size())) {
        return result;
    }
    // The child's stdin shares this file offset; without the rewind it would start at the end of
    // the input.
    lseek(in.fd(), 0, SEEK_SET);

    const std::vector<std::string> environment = program_environment(run.environment);
    // envp points into environment's strings, so environment has to stay alive and unchanged until
    // execve.
    std::vector<char*> envp = exec_list(environment);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const pid_t child = fork();
    if (child == 0) {
        // A session of its own: no controlling terminal for the viewer to draw on.
        setsid();
        dup2(in.fd(), STDIN_FILENO);
        dup2(out.fd(), STDOUT_FILENO);
        dup2(err.fd(), STDERR_FILENO);
        if (!run.working_directory.empty() && chdir(run.working_directory.c_str()) != 0) {
            _exit(127);
        }
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The blocking waitpid then collects the killed child, so a run past its time shows as
            // killed_by SIGKILL with exit_status still -1.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.killed_by = WTERMSIG(status);
    }
    result.out = out.contents();
    result.err = err.contents();
    return result;
}
