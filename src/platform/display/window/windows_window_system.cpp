#include "platform/display/window/identity.h"

#include <array>
#include <windows.h>

namespace {

// Whether the console can show the terminal display's picture: it takes
// virtual-terminal sequences (asked by switching them on and back).
bool console_takes_sequences() {
    const HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    bool takes = false;
    if (GetConsoleMode(output, &mode)) {
        takes = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                (SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
                 SetConsoleMode(output, mode));
    }
    CloseHandle(output);
    return takes;
}

} // namespace

// Windows always has its window system. Started from the desktop (Explorer,
// a shortcut), the program has a console made for it alone, or none, and the
// picture goes into a window of its own. Started from a shell, the console is
// the shell's, and the picture goes into it, as the terminal display draws it
// (the fallback, as on every system), unless that console takes no
// virtual-terminal sequences (before Windows 10).
DefaultFit window_default_fit(const Environment&) {
    std::array<DWORD, 2> processes{};
    const DWORD attached =
        GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size()));
    return attached <= 1 || !console_takes_sequences() ? DefaultFit::fits : DefaultFit::never;
}
