// The text screen of the controlling terminal, for a display that shows the
// picture elsewhere (a window): the POSIX calls (/dev/tty) are in
// posix_text_screen.cpp (a second system adds a sibling).
#pragma once

// Clears the controlling terminal's screen and puts the cursor at its top
// left, so that the program's next line stands at the top. Nothing happens
// where there is no controlling terminal or it takes no output.
void clear_text_screen();
