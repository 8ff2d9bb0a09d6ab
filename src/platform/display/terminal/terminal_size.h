// The terminal the picture goes to, as its size tells it, and where the
// cursor waits under a picture, whichever way it is drawn.
#pragma once

struct TerminalSize {
    int columns = 80;
    int rows = 24;
    // The whole text area in pixels, as TIOCGWINSZ reports it; 0 when unknown.
    int pixel_width = 0;
    int pixel_height = 0;
};

// The line under a picture whose cells start on row top and take rows rows:
// where the cursor waits once the drawing is over, so that anything else
// written to the terminal (an error report, the shell's prompt after the
// process) lands there. The terminal's last line where the picture reaches it.
constexpr int parking_row(const TerminalSize& terminal, int top, int rows) {
    return top + rows < terminal.rows - 1 ? top + rows : terminal.rows - 1;
}
