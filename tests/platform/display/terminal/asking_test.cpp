// The terminal asked what it shows, on a pseudo-terminal whose emulator
// answers as a given real terminal answered: the way each one gets the
// picture, the adapter check its answer decides, the keys typed meanwhile,
// and a link that holds every piece 300 ms each way.
#include "support/terminal_session.h"
#include "support/terminal_ways.h"

#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The newline matters: it ends the line of bounds the program reads. The first test later looks
// for the same four numbers printed with six decimals.
constexpr std::string_view example_input = "-2 1.5 -1.25 1.25\n";
// The i=31 is an id that the answer repeats, as in konsole's reply below.
constexpr std::string_view kitty_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// Asks for the value of colour 255 without setting it. A reply shows that the terminal has that
// many colours, whatever TERM says.
constexpr std::string_view colour_question = "\x1b]4;255;?\x1b\\";

// The replies real terminals sent.
const TerminalAnswering xterm = {
    .device_attributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
    .colour_255 = "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\",
};
// The 4 among these attributes announces sixel graphics; xterm's list above lacks it, and the
// colour reply is the same, so the expected way changes from cells to sixel.
const TerminalAnswering xterm_vt340 = {
    .device_attributes = "\x1b[?63;1;2;4;6;9;15;16;22;28c",
    .colour_255 = "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\",
};
const TerminalAnswering pterm = {
    .device_attributes = "\x1b[?6c",
    .colour_255 = "\x1b]4;255;rgb:eeee/eeee/eeee\x07",
};
// Announces sixel too, with the 4, yet the first test expects kitty: a good answer to the kitty
// query goes before sixel.
const TerminalAnswering konsole = {
    .device_attributes = "\x1b[?62;1;4c",
    .kitty_images = "\x1b_Gi=31;OK\x1b\\",
};
// Gives no colour reply, so the 256 colours expected in the first test cannot come from its
// answers; its TERM there names them.
const TerminalAnswering urxvt = {.device_attributes = "\x1b[?1;2c"};
const TerminalAnswering linux_console = {.device_attributes = "\x1b[?6c"};

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Gives each test the same terminal, 80 x 24 with cells of 10 x 20 pixels, so that the choice of
// way depends on the environment and the answers alone.
bool start(TerminalSession& session, std::vector<std::string> environment,
           const TerminalAnswering& answering) {
    TerminalSessionSettings settings;
    settings.columns = 80;
    settings.rows = 24;
    settings.pixel_width = 800;
    settings.pixel_height = 480;
    environment.insert(environment.begin(), "PATH=/usr/bin:/bin");
    settings.environment = std::move(environment);
    settings.answering = answering;
    return start_session(session, settings);
}

// Pumps until the program ends or has waited for a key, quiet, for a while.
void pump_until_ended_or_waiting(TerminalSession& session) {
    std::size_t seen = session.output.size();
    auto quiet_since = std::chrono::steady_clock::now();
    pump_until(session, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (session.output.size() != seen) {
            seen = session.output.size();
            quiet_since = now;
        }
        // Sleep alone does not prove a key wait, as the program may also sleep while it waits for
        // a reply or for the terminal to take output. The hidden cursor shows that drawing has
        // begun, and 300 ms without new output that it is over.
        return session.ended || (program_state(session) == 'S' &&
                                 session.output.find("\x1b[?25l") != std::string::npos &&
                                 now - quiet_since >= 300ms);
    });
}

// Whether the terminal has received everything the program wrote: nothing
// left to read, nothing on its way.
bool all_arrived(const TerminalSession& session) {
    // A timeout of 0 makes poll look without waiting. It reports a hangup or an error unasked, and
    // either would count here as not yet arrived.
    pollfd readable{session.master, POLLIN, 0};
    return session.to_terminal.empty() && poll(&readable, 1, 0) == 0;
}

int exit_status(TerminalSession& session) {
    // Over a slow link, what the program wrote last arrives after its end.
    pump_until(session, [&] { return session.ended && all_arrived(session); });
    // A signal's end or a run that never ended gives -1, which no real exit status (0 to 255) can
    // equal, so the caller's comparison fails.
    return session.ended && WIFEXITED(session.wait_status) ? WEXITSTATUS(session.wait_status) : -1;
}

