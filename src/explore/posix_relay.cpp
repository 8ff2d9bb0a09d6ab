/*
 * Runs the program on a pseudo-terminal and copies bytes both ways until the program's side
 * closes. start_relay has to come first: it makes the wake pipe, installs the handlers and puts
 * the user's terminal in raw mode, and run_program builds on all three. The handlers for ending,
 * resizing and child signals only set flags and write a byte to the pipe, so that the poll loop in
 * run_program acts on them outside signal context. The channel is a separate pipe, read once the
 * program has ended. end_session puts the terminal back before the companion takes on the run's
 * status or signal.
 */
#include "explore/relay.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The descriptor the program finds its channel on.
constexpr int channel_descriptor = 3;
constexpr std::string_view channel_variable = "MANDELVIEW_EXPLORE_FD";
// What the program writes as it asks for the bounds, up to its line end.
constexpr std::string_view prompt_words = "Enter:";

// Meaningful only once settings_saved is 1; until then restore_terminal leaves the terminal alone
// rather than apply these zeroes.
termios saved_settings{};
volatile sig_atomic_t settings_saved = 0;
// The handlers' news for the relay's loop: a byte on the pipe wakes it.
int wake_pipe[2] = {-1, -1};
// Stays set once a signal has come, so that a later run_program ends the session instead of
// starting another run.
volatile sig_atomic_t ending_signal = 0;
volatile sig_atomic_t size_changed = 0;

// May run twice on one way out, from end_session and again through atexit; the second call sets
// the same settings again. on_fault can call it too, as tcsetattr is allowed in a signal handler.
void restore_terminal() {
    if (settings_saved != 0) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_settings);
    }
}

void wake() {
    const char byte = 0;
    // The write end does not block, so a handler cannot hang here. A write refused by a full pipe
    // loses nothing: the bytes already in it wake the loop.
    [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
}

void on_ending_signal(int signal_number) {
    ending_signal = signal_number;
    wake();
}

void on_window_size(int) {
    size_changed = 1;
    wake();
}

void on_child(int) {
    wake();
}

// With a handler in place, even an empty one, a write to a closed pipe fails with EPIPE and
// write_whole returns false, where the default action would end the companion.
void on_broken_pipe(int) {}

// A fault: the terminal's settings back, then the fault's own end.
void on_fault(int signal_number) {
    restore_terminal();
    // With the default action back, the raised signal ends the process once this handler returns
    // and the signal is unblocked, so the parent sees the real fault.
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void handle(int signal_number, void (*handler)(int)) {
    // No SA_RESTART among the flags: a blocking read, write or waitpid comes back with EINTR,
    // which is why the loops here check for it.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// Goes on after a partial write or an interruption, and waits for room where the descriptor does
// not block. False means another error, with part of the data perhaps already written.
bool write_whole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else {
            return false;
        }
    }
    return true;
}

void copy_window_size(int master) {
    winsize size{};
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) {
        ioctl(master, TIOCSWINSZ, &size);
    }
}

// The program's environment: the companion's, with the channel named.
std::vector<std::string> program_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Drops an inherited setting so that the name appears once. Comparing with the "="
        // included keeps variables whose names merely begin the same way.
        if (!text.starts_with(std::string(channel_variable) + "=")) {
            entries.emplace_back(text);
        }
    }
    entries.push_back(std::string(channel_variable) + "=" + std::to_string(channel_descriptor));
    return entries;
}

