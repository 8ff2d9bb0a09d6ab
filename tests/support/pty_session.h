// The program run on a pseudo-terminal of its own, as from an interactive
// shell: the terminal is its controlling terminal and all three streams.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct PtySession {
    int master = -1;
    int slave = -1;
    pid_t pid = -1;
    bool reaped = false;
    termios original{};
    std::string output; // everything the program wrote so far
    rusage usage{};     // the program's, once it has ended
};

// environment is the program's whole environment; the descriptors listed in
// closed_descriptors are closed when it starts.
PtySession start_on_pty(const std::string& program, const std::vector<std::string>& environment,
                        const std::vector<int>& closed_descriptors = {});

// Reads what the program wrote since the last look.
void drain_output(PtySession& session);

bool type_keys(PtySession& session, std::string_view keys);

// Whether text has appeared in the output within the time.
bool wait_for_output(PtySession& session, std::string_view text, std::chrono::milliseconds within);

// The program's wait status, or -1 if it has not ended within the time.
int wait_for_exit(PtySession& session, std::chrono::milliseconds within);

// Whether the program has put its terminal into single-key mode (no line
// editing) within the time; reads its output meanwhile.
bool wait_for_single_key_mode(PtySession& session, std::chrono::milliseconds within);

// The terminal's settings are those it had before the program started.
void expect_settings_restored(const PtySession& session);

// What is still queued on the terminal for the next reader; reads it.
std::string unread_input(const PtySession& session);
std::string unread_input_on(int slave);

// Ends the program if it still runs and closes the terminal.
void finish(PtySession& session);
