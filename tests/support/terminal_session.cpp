/*
 * Runs a program on a pseudo-terminal through two forks: the test process forks a session leader,
 * which forks the program and sends back first its pid, then its wait status over a pipe.
 * start_session must succeed before pump, which reads the master side, passes the bytes through
 * arrive_at_terminal to libvterm and the question matcher, and then polls the pipe for the end.
 * With a link delay set, both directions pass through timed queues that deliver_due empties during
 * pump. open_emulator and feed_emulator also work alone, without a pseudo-terminal. The state is
 * shared through TerminalSession, whose address libvterm holds as callback data.
 */
#include "support/terminal_session.h"

#include "support/child_process.h"
#include "support/pty_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Called by libvterm while it parses input; returning 1 reports the property as handled.
int on_property(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_CURSORVISIBLE) {
        static_cast<TerminalSession*>(user)->cursor_visible = value->boolean != 0;
    }
    return 1;
}

int on_scroll_off(int, const VTermScreenCell*, void* user) {
    ++static_cast<TerminalSession*>(user)->scrolled_lines;
    return 1;
}

// The entries are matched by position to libvterm's callback struct, so the null ones hold places
// and must stay.
const VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr, nullptr, on_property, nullptr, nullptr, on_scroll_off, nullptr,
};

// How much of bytes ends with whole UTF-8 characters: all of it unless the last
// lead byte still lacks some of its continuation bytes.
std::size_t whole_characters_length(std::string_view bytes) {
    // A UTF-8 character has at most four bytes, so an unfinished one has left at most three at the
    // end.
    const std::size_t lookback = std::min<std::size_t>(bytes.size(), 3);
    for (std::size_t back = 1; back <= lookback; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        if (byte < 0xC0) {
            break;
        }
        // With "x" E2 96, the lead E2 is found at back = 2 and needs 3 bytes, so the result is 3 -
        // 2 = 1 and only "x" counts as whole. With "x" E2 96 84 it is found at back = 3, nothing
        // is lacking, and all 4 bytes count.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return length > back ? bytes.size() - back : bytes.size();
    }
    // Reached for empty input, after plain ASCII, or when the last three bytes are all
    // continuation bytes, which no further byte could complete as one character.
    return bytes.size();
}

