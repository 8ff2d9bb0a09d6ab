#include "platform/keyboard/pc_keyboard.h"
#include "platform/keyboard/standard_input.h"

#include <array>
#include <chrono>
#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;

// A pipe is looked at this often while it has nothing.
constexpr DWORD pipe_look_interval_ms = 1;

bool types_a_key(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
        return false;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    return buffered_by_a_pc_keyboard(key.wVirtualKeyCode, key.uChar.UnicodeChar != 0);
}

// Whether the console's input holds a key press that a PC keyboard would
// have buffered. Every record before one that does not (key releases, lone
// modifiers, the mouse, focus and size events) is taken out, so that the
// console's handle, signalled while it holds any record, can be waited on;
// the key itself stays, for whatever reads the console next.
bool console_has_key(HANDLE input) {
    for (;;) {
        std::array<INPUT_RECORD, 64> records{};
        DWORD peeked = 0;
        if (!PeekConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()),
                               &peeked) ||
            peeked == 0) {
            return false;
        }
        DWORD before_key = 0;
        while (before_key < peeked && !types_a_key(records[before_key])) {
            ++before_key;
        }
        if (before_key > 0) {
            DWORD taken = 0;
            ReadConsoleInputW(input, records.data(), before_key, &taken);
        }
        if (before_key < peeked) {
            return true;
        }
    }
}

InputReadiness wait_on_console(HANDLE input, int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (console_has_key(input)) {
            return InputReadiness::standard_input;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 ||
            WaitForSingleObject(input, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
            return InputReadiness::none;
        }
    }
}

// Data, or the writer gone (the end of input): the wait ends. Where the
// pipe cannot be asked (under wine, a pipe of the host system's), the wait
// ends at once, as for a file: it must not wait for ever.
InputReadiness wait_on_pipe(HANDLE input, int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
            return InputReadiness::standard_input;
        }
        if (Clock::now() >= deadline) {
            return InputReadiness::none;
        }
        Sleep(pipe_look_interval_ms);
    }
}

} // namespace

// other is a POSIX descriptor: the Windows displays wait on their own
// objects, and pass none.
InputReadiness wait_for_standard_input(int timeout_ms, int) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
        return wait_on_console(input, timeout_ms);
    }
    if (GetFileType(input) == FILE_TYPE_PIPE) {
        return wait_on_pipe(input, timeout_ms);
    }
    // A file, the null device: always something, or the end, to read.
    return InputReadiness::standard_input;
}
