// The Windows console as the terminal display draws on it: CONOUT$, the
// console's own screen whatever the standard streams are, with its
// virtual-terminal processing on (the sequences of sequences.h, 24-bit colour)
// and UTF-8 as its output code page (the half blocks), both put back when the
// display lets go of it. The console tells no size change by a signal: its
// size is looked at whenever the display asks.
#include "platform/console/windows_io.h"
#include "platform/display/terminal/tty.h"
#include "platform/keyboard/standard_input.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;

// While the key wait waits, the console's size is looked at this often.
constexpr int resize_look_interval_ms = 50;

// The resets prepared for the way out (see tty.h).
struct PreparedReset {
    std::string when_cut;
    std::string plain;
};

struct Console {
    HANDLE output = INVALID_HANDLE_VALUE;
    DWORD saved_mode = 0;
    UINT saved_code_page = 0;
    TerminalSize last_size;
    std::array<PreparedReset, 2> resets;
    std::atomic<int> active_reset{0};
    // A write is under way on the main thread.
    std::atomic<bool> writing{false};
};

Console console;

HANDLE open_console_output() {
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

TerminalSize size_of(HANDLE output) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output, &info)) {
        return {};
    }
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns <= 0 || rows <= 0) {
        return {};
    }
    // The console gives its size in cells alone: cells of 8 x 16 pixels are
    // assumed for the pictures in pixels.
    return {columns, rows, 0, 0};
}

bool same_size(const TerminalSize& a, const TerminalSize& b) {
    return a.columns == b.columns && a.rows == b.rows;
}

// The console's modes as they were, from any thread (the way out, a control
// event's handler, a crash).
void put_console_back() {
    if (console.output == INVALID_HANDLE_VALUE) {
        return;
    }
    SetConsoleMode(console.output, console.saved_mode);
    if (console.saved_code_page != 0) {
        SetConsoleOutputCP(console.saved_code_page);
    }
}

void write_reset(std::string_view bytes) {
    DWORD written = 0;
    WriteFile(console.output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

bool controlling_terminal_present() {
    const HANDLE output = open_console_output();
    if (output == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    const bool console_there = GetConsoleMode(output, &mode) != 0;
    CloseHandle(output);
    return console_there;
}

// The console answers for itself (system_terminal_colours): nothing is asked.
bool ask_tty(std::string_view, std::chrono::milliseconds,
             const std::function<bool(std::string_view)>&, std::string&) {
    return false;
}

void give_back_typed_keys(std::string_view, std::string_view) {}

std::string open_tty() {
    const HANDLE output = open_console_output();
    if (output == INVALID_HANDLE_VALUE) {
        return "CONOUT$: " + system_message(GetLastError());
    }
    DWORD mode = 0;
    if (!GetConsoleMode(output, &mode)) {
        const DWORD error = GetLastError();
        CloseHandle(output);
        return "CONOUT$: " + system_message(error);
    }
    // Line feeds that move down alone, as a terminal's do (the pictures
    // place every cell themselves).
    const DWORD drawing_mode = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                               DISABLE_NEWLINE_AUTO_RETURN;
    if (!SetConsoleMode(output, drawing_mode) &&
        !SetConsoleMode(output, drawing_mode & ~static_cast<DWORD>(DISABLE_NEWLINE_AUTO_RETURN))) {
        CloseHandle(output);
        return "the console takes no virtual-terminal sequences (Windows 10 or later has them)";
    }
    console.output = output;
    console.saved_mode = mode;
    console.saved_code_page = GetConsoleOutputCP();
    console.last_size = size_of(output);
    console.resets = {};
    console.writing = false;
    SetConsoleOutputCP(CP_UTF8);
    return {};
}

void close_tty() {
    put_console_back();
    if (console.output != INVALID_HANDLE_VALUE) {
        CloseHandle(console.output);
    }
    console.output = INVALID_HANDLE_VALUE;
    console.saved_code_page = 0;
}

TerminalSize tty_size() {
    return size_of(console.output);
}

// The console takes what is written as it comes (a console held by its
// selection holds the write, which nothing here can cut short): no write is
// given up on, and nothing waits in a queue to be discarded.
TtyWrite write_tty(std::string_view bytes, bool) {
    console.writing = true;
    const int error = write_all(console.output, bytes);
    console.writing = false;
    return error == 0 ? TtyWrite::written : TtyWrite::lost;
}

bool tty_behind() {
    return false;
}

// Two slots, one of them in use, so that a control event's handler, on a
// thread of its own, never reads one half written.
void prepare_tty_reset(std::string_view when_cut, std::string_view plain) {
    const int next = 1 - console.active_reset.load();
    console.resets[next] = {std::string(when_cut), std::string(plain)};
    console.active_reset = next;
}

bool reset_tty(bool cut_short) {
    const PreparedReset& reset = console.resets[console.active_reset.load()];
    write_reset(cut_short ? reset.when_cut : reset.plain);
    return cut_short;
}

// From a control event's handler while the main thread may be in the middle
// of a write: that one then ends as a cut one does. The console's modes and
// code page are put back after it, as nothing else will.
void reset_tty_now() {
    if (console.output == INVALID_HANDLE_VALUE) {
        return;
    }
    const PreparedReset& reset = console.resets[console.active_reset.load()];
    write_reset(console.writing ? reset.when_cut : reset.plain);
    put_console_back();
}

bool discard_tty_output_if_behind() {
    return false;
}

bool tty_size_changed() {
    const TerminalSize now = size_of(console.output);
    if (same_size(now, console.last_size)) {
        return false;
    }
    console.last_size = now;
    return true;
}

void wait_for_input_or_resize(int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int slice =
            static_cast<int>(std::clamp<long long>(left.count(), 0, resize_look_interval_ms));
        if (wait_for_standard_input(slice) == InputReadiness::standard_input ||
            !same_size(size_of(console.output), console.last_size) || left.count() <= slice) {
            return;
        }
    }
}
