// mandelview-explore: runs mandelview run after run on a terminal of its own,
// as the page does in a browser. The user types the first bounds; a run
// that ends with a zoom chosen in its picture (a drag, the wheel, + or -,
// Back, Forward) starts the next, and the companion types that view's
// bounds for the user. A run that ends any other way ends the session, with
// its status.
#include "explore/history.h"
#include "explore/relay.h"
#include "explore/session.h"
#include "explore/view.h"

#include <cstdio>
#include <optional>
#include <string>

int main(int argument_count, char** arguments) {
    if (argument_count > 1) {
        std::fprintf(stderr,
                     "usage: %s\nRuns mandelview run after run: drag a rectangle in the picture, "
                     "turn the wheel or press + or - to zoom, Alt+Left and Alt+Right to go back "
                     "and forward; any other key ends the session.\n",
                     arguments[0]);
        return 2;
    }
    std::string why;
    const std::string program = program_beside_companion(why);
    if (program.empty()) {
        std::fprintf(stderr, "mandelview-explore: %s\n", why.c_str());
        return 127;
    }
    start_relay();
    ViewHistory history;
    std::optional<std::string> typed;
    for (;;) {
        const RunOutcome run = run_program(program, typed);
        if (!run.may_go_on) {
            end_session(run.wait_status);
        }
        const SessionStep step = step_after_run(history, run.channel);
        if (!step.next) {
            end_session(run.wait_status);
        }
        if (!step.message.empty()) {
            say(step.message);
        }
        typed = typed_view(*step.next);
    }
}
