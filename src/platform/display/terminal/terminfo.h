// The one terminfo capability the platform reads, and what the system itself
// says of its terminal's colours. terminfo (ncurses) and the null device it is
// opened on are POSIX's: posix_terminfo.cpp; the Windows console answers for
// itself: windows_terminfo.cpp.
#pragma once

#include <string>

// The "colors" count of terminal type term in the terminfo database; -1 when the
// type is unknown or has no colours. Prints nothing and talks to no terminal.
int terminfo_colour_count(const std::string& term);

// The colour count the system itself gives for the terminal the display draws
// on, whatever TERM names: 2^24 for the Windows console that takes
// virtual-terminal sequences. 0 where the system says nothing and TERM and
// terminfo tell (POSIX).
int system_terminal_colours();
