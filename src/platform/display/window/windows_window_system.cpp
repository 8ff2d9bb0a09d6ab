#include "platform/display/window/identity.h"

#include <array>
#include <windows.h>

// Windows always has its window system. Started from the desktop (Explorer,
// a shortcut), the program has a console made for it alone, or none, and the
// picture goes into a window of its own; started from a shell, the console
// is the shell's, and the window is the picture's place only where no
// display that draws on the console is built.
DefaultFit window_default_fit(const Environment&) {
    std::array<DWORD, 2> processes{};
    const DWORD attached =
        GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size()));
    return attached <= 1 ? DefaultFit::fits : DefaultFit::fallback;
}