int open_output(const std::string& path, int terminal) {
    return path.empty() ? terminal : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

// The job, in the child of the session leader: its own process group in the
// terminal's foreground, as a shell would set it up.
[[noreturn]] void exec_program(const TerminalSessionSettings& settings, int slave) {
    // lead_session makes the same call from its side, so the group exists whichever process runs
    // first.
    setpgid(0, 0);
    // The new group is still in the background here, where tcsetpgrp raises SIGTTOU and would stop
    // the process. The default is put back afterwards because an ignored signal stays ignored
    // across execve.
    std::signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(slave, getpid());
    std::signal(SIGTTOU, SIG_DFL);
    if (settings.stop_ignored) {
        std::signal(SIGTSTP, SIG_IGN);
    }
    const rlimit no_core{0, 0}; // SIGQUIT would otherwise leave a core file
    setrlimit(RLIMIT_CORE, &no_core);
    if (settings.address_space_bytes > 0) {
        const auto bytes = static_cast<rlim_t>(settings.address_space_bytes);
        // Soft and hard limits are equal, so the program cannot raise its own limit again without
        // privileges.
        const rlimit address_space{bytes, bytes};
        setrlimit(RLIMIT_AS, &address_space);
    }
    const int out = open_output(settings.stdout_path, slave);
    const int err = open_output(settings.stderr_path, slave);
    dup2(slave, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const std::vector<std::string> environment = program_environment(settings.environment);
    std::vector<char*> envp = exec_list(environment);
    const char* program = settings.program.empty() ? MANDELVIEW_BINARY : settings.program.c_str();
    char* argv[] = {const_cast<char*>(program), nullptr};
    execve(program, argv, envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process; 127 is the shell's status for a command that could not be run.
    _exit(127);
}

// The session leader: owns the terminal, starts the job and reports its pid
// and, at its end, its wait status through the pipe.
[[noreturn]] void lead_session(const TerminalSessionSettings& settings, int slave, int status_out) {
    // setsid leaves the process without a controlling terminal, and only a session leader without
    // one can acquire it, so this has to come before TIOCSCTTY.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    const pid_t program = fork();
    if (program == 0) {
        close(status_out);
        exec_program(settings, slave);
    }
    setpgid(program, program);
    // The pid goes first and the status second, as raw bytes: start_session reads the first and
    // note_end the second, with nothing in the pipe to tell them apart but their order.
    [[maybe_unused]] ssize_t written = write(status_out, &program, sizeof program);
    int status = 0;
    // Waits again when a signal interrupts the wait, so that status is filled in before it is
    // sent.
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    written = write(status_out, &status, sizeof status);
    _exit(0);
}

} // namespace

TerminalSession::~TerminalSession() {
    // Once ended is set the leader has reaped the program and its pid may belong to another
    // process, so it is no longer signalled.
    if (program > 0 && !ended) {
        kill(program, SIGKILL);
    }
    if (leader > 0) {
        kill(leader, SIGKILL);
        // Only the leader is a child of this process and can be reaped here; the program is the
        // leader's child.
        waitpid(leader, nullptr, 0);
    }
    for (int fd : {master, slave, status_pipe}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (vterm != nullptr) {
        // Frees the screen as well, since it belongs to the VTerm.
        vterm_free(vterm);
    }
}

// Bytes for the program, as the terminal's input: at once, or after the
// link's delay.
void send_to_program(TerminalSession& session, std::string_view bytes) {
    if (session.answering.link_delay.count() > 0) {
        session.to_program.emplace_back(
            std::chrono::steady_clock::now() + session.answering.link_delay, std::string(bytes));
        return;
    }
    // A write may take only part of the bytes, so the rest is tried again until it fails. With the
    // emulator alone master is -1 and the answer is dropped.
    while (session.master >= 0 && !bytes.empty()) {
        const ssize_t written = write(session.master, bytes.data(), bytes.size());
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// What libvterm answers (a VT100's Device Attributes), where the session
// gives no attributes of its own.
void answer_as_the_terminal(const char* bytes, std::size_t size, void* user) {
    // Runs inside vterm_input_write, so libvterm's answer goes out before answer_questions looks
    // at the same bytes.
    auto& session = *static_cast<TerminalSession*>(user);
    if (!session.answering.silent && session.answering.device_attributes.empty()) {
        send_to_program(session, std::string_view(bytes, size));
    }
}

// The session's own answers to the questions that have come in whole since
// the last look.
void answer_questions(TerminalSession& session) {
    if (session.answering.silent) {
        return;
    }
    // Each question is paired with its configured reply; an empty reply leaves the question
    // unanswered here.
    const std::pair<std::string_view, const std::string*> questions[] = {
        {"\x1b]4;255;?\x1b\\", &session.answering.colour_255},
        {"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\", &session.answering.kitty_images},
        {"\x1b[c", &session.answering.device_attributes},
    };
    // The view stays valid throughout, as sending a reply does not change output.
    const std::string_view output = session.output;
    // A question cut off at the end is looked at again with the rest.
    constexpr std::size_t longest_question = 40;
    std::size_t from = session.questions_looked_at;
    while (from < output.size()) {
        const std::size_t next = output.find('\x1b', from);
        if (next == std::string_view::npos) {
            from = output.size();
            break;
        }
        // The longest question above has 35 bytes, so only a tail shorter than 40 can be the start
        // of one. If output ends in "ESC [", the look stops at that ESC; when "c" arrives the
        // question matches there, and is answered once.
        if (output.size() - next < longest_question) {
            bool may_grow = false;
            for (const auto& [question, reply] : questions) {
                const std::string_view rest = output.substr(next);
                may_grow =
                    may_grow || (question.size() > rest.size() && question.starts_with(rest));
            }
            if (may_grow) {
                from = next;
                break;
            }
        }
        for (const auto& [question, reply] : questions) {
            if (output.substr(next).starts_with(question) && !reply->empty()) {
                send_to_program(session, *reply);
            }
        }
        // Moving one past the ESC keeps this occurrence from being matched again on the next call.
        from = next + 1;
    }
    session.questions_looked_at = from;
}

// Bytes the terminal received: shown, and its questions answered.
void arrive_at_terminal(TerminalSession& session, std::string_view received) {
    session.output += received;
    feed_emulator(session, received);
    answer_questions(session);
}

// What has come to the end of its way over the slow link.
void deliver_due(TerminalSession& session) {
    // Taken once for both queues: a reply queued while the first loop runs is due a full delay
    // later than now, so it waits for a later pump.
    const auto now = std::chrono::steady_clock::now();
    // Every piece gets the same delay on a clock that never goes back, so the front is the
    // earliest due.
    while (!session.to_terminal.empty() && session.to_terminal.front().first <= now) {
        const std::string bytes = std::move(session.to_terminal.front().second);
        session.to_terminal.pop_front();
        arrive_at_terminal(session, bytes);
    }
    while (!session.to_program.empty() && session.to_program.front().first <= now) {
        // This view points into the front entry, which must therefore stay queued until the
        // writing is over.
        std::string_view bytes = session.to_program.front().second;
        while (!bytes.empty()) {
            const ssize_t written = write(session.master, bytes.data(), bytes.size());
            if (written <= 0) {
                break;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        session.to_program.pop_front();
    }
}

void open_emulator(TerminalSession& session, int columns, int rows) {
    // libvterm takes rows before columns, the reverse of this function's order.
    session.vterm = vterm_new(rows, columns);
    vterm_set_utf8(session.vterm, 1);
    // The session's address is kept by libvterm here and for the screen callbacks, so the session
    // has to stay in place while the emulator is in use.
    vterm_output_set_callback(session.vterm, answer_as_the_terminal, &session);
    session.screen = vterm_obtain_screen(session.vterm);
    vterm_screen_set_callbacks(session.screen, &screen_callbacks, &session);
    vterm_screen_reset(session.screen, 1);
}

void feed_emulator(TerminalSession& session, std::string_view bytes) {
    std::string& pending = session.unfinished;
    pending.append(bytes);
    // If a read ends in E2 96, those two bytes stay in pending; when 84 comes first in the next
    // read, all three reach libvterm together as one half block.
    const std::size_t whole = whole_characters_length(pending);
    vterm_input_write(session.vterm, pending.data(), whole);
    pending.erase(0, whole);
}

bool start_session(TerminalSession& session, const TerminalSessionSettings& settings) {
    ensure_standard_streams_open();
    winsize size{};
    size.ws_col = static_cast<unsigned short>(settings.columns);
    size.ws_row = static_cast<unsigned short>(settings.rows);
    size.ws_xpixel = static_cast<unsigned short>(settings.pixel_width);
    size.ws_ypixel = static_cast<unsigned short>(settings.pixel_height);
    if (openpty(&session.master, &session.slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return false;
    }
    // Saved before the fork, so these are the settings before the program could change them.
    tcgetattr(session.slave, &session.original);
    session.answering = settings.answering;
    open_emulator(session, settings.columns, settings.rows);

    int status[2];
    // Close-on-exec keeps the program from inheriting the pipe, so the leader alone holds the
    // write end once the program runs.
    if (pipe2(status, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return false;
    }
    session.leader = fork();
    if (session.leader == 0) {
        close(session.master);
        close(status[0]);
        lead_session(settings, session.slave, status[1]);
    }
    // Without closing this copy, the read below would block for good if the leader died before
    // writing, since the pipe would never reach its end.
    close(status[1]);
    session.status_pipe = status[0];
    if (read(session.status_pipe, &session.program, sizeof session.program) !=
        static_cast<ssize_t>(sizeof session.program)) {
        ADD_FAILURE() << "the session leader did not start the program";
        return false;
    }
    // Only now, because the read of the pid had to block; from here note_end must return at once
    // while the program still runs.
    fcntl(session.status_pipe, F_SETFL, O_NONBLOCK);
    return true;
}

void pump(TerminalSession& session, int wait_ms, std::size_t most_bytes) {
    pollfd ready{session.master, POLLIN, 0};
    // Only the first poll waits. After a read the timeout drops to 0, so the loop takes what is
    // already there and returns.
    int timeout = wait_ms;
    while (most_bytes > 0 && poll(&ready, 1, timeout) > 0 && (ready.revents & POLLIN)) {
        char bytes[65536];
        // With most_bytes = 100 at most 100 bytes are read, and the rest stays queued in the
        // terminal for a later pump.
        const ssize_t got = read(session.master, bytes, std::min(sizeof bytes, most_bytes));
        if (got <= 0) {
            break;
        }
        const std::string_view received(bytes, static_cast<std::size_t>(got));
        if (session.answering.link_delay.count() > 0) {
            session.to_terminal.emplace_back(std::chrono::steady_clock::now() +
                                                 session.answering.link_delay,
                                             std::string(received));
        } else {
            arrive_at_terminal(session, received);
        }
        most_bytes -= received.size();
        timeout = 0;
    }
    // Runs even when nothing was read, as queued pieces can fall due while the program is quiet.
    deliver_due(session);
    vterm_screen_flush_damage(session.screen);
    note_end(session);
}

bool note_end(TerminalSession& session) {
    // The status can be read only once, so ended guards against a second read. While the program
    // runs, the non-blocking read fails and ended stays false.
    if (!session.ended &&
        read(session.status_pipe, &session.wait_status, sizeof session.wait_status) ==
            static_cast<ssize_t>(sizeof session.wait_status)) {
        session.ended = true;
    }
    return session.ended;
}

void type_keys(TerminalSession& session, std::string_view keys) {
    session.typed_bytes += keys.size();
    if (session.answering.link_delay.count() > 0) {
        send_to_program(session, keys);
        return;
    }
    // ASSERT_EQ returns from the function on failure, which is why this function has to return
    // void.
    ASSERT_EQ(write(session.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void resize_terminal(TerminalSession& session, int columns, int rows, int pixel_width,
                     int pixel_height) {
    // The emulator is resized before the ioctl, which sends SIGWINCH, so what the program draws in
    // response meets a screen of the new size.
    vterm_set_size(session.vterm, rows, columns);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_xpixel = static_cast<unsigned short>(pixel_width);
    size.ws_ypixel = static_cast<unsigned short>(pixel_height);
    ioctl(session.master, TIOCSWINSZ, &size);
}

ShownCell shown_cell(const TerminalSession& session, int column, int row) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(session.screen, VTermPos{row, column}, &cell);
    // Only the cell's first code point is returned; combining characters after it are left out.
    return {cell.chars[0], cell.fg, cell.bg};
}

std::string shown_text(const TerminalSession& session, int row) {
    int rows = 0;
    int columns = 0;
    vterm_get_size(session.vterm, &rows, &columns);
    // Four bytes a column is the longest UTF-8 form of one code point; the text is then cut to the
    // length libvterm wrote.
    std::string text(static_cast<std::size_t>(columns) * 4, '\0');
    const VTermRect line{row, row + 1, 0, columns};
    text.resize(vterm_screen_get_text(session.screen, text.data(), text.size(), line));
    return text;
}

char program_state(const TerminalSession& session) {
    if (session.ended) {
        return 0;
    }
    std::ifstream stat("/proc/" + std::to_string(session.program) + "/stat");
    std::stringstream content;
    content << stat.rdbuf();
    const std::string text = content.str();
    // The name in parentheses may itself contain ")" or spaces, so the last ")" is sought. In "12
    // (a) b) S 1" the state is two characters after it, "S".
    const std::size_t name_end = text.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= text.size() ? 0 : text[name_end + 2];
}

termios terminal_settings(const TerminalSession& session) {
    termios now{};
    // The test keeps its own slave descriptor open, so the settings can still be read after the
    // program has ended.
    tcgetattr(session.slave, &now);
    return now;
}

std::string unread_input(const TerminalSession& session) {
    return unread_input_on(session.slave);
}
