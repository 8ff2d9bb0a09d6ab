// The companion's side of the system: the user's terminal, and each run of
// the program on it. On POSIX systems (posix_relay.cpp) each run is on a
// pseudo-terminal of its own with everything relayed both ways, as script(1)
// relays it; on Windows (windows_relay.cpp) the program shares the
// companion's console, and what the companion types goes into the console's
// input as key presses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The user's terminal (standard input, when it is one) in raw mode while the
// session relays, its settings put back on every way out of the companion:
// its end, a signal that ends it, a fault.
void start_relay();

struct RunOutcome {
    // As waitpid gives it; on Windows the exit code.
    int wait_status = 0;
    // Everything the program wrote on its channel.
    std::string channel;
    // Whether the run ended by itself with status 0, with no signal to the
    // companion meanwhile: only then may the session go on.
    bool may_go_on = false;
};

// Runs program once on a new pseudo-terminal with the channel's descriptor
// in MANDELVIEW_EXPLORE_FD, relaying the user's typing to it and its output
// to the user, the window's size followed; typed (a line, then Enter) goes
// in as typed keys once the program has asked for the bounds. A signal that
// would end the companion meanwhile is passed on to the program, whose end
// then ends the session.
RunOutcome run_program(const std::string& program, const std::optional<std::string>& typed);

// A line of the companion's own on the user's terminal.
void say(std::string_view line);

// The program beside the companion's own file; empty with why set when
// there is none to run.
std::string program_beside_companion(std::string& why);

// Ends the companion as the run ended: its status, or its signal (raised
// again, after the terminal's settings are back).
[[noreturn]] void end_session(int wait_status);
