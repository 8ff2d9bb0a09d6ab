// Runs inside a real terminal emulator, started by its shell, in place of the
// user's command line: it stands between the terminal and the program on a
// pseudo-terminal of its own, passes every byte both ways unchanged, and keeps
// a copy of each direction, so that a test sees what the program wrote to the
// terminal and what the terminal answered.
//
//   terminal_relay FOLDER [--ask-mouse-modes] [NAME=VALUE | -NAME]... -- PROGRAM [ARGUMENT]...
//   terminal_relay FOLDER --ask
//
// The program's environment is the one the terminal gave the relay, as a
// shell passes it on, without DISPLAY, WAYLAND_DISPLAY or any MANDELVIEW_
// setting but MANDELVIEW_THREADS, and with the changes NAME=VALUE (set) and
// -NAME (unset) made after that. With --ask the relay runs no program: it asks
// the terminal the questions the program may ask and keeps the replies. With
// --ask-mouse-modes it asks the terminal, once the program has ended, whether
// each of its mouse reporting modes is set (DECRQM), so that a test sees what
// the terminal itself was left with.
//
// In FOLDER, made by the test:
//   keys         a FIFO the test writes to: its first byte starts the program
//                (once the test has seen the terminal ready), every later one
//                is typed on the program's terminal; its end (the test closed
//                it, or ended) ends the relay, and the program with it.
// and written by the relay, each file that is read whole renamed into place:
//   environment  the relay's own environment, a line a variable
//   program-environment   the program's, the same way, once it starts
//   size         "columns rows width height" of the terminal (TIOCGWINSZ),
//                again after each change of size
//   output       every byte the program wrote to its terminal
//   answers      every byte the terminal sent back
//   status       "exit N" or "signal N" once the program has ended; "asked"
//                once the questions have their replies (--ask)
//   reply-attributes, reply-colour, reply-kitty   the replies (--ask)
//   reply-mouse-modes   the replies for modes 1000, 1002, 1003 and 1006, then
//                the Device Attributes (--ask-mouse-modes), before status
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

int resized_pipe[2] = {-1, -1};

void note_resize(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(resized_pipe[1], &byte, 1);
    errno = saved;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Writes a file whole under a temporary name, then gives it its name, so that
// a reader sees all of it or nothing.
void publish(const std::string& folder, const std::string& name, std::string_view contents) {
    const std::string path = folder + "/" + name;
    const std::string temporary = path + ".part";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const bool written = write_all(fd, contents);
    close(fd);
    if (written) {
        rename(temporary.c_str(), path.c_str());
    }
}

int open_log(const std::string& folder, const std::string& name) {
    return open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC,
                0600);
}

winsize terminal_size() {
    winsize size{};
    ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
    return size;
}

void publish_size(const std::string& folder, const winsize& size) {
    publish(folder, "size",
            std::to_string(size.ws_col) + " " + std::to_string(size.ws_row) + " " +
                std::to_string(size.ws_xpixel) + " " + std::to_string(size.ws_ypixel) + "\n");
}

bool kept_from_terminal(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY") {
        return false;
    }
    return !name.starts_with("MANDELVIEW_") || name == "MANDELVIEW_THREADS";
}