// In the child, between fork and exec: the terminal its controlling one and
// its three streams, the channel's end on its descriptor, the signals as a
// program started from a shell finds them.
[[noreturn]] void become_program(const std::string& program, int slave, int channel_end,
                                 char** arguments, char** environment) {
    sigset_t none;
    sigemptyset(&none);
    // The signal mask passes through both fork and exec, so a signal blocked in the companion
    // would stay blocked in the program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGCHLD, SIGPIPE}) {
        std::signal(signal_number, SIG_DFL);
    }
    // A new session first: TIOCSCTTY gives a controlling terminal only to a session leader that
    // has none yet.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int stream = 0; stream < 3; ++stream) {
        dup2(slave, stream);
    }
    // dup2 onto the same number changes nothing and would leave close-on-exec set, so the flag is
    // cleared by hand; a copy on another number starts without it.
    if (channel_end == channel_descriptor) {
        fcntl(channel_descriptor, F_SETFD, 0);
    } else {
        dup2(channel_end, channel_descriptor);
    }
    execve(program.c_str(), arguments, environment);
    const std::string why =
        "mandelview-explore: cannot run " + program + ": " + std::strerror(errno) + "\r\n";
    // Standard error is the pseudo-terminal by now, so the message reaches the user through the
    // parent's relay.
    write_whole(STDERR_FILENO, why.data(), why.size());
    // Not exit: the atexit handlers and stdio buffers copied by fork belong to the companion. A
    // status of 127 also keeps may_go_on false.
    _exit(127);
}

// Returns at end of file, which comes when the last write end is closed, or at an error other than
// EINTR, with what was read so far.
std::string read_all(int fd) {
    std::string text;
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return text;
        }
    }
}

void drain_wake_pipe() {
    std::array<char, 64> buffer;
    while (read(wake_pipe[0], buffer.data(), buffer.size()) > 0) {
    }
}

} // namespace

void start_relay() {
    // Non-blocking on both ends: wake must not hang, and drain_wake_pipe stops when a read finds
    // the pipe empty. After a failure the descriptors are -1, which poll ignores.
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
    }
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        handle(signal_number, on_ending_signal);
    }
    handle(SIGWINCH, on_window_size);
    handle(SIGCHLD, on_child);
    handle(SIGPIPE, on_broken_pipe);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        handle(signal_number, on_fault);
    }
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
        // Set before raw mode goes on, so that a way out taken between the two still restores the
        // terminal.
        settings_saved = 1;
        std::atexit(restore_terminal);
        termios raw = saved_settings;
        // Raw mode passes keys such as Ctrl+C on as bytes; the pseudo-terminal's own settings
        // decide what they mean to the program.
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    }
}

