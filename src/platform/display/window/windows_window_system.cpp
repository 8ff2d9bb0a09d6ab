#include "platform/display/window/identity.h"

#include <array>
#include <windows.h>

// Windows always has its window system. Started from a shell, the program
// shares the shell's console, where the terminal display draws; started from
// the desktop (Explorer, a shortcut), the console was made for it alone, or
// it has none, and the picture goes into a window of its own.
DefaultFit window_default_fit(const Environment&) {
    std::array<DWORD, 2> processes{};
    const DWORD attached =
        GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size()));
    return attached <= 1 ? DefaultFit::fits : DefaultFit::never;
}