std::vector<std::string> program_environment(const std::vector<std::string>& changes) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (kept_from_terminal(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    for (const std::string& change : changes) {
        const bool unset = change.starts_with("-");
        const std::string name = unset ? change.substr(1) : change.substr(0, change.find('='));
        std::erase_if(environment, [&](const std::string& entry) {
            return entry.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!unset) {
            environment.push_back(change);
        }
    }
    return environment;
}

std::vector<char*> exec_list(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& entry : strings) {
        list.push_back(entry.data());
    }
    list.push_back(nullptr);
    return list;
}

void publish_size_on_resize(const std::string& folder) {
    char drained[64];
    if (read(resized_pipe[0], drained, sizeof drained) > 0) {
        publish_size(folder, terminal_size());
    }
}

// Waits for the test's first byte, publishing the size as the terminal
// settles its window meanwhile; false when the test went away instead.
bool wait_for_start(const std::string& folder, int keys) {
    for (;;) {
        pollfd ready[] = {{keys, POLLIN, 0}, {resized_pipe[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            continue;
        }
        publish_size_on_resize(folder);
        if (ready[0].revents != 0) {
            char byte = 0;
            const ssize_t got = read(keys, &byte, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return got == 1;
        }
    }
}

// Until the test closes the keys: the terminal stays as it was left.
void wait_for_end(int keys) {
    for (;;) {
        char bytes[256];
        const ssize_t got = read(keys, bytes, sizeof bytes);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            return;
        }
    }
}

struct RawTerminal {
    termios original{};
    bool changed = false;

    RawTerminal() {
        if (tcgetattr(STDIN_FILENO, &original) == 0) {
            termios raw = original;
            cfmakeraw(&raw);
            changed = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
    }
    ~RawTerminal() {
        if (changed) {
            tcsetattr(STDIN_FILENO, TCSADRAIN, &original);
        }
    }
};

long long milliseconds_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Writes a question and reads until the Device Attributes reply that follows
// it has come (2 s at most, far beyond any local terminal's time).
std::string ask(std::string_view question) {
    write_all(STDOUT_FILENO, question);
    static const std::regex attributes_reply("\x1b\\[\\?[0-9;]*c$");
    std::string reply;
    const long long deadline = milliseconds_now() + 2000;
    while (!std::regex_search(reply, attributes_reply)) {
        const long long left = deadline - milliseconds_now();
        pollfd readable{STDIN_FILENO, POLLIN, 0};
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) {
            break;
        }
        char bytes[256];
        const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) {
            break;
        }
        reply.append(bytes, static_cast<std::size_t>(got));
    }
    return reply;
}

void ask_the_terminal(const std::string& folder) {
    {
        RawTerminal raw;
        publish(folder, "reply-attributes", ask("\x1b[c"));
        publish(folder, "reply-colour", ask("\x1b]4;255;?\x1b\\\x1b[c"));
        publish(folder, "reply-kitty", ask("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c"));
    }
    publish(folder, "status", "asked\n");
}

std::string wait_description(int status) {
    if (WIFEXITED(status)) {
        return "exit " + std::to_string(WEXITSTATUS(status)) + "\n";
    }
    return "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0) + "\n";
}

// Copies what one side has to the other and to its log; false at its end.
bool pass_on(int from, int to, int log) {
    char bytes[65536];
    const ssize_t got = read(from, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (got <= 0) {
        return false;
    }
    const std::string_view passed(bytes, static_cast<std::size_t>(got));
    write_all(log, passed);
    write_all(to, passed);
    return true;
}

pid_t start_program(int slave, std::vector<std::string>& arguments,
                    std::vector<std::string>& environment) {
    std::vector<char*> argv = exec_list(arguments);
    std::vector<char*> envp = exec_list(environment);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        if (slave > STDERR_FILENO) {
            close(slave);
        }
        signal(SIGWINCH, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

void run_program(const std::string& folder, int keys, std::vector<std::string>& arguments,
                 std::vector<std::string>& environment, bool ask_mouse_modes) {
    termios settings{};
    tcgetattr(STDIN_FILENO, &settings);
    winsize size = terminal_size();
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, &settings, &size) != 0) {
        publish(folder, "status", "no pseudo-terminal\n");
        return;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    const int output = open_log(folder, "output");
    const int answers = open_log(folder, "answers");
    RawTerminal raw;
    const pid_t program = start_program(slave, arguments, environment);
    close(slave);
    bool program_open = true;
    bool keys_open = true;
    while (program_open && keys_open) {
        pollfd ready[] = {{master, POLLIN, 0},
                          {STDIN_FILENO, POLLIN, 0},
                          {keys, POLLIN, 0},
                          {resized_pipe[0], POLLIN, 0}};
        if (poll(ready, 4, -1) < 0) {
            continue;
        }
        if (ready[0].revents != 0) {
            program_open = pass_on(master, STDOUT_FILENO, output);
        }
        if (ready[1].revents != 0 && !pass_on(STDIN_FILENO, master, answers)) {
            break; // the terminal hung up
        }
        if (ready[2].revents != 0) {
            char bytes[256];
            const ssize_t got = read(keys, bytes, sizeof bytes);
            if (got > 0) {
                write_all(master, std::string_view(bytes, static_cast<std::size_t>(got)));
            } else if (got == 0 || errno != EINTR) {
                keys_open = false;
            }
        }
        if (ready[3].revents != 0) {
            char drained[64];
            if (read(resized_pipe[0], drained, sizeof drained) > 0) {
                size = terminal_size();
                ioctl(master, TIOCSWINSZ, &size);
                publish_size(folder, size);
            }
        }
    }
    if (program_open) {
        // Ended early: the program's terminal hangs up, as when a window closes.
        close(master);
        master = -1;
        kill(-program, SIGHUP);
    }
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (master >= 0) {
        close(master);
    }
    close(output);
    close(answers);
    if (ask_mouse_modes) {
        publish(folder, "reply-mouse-modes",
                ask("\x1b[?1000$p\x1b[?1002$p\x1b[?1003$p\x1b[?1006$p\x1b[c"));
    }
    publish(folder, "status", wait_description(status));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: terminal_relay FOLDER [--ask-mouse-modes] [NAME=VALUE | "
                             "-NAME]... -- PROGRAM [ARGUMENT]... | FOLDER --ask\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool asking = std::strcmp(argv[2], "--ask") == 0;
    std::vector<std::string> changes;
    std::vector<std::string> arguments;
    int at = 2;
    const bool ask_mouse_modes = !asking && std::strcmp(argv[at], "--ask-mouse-modes") == 0;
    at += ask_mouse_modes ? 1 : 0;
    for (; !asking && at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        changes.emplace_back(argv[at]);
    }
    for (++at; !asking && at < argc; ++at) {
        arguments.emplace_back(argv[at]);
    }
    if (!asking && arguments.empty()) {
        std::fprintf(stderr, "terminal_relay: no program\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (pipe2(resized_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return 1;
    }
    struct sigaction resized {};
    resized.sa_handler = note_resize;
    sigaction(SIGWINCH, &resized, nullptr);

    std::string environment_lines;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment_lines += std::string(*entry) + "\n";
    }
    publish(folder, "environment", environment_lines);
    publish_size(folder, terminal_size());

    const int keys = open((folder + "/keys").c_str(), O_RDONLY | O_CLOEXEC);
    if (keys < 0 || !wait_for_start(folder, keys)) {
        return 1;
    }
    if (asking) {
        ask_the_terminal(folder);
    } else {
        std::vector<std::string> environment = program_environment(changes);
        std::string lines;
        for (const std::string& entry : environment) {
            lines += entry + "\n";
        }
        publish(folder, "program-environment", lines);
        run_program(folder, keys, arguments, environment, ask_mouse_modes);
    }
    wait_for_end(keys);
    return 0;
}
