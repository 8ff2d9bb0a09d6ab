// Windows has no terminfo: TERM names nothing the system knows, and the
// console itself tells its colours.
#include "platform/display/terminal/terminfo.h"

#include <windows.h>

int terminfo_colour_count(const std::string&) {
    return -1;
}

// The console shows 24-bit colour wherever it takes virtual-terminal
// sequences (Windows 10 from 1703 on, Windows Terminal): asked by switching
// them on and back, on the console's own screen.
int system_terminal_colours() {
    const HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD mode = 0;
    int colours = 0;
    if (GetConsoleMode(output, &mode)) {
        if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
            colours = 1 << 24;
        } else if (SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            colours = 1 << 24;
            SetConsoleMode(output, mode);
        }
    }
    CloseHandle(output);
    return colours;
}