TEST(TerminalAsked, EachTerminalGetsTheBestWayItShows) {
    struct Case {
        const char* terminal;
        std::vector<std::string> environment;
        TerminalAnswering answering;
        Way expected;
        // False where TERM or a multiplexer's variables settle the way, or the setting forbids
        // asking.
        bool asked_at_all = true;
        // Only Konsole's case expects the kitty query; urxvt's, with a leaked KITTY_WINDOW_ID,
        // checks that it is not sent.
        bool asks_kitty = false;
    };
    const Case cases[] = {
        {"xterm as it comes", {"TERM=xterm"}, xterm, Way::cells_256},
        {"xterm -ti vt340", {"TERM=xterm"}, xterm_vt340, Way::sixel},
        {"PuTTY's terminal", {"TERM=xterm"}, pterm, Way::cells_256},
        {"Konsole",
         {"TERM=xterm-256color", "COLORTERM=truecolor", "KONSOLE_VERSION=221203"},
         konsole,
         Way::kitty,
         true,
         true},
        {"kitty, named by TERM", {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"}, {}, Way::kitty, false},
        {"urxvt started from kitty",
         {"TERM=rxvt-unicode-256color", "KITTY_WINDOW_ID=1"},
         urxvt,
         Way::cells_256},
        {"foot, named by TERM", {"TERM=foot"}, {}, Way::sixel, false},
        {"mlterm, named by TERM", {"TERM=mlterm"}, {}, Way::sixel, false},
        {"screen's dotted name, STY lost",
         {"TERM=screen.xterm-256color", "KITTY_WINDOW_ID=1"},
         {},
         Way::cells_256,
         false},
        {"screen with COLORTERM leaked in",
         {"TERM=screen-256color", "STY=1234.pts-0.host", "COLORTERM=truecolor"},
         {},
         Way::cells_256,
         false},
        {"tmux inside kitty",
         {"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0", "KITTY_WINDOW_ID=1"},
         {},
         Way::cells_256,
         false},
        {"a terminal of 8 colours", {"TERM=linux"}, linux_console, Way::graphics_mode_error},
        {"asking turned off",
         {"TERM=xterm", "MANDELVIEW_TERMINAL_QUERY=off"},
         xterm,
         Way::graphics_mode_error,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        TerminalSession session;
        // A failed ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_TRUE(start(session, c.environment, c.answering));
        type_keys(session, example_input);
        pump_until_ended_or_waiting(session);
        const Way drawn = way_taken(session.output);
        EXPECT_EQ(drawn, c.expected)
            << way_name(drawn) << " where " << way_name(c.expected) << " was due";
        EXPECT_EQ(session.output.find("\x1b[c") != std::string::npos, c.asked_at_all);
        EXPECT_EQ(session.output.find(kitty_query) != std::string::npos, c.asks_kitty);
        // Here the program ends by itself with status 2 and never waits for a key, so the case
        // stops before one is typed.
        if (c.expected == Way::graphics_mode_error) {
            EXPECT_EQ(exit_status(session), 2);
            continue;
        }
        type_keys(session, "k");
        EXPECT_EQ(exit_status(session), 0);
        // The numbers were typed at the start, perhaps amid the replies; finding them intact shows
        // that neither got mixed into the other.
        EXPECT_NE(
            session.output.find(" Input values:   -2.000000   1.500000  -1.250000   1.250000"),
            std::string::npos);
    }
}

TEST(TerminalAsked, ASlowLinkGetsTheSameChoiceAndLosesNoKey) {
    TerminalAnswering slow = xterm;
    // Question and reply together take at least 600 ms, less than the 900 ms or more that the
    // silent terminal's test sees the program wait.
    slow.link_delay = 300ms;
    TerminalSession session;
    ASSERT_TRUE(start(session, {"TERM=xterm"}, slow));
    // Typed at once: the bounds arrive in the middle of the exchange.
    type_keys(session, "-1.5 0.5 -1 1\n");
    pump_until_ended_or_waiting(session);
    EXPECT_EQ(way_taken(session.output), Way::cells_256);
    type_keys(session, "k");
    EXPECT_EQ(exit_status(session), 0);
    EXPECT_NE(session.output.find(" Input values:   -1.500000   0.500000  -1.000000   1.000000"),
              std::string::npos)
        << session.output;
    // Shown once, as typed.
    EXPECT_EQ(occurrences(session.output, "-1.5 0.5 -1 1"), 1u);
}

TEST(TerminalAsked, KeysTypedAheadStayTheUsersInOrder) {
    // The bounds and the key for the wait typed before the program asks: the
    // bounds are read, the key ends the wait and stays for the shell.
    TerminalSession session;
    ASSERT_TRUE(start(session, {"TERM=xterm"}, xterm));
    type_keys(session, "-1.5 0.5 -1 1\nq");
    // No pause is needed before this: the q already typed ends the key wait as soon as it begins.
    EXPECT_EQ(exit_status(session), 0);
    EXPECT_NE(session.output.find(" Input values:   -1.500000"), std::string::npos);
    EXPECT_EQ(unread_input(session), "q");
    EXPECT_EQ(occurrences(session.output, "-1.5 0.5 -1 1"), 1u);
}

TEST(TerminalAsked, ATerminalThatNeverAnswersCostsTheBoundOnce) {
    TerminalAnswering silent;
    silent.silent = true;
    TerminalSession session;
    // Taken before the start, so the time measured below includes starting up. It proves a least
    // wait, not a longest one.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(start(session, {"TERM=xterm"}, silent));
    type_keys(session, example_input);
    // As before the terminal was asked: TERM says 8 colours.
    EXPECT_EQ(exit_status(session), 2);
    EXPECT_EQ(way_taken(session.output), Way::graphics_mode_error);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
    // One question in all: silence does not make the program ask again.
    EXPECT_EQ(occurrences(session.output, colour_question), 1u);
    EXPECT_EQ(occurrences(session.output, "-2 1.5 -1.25 1.25\r\n"), 1u) << session.output;
}

TEST(TerminalAsked, TheTerminalsSettingsComeBackWhenCtrlCEndsTheWait) {
    TerminalAnswering silent;
    silent.silent = true;
    TerminalSession session;
    ASSERT_TRUE(start(session, {"TERM=xterm"}, silent));
    // Ctrl+C must come while the question is out and echo is off; any earlier, the settings would
    // still be the original ones and the check below would prove nothing.
    ASSERT_TRUE(pump_until(session, [&] {
        return session.output.find("\x1b[c") != std::string::npos &&
               (terminal_settings(session).c_lflag & ECHO) == 0;
    }));
    type_keys(session, "\x03");
    pump_until(session, [&] { return session.ended; });
    ASSERT_TRUE(session.ended);
    // The program has to die of SIGINT itself, not exit with a status, so that its parent can see
    // what ended it.
    EXPECT_TRUE(WIFSIGNALED(session.wait_status) && WTERMSIG(session.wait_status) == SIGINT);
    const termios now = terminal_settings(session);
    EXPECT_EQ(now.c_lflag, session.original.c_lflag);
    // Nothing of the dialogue began.
    EXPECT_EQ(session.output.find("Enter:"), std::string::npos);
}

} // namespace
