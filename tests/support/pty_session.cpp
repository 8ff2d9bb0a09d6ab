/*
 * Runs a program on a pseudo-terminal and plays the user at its master end. start_on_pty comes
 * first and finish last; between them keys are typed, and the waiting functions poll until a
 * deadline, draining output each time so that the child does not stall on a full terminal buffer.
 * The test keeps the slave end open too, which lets it inspect the terminal's settings and unread
 * input even after the child has ended.
 */
#include "support/pty_session.h"

#include "support/child_process.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

PtySession start_on_pty(const std::string& program, const std::vector<std::string>& environment,
                        const std::vector<int>& closed_descriptors) {
    ensure_standard_streams_open();
    PtySession session;
    if (openpty(&session.master, &session.slave, nullptr, nullptr, nullptr) != 0) {
        return session;
    }
    // Taken before the fork, so these are the settings from before the program could change them.
    tcgetattr(session.slave, &session.original);
    const std::vector<std::string> program_entries = program_environment(environment);
    std::vector<char*> envp = exec_list(program_entries);
    session.pid = fork();
    if (session.pid == 0) {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // Only a session leader can take a controlling terminal, so this must precede TIOCSCTTY.
        // With it, an interrupt key typed at the master can reach the child as a signal.
        setsid();
        ioctl(session.slave, TIOCSCTTY, 0);
        dup2(session.slave, STDIN_FILENO);
        dup2(session.slave, STDOUT_FILENO);
        dup2(session.slave, STDERR_FILENO);
        close(session.master);
        // Comes after the dup2 calls, which would open these descriptors again.
        for (int fd : closed_descriptors) {
            close(fd);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    return session;
}

void drain_output(PtySession& session) {
    // A timeout of 0 makes poll return at once, and reading only when it reports data keeps read
    // from blocking.
    pollfd ready{session.master, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        char bytes[4096];
        const ssize_t got = read(session.master, bytes, sizeof bytes);
        if (got <= 0) {
            return;
        }
        session.output.append(bytes, static_cast<std::size_t>(got));
    }
}

bool type_keys(PtySession& session, std::string_view keys) {
    return write(session.master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

// Searches all output since the start, so text that came earlier matches at once. It looks at
// least once, even when within is zero.
bool wait_for_output(PtySession& session, std::string_view text, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    do {
        drain_output(session);
        if (session.output.find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Returns the raw wait status, so exit code 3 comes back as 768, or -1 if the child is still
// running at the deadline.
int wait_for_exit(PtySession& session, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    do {
        drain_output(session);
        if (wait4(session.pid, &status, WNOHANG, &session.usage) == session.pid) {
            session.reaped = true;
            // Picks up what the child wrote between the last drain and its end.
            drain_output(session);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

bool wait_for_single_key_mode(PtySession& session, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    do {
        drain_output(session);
        termios now{};
        tcgetattr(session.slave, &now);
        if ((now.c_lflag & ICANON) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// ASSERT_EQ returns from the function on failure, which requires it to return void.
void expect_settings_restored(const PtySession& session) {
    termios now{};
    ASSERT_EQ(tcgetattr(session.slave, &now), 0);
    EXPECT_EQ(now.c_lflag, session.original.c_lflag);
    EXPECT_EQ(now.c_iflag, session.original.c_iflag);
    EXPECT_EQ(now.c_oflag, session.original.c_oflag);
    EXPECT_EQ(std::memcmp(now.c_cc, session.original.c_cc, sizeof now.c_cc), 0);
}

// Asks for the count first, so read is not called when nothing waits. Reading takes the bytes
// away, so a second call does not see them again.
std::string unread_input_on(int slave) {
    int pending = 0;
    ioctl(slave, FIONREAD, &pending);
    std::string bytes(static_cast<std::size_t>(pending), '\0');
    if (pending > 0) {
        const ssize_t got = read(slave, bytes.data(), bytes.size());
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    return bytes;
}

std::string unread_input(const PtySession& session) {
    return unread_input_on(session.slave);
}

void finish(PtySession& session) {
    // Without the test for a positive pid, a failed fork's -1 would make kill signal every process
    // it may. The reaped flag and the -1 descriptors make a second call harmless.
    if (session.pid > 0 && !session.reaped) {
        kill(session.pid, SIGKILL);
        waitpid(session.pid, nullptr, 0);
        session.reaped = true;
    }
    if (session.master >= 0) {
        close(session.master);
    }
    if (session.slave >= 0) {
        close(session.slave);
    }
    session.master = session.slave = -1;
}
