/*
 * Runs Xvfb as a child process and runs commands against it. start_xvfb forks, lets Xvfb choose
 * its display number and reads that number from a pipe; run_on_display then puts it into a
 * command's environment. The pid in XvfbServer stands for ownership: moving hands it over and
 * leaves -1 behind, and stop_xvfb acts only on a positive one. A start that fails returns an
 * object with failure set and display empty, so callers look there before they use the server.
 */
#include "support/xvfb_server.h"

#include "support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// The source is left with pid -1, so only one of the two objects ever stops the server.
XvfbServer::XvfbServer(XvfbServer&& other) noexcept
    : pid(std::exchange(other.pid, -1)), display(std::move(other.display)),
      failure(std::move(other.failure)), started_by(other.started_by) {}

XvfbServer& XvfbServer::operator=(XvfbServer&& other) noexcept {
    if (this != &other) {
        // The server held so far is stopped first; once its pid is overwritten nobody could end or
        // reap it.
        stop_xvfb(*this);
        pid = std::exchange(other.pid, -1);
        display = std::move(other.display);
        failure = std::move(other.failure);
        started_by = other.started_by;
    }
    return *this;
}

XvfbServer::~XvfbServer() {
    // Not from a forked child of the test that ends by exit().
    if (started_by == getpid()) {
        stop_xvfb(*this);
    }
}

XvfbServer start_xvfb(const std::string& screen) {
    XvfbServer server;
    int ready[2];
    if (pipe(ready) != 0) {
        server.failure = "no pipe for Xvfb's display number";
        return server;
    }
    const std::string ready_fd = std::to_string(ready[1]);
    // Set before the fork, so that the child too has its parent's pid, which it hands to
    // end_with_parent.
    server.started_by = getpid();
    server.pid = fork();
    if (server.pid == 0) {
        close(ready[0]);
        silence_standard_streams();
        setsid(); // a terminal's interrupt key is not for the server
        end_with_parent(server.started_by);
        execlp("Xvfb", "Xvfb", "-displayfd", ready_fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-nolisten", "unix", "-noreset", static_cast<char*>(nullptr));
        // Reached only when execlp fails; the parent takes status 127 for a missing Xvfb. _exit
        // leaves out the exit handlers and the buffered output copied from the test program.
        _exit(127);
    }
    // With the parent's copy of the write end closed, the read below meets the end of the pipe as
    // soon as Xvfb dies, instead of waiting out the deadline.
    close(ready[1]);
    if (server.pid < 0) {
        close(ready[0]);
        server.failure = "fork failed";
        return server;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    // Each poll waits at most 100 ms, so the deadline is noticed soon after the 20 seconds even if
    // Xvfb writes nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{ready[0], POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) {
            continue;
        }
        char byte = 0;
        const ssize_t got = read(ready[0], &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The newline completes the number: "99" and a newline give the display ":99". A closed
        // pipe or a read error ends the loop too.
        if (got <= 0 || byte == '\n') {
            break;
        }
        number += byte;
    }
    close(ready[0]);
    if (number.empty()) {
        int status = 0;
        // WNOHANG, since an Xvfb that hangs without writing a number is still running here.
        const bool ended = waitpid(server.pid, &status, WNOHANG) == server.pid;
        server.failure = ended && WIFEXITED(status) && WEXITSTATUS(status) == 127
                             ? "Xvfb is not installed"
                             : "Xvfb did not start";
        stop_xvfb(server);
        return server;
    }
    server.display = ":" + number;
    return server;
}

void stop_xvfb(XvfbServer& server) {
    // The check matters: kill with pid -1 would signal every process the user may signal. Waiting
    // afterwards reaps the child, and the -1 set below makes a second call do nothing.
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
    }
    server.pid = -1;
}

std::string run_on_display(const XvfbServer& server, const std::string& command, int* exit_status) {
    // The shell applies an assignment in front of a command to that command alone: in a pipeline
    // only the first program gets this DISPLAY.
    const std::string line = "DISPLAY=" + server.display + " " + command;
    std::FILE* pipe = popen(line.c_str(), "r");
    std::string out;
    if (pipe == nullptr) {
        if (exit_status != nullptr) {
            *exit_status = -1;
        }
        return out;
    }
    char buffer[65536];
    std::size_t got = 0;
    // Appended by count, so zero bytes in the output, as in a window dump, are kept.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    const int status = pclose(pipe);
    // The status is that of the shell popen started; -1 stands for an end by a signal, as for a
    // failed popen above.
    if (exit_status != nullptr) {
        *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return out;
}