RunOutcome run_program(const std::string& program, const std::optional<std::string>& typed) {
    RunOutcome outcome;
    if (ending_signal != 0) {
        // A wait status as if a run had died of the signal: for SIGTERM, 15, WIFSIGNALED holds and
        // end_session raises 15.
        end_session(W_EXITCODE(0, ending_signal));
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* slave_name =
        master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    const int slave = slave_name != nullptr ? open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    int channel[2] = {-1, -1};
    if (slave < 0 || pipe2(channel, O_CLOEXEC) != 0) {
        say(std::string("cannot make a terminal for the program: ") + std::strerror(errno));
        end_session(W_EXITCODE(126, 0));
    }
    if (settings_saved != 0) {
        // The user's settings from before raw mode, so that echo and line editing work for the
        // program as they would in the shell.
        tcsetattr(slave, TCSANOW, &saved_settings);
    }
    copy_window_size(master);

    const std::vector<std::string> environment = program_environment();
    std::vector<char*> environment_pointers;
    for (const std::string& entry : environment) {
        // These point into the strings of environment, which must stay unchanged until the fork.
        environment_pointers.push_back(const_cast<char*>(entry.c_str()));
    }
    environment_pointers.push_back(nullptr);
    std::string program_name = program;
    char* arguments[] = {program_name.data(), nullptr};

    const pid_t child = fork();
    if (child == 0) {
        become_program(program, slave, channel[1], arguments, environment_pointers.data());
    }
    // The parent's copies must go: an open slave would keep the master from reporting the hangup,
    // and an open write end would keep read_all from reaching end of file.
    close(slave);
    close(channel[1]);
    if (child < 0) {
        say(std::string("cannot start the program: ") + std::strerror(errno));
        end_session(W_EXITCODE(126, 0));
    }

    std::string seen; // this run's output until the bounds are typed
    bool typing_done = !typed.has_value();
    bool input_open = true;
    bool passed_signal = false;
    std::array<char, 4096> buffer;
    for (;;) {
        std::array<pollfd, 3> watched = {{
            {master, POLLIN, 0},
            {wake_pipe[0], POLLIN, 0},
            {input_open ? STDIN_FILENO : -1, POLLIN, 0},
        }};
        // After EINTR the revents are still zero, so the pass skips the reads but does look at the
        // flags.
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) {
            break;
        }
        // Emptied before the flags are read: a signal arriving later leaves a new byte, and the
        // next poll returns at once.
        drain_wake_pipe();
        if (size_changed != 0) {
            size_changed = 0;
            copy_window_size(master);
        }
        if (ending_signal != 0 && !passed_signal) {
            // The program's own way out for it, so that what it must put
            // back on the terminal reaches the user's.
            passed_signal = true;
            kill(child, ending_signal);
        }
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = read(master, buffer.data(), buffer.size());
            if (got > 0) {
                write_whole(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(got));
                if (!typing_done) {
                    seen.append(buffer.data(), static_cast<std::size_t>(got));
                    const std::size_t asked = seen.find(prompt_words);
                    // Searches all the output so far, since a read may split the prompt, "Ent" and
                    // then "er:". The line is typed only after the prompt's line end has come too.
                    if (asked != std::string::npos && seen.find('\n', asked) != std::string::npos) {
                        const std::string line = *typed + "\r";
                        write_whole(master, line.data(), line.size());
                        typing_done = true;
                    }
                }
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                break; // every end of the terminal's other side is closed
            }
        }
        if (input_open && (watched[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
            if (got > 0) {
                write_whole(master, buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // From here the entry is -1 in the poll set, as a closed input would otherwise
                // wake the loop without end; output is still relayed.
                input_open = false;
            }
        }
    }
    // The master stays open until the program is reaped: closing it earlier would hang up its
    // terminal, and SIGHUP might become its status.
    while (waitpid(child, &outcome.wait_status, 0) < 0 && errno == EINTR) {
    }
    close(master);
    outcome.channel = read_all(channel[0]);
    close(channel[0]);
    outcome.may_go_on = ending_signal == 0 && WIFEXITED(outcome.wait_status) &&
                        WEXITSTATUS(outcome.wait_status) == 0;
    return outcome;
}

void say(std::string_view line) {
    // Raw mode turns output processing off, so the carriage return has to be written out.
    const std::string text = "mandelview-explore: " + std::string(line) + "\r\n";
    write_whole(STDOUT_FILENO, text.data(), text.size());
}

std::string program_beside_companion(std::string& why) {
    std::array<char, PATH_MAX> own{};
    const ssize_t length = readlink("/proc/self/exe", own.data(), own.size() - 1);
    if (length <= 0) {
        why = std::string("cannot find its own file: ") + std::strerror(errno);
        return {};
    }
    std::string path(own.data(), static_cast<std::size_t>(length));
    // Keeps the last slash: "/a/b/c" becomes "/a/b/", and then "/a/b/mandelview".
    path.erase(path.rfind('/') + 1);
    path += "mandelview";
    if (access(path.c_str(), X_OK) != 0) {
        why = "no program " + path + " to run: " + std::strerror(errno);
        return {};
    }
    return path;
}

void end_session(int wait_status) {
    restore_terminal();
    if (WIFSIGNALED(wait_status)) {
        const int signal_number = WTERMSIG(wait_status);
        std::signal(signal_number, SIG_DFL);
        sigset_t just_it;
        sigemptyset(&just_it);
        sigaddset(&just_it, signal_number);
        // A blocked signal would only stay pending after raise. The _exit below covers a signal
        // whose default action does not end the process, with 143 for 15, say.
        sigprocmask(SIG_UNBLOCK, &just_it, nullptr);
        raise(signal_number);
        _exit(128 + signal_number);
    }
    std::exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1);
}
