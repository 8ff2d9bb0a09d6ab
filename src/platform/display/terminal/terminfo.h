// The one terminfo capability the platform reads. terminfo (ncurses) and the
// null device it is opened on are POSIX's: posix_terminfo.cpp (a second
// system adds a sibling with its own answer).
#pragma once

#include <string>

// The "colors" count of terminal type term in the terminfo database; -1 when the
// type is unknown or has no colours. Prints nothing and talks to no terminal.
int terminfo_colour_count(const std::string& term);
