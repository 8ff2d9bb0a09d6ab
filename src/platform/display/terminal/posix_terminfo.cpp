#include "platform/display/terminal/terminfo.h"

#include <fcntl.h>
#include <unistd.h>
// term.h defines many short lower-case macros; it stays in this file.
#include <curses.h>
#include <term.h>

int terminfo_colour_count(const std::string& term) {
    if (term.empty()) {
        return -1; // setupterm would take TERM's value instead
    }
    // setupterm looks at its descriptor to save the tty's modes; /dev/null keeps
    // it away from the real terminal.
    const int no_terminal = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (no_terminal < 0) {
        return -1;
    }
    int error = 0; // with an error pointer, setupterm reports instead of printing
    int colours = -1;
    if (setupterm(term.c_str(), no_terminal, &error) == OK) {
        colours = tigetnum("colors");
        del_curterm(cur_term);
    }
    close(no_terminal);
    return colours < 0 ? -1 : colours;
}

int system_terminal_colours() {
    return 0;
}
