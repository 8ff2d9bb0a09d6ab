#include "platform/display/text_screen.h"

#include <windows.h>

// The console's visible window is cleared in its own colours and the cursor
// put at its top left, with the console's own calls, which every console
// takes; the rest of its buffer (what scrolled off) stays.
void clear_text_screen() {
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(console, &info)) {
        const SMALL_RECT& window = info.srWindow;
        const DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
        for (SHORT row = window.Top; row <= window.Bottom; ++row) {
            DWORD written = 0;
            const COORD start{window.Left, row};
            FillConsoleOutputCharacterW(console, L' ', width, start, &written);
            FillConsoleOutputAttribute(console, info.wAttributes, width, start, &written);
        }
        SetConsoleCursorPosition(console, COORD{window.Left, window.Top});
    }
    CloseHandle(console);
}
