#include "platform/console/streams.h"
#include "platform/console/windows_io.h"

#include <algorithm>
#include <windows.h>

int write_standard_stream(WrittenStream stream, std::string_view bytes) {
    const HANDLE handle =
        GetStdHandle(stream == WrittenStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return write_all(handle, bytes);
}

// The console is never asked anything, so no key is ever read on standard
// input's behalf.
void hold_standard_input(std::string_view) {}

bool standard_input_held() {
    return false;
}

// The console gives a line at a time, with CR LF for Enter, as it was typed;
// a pipe what its writer wrote. A pipe whose writer has gone ends the input,
// as an error does.
std::size_t read_standard_input(std::span<unsigned char> into) {
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        DWORD got = 0;
        SetLastError(ERROR_SUCCESS);
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1 << 20));
        if (!ReadFile(handle, into.data(), asked, &got, nullptr)) {
            return 0;
        }
        // The interrupt key cuts a console read short with nothing read
        // (ERROR_OPERATION_ABORTED), which is no end of input: the key's
        // handler ends the process meanwhile.
        if (got == 0 && GetLastError() == ERROR_OPERATION_ABORTED) {
            Sleep(10);
            continue;
        }
        return got;
    }
}

// The console, and the other character devices (NUL, a serial port).
bool standard_output_is_character_device() {
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

std::optional<TextSize> standard_streams_text_size() {
    for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(GetStdHandle(stream), &info)) {
            return TextSize{info.srWindow.Right - info.srWindow.Left + 1,
                            info.srWindow.Bottom - info.srWindow.Top + 1};
        }
    }
    return std::nullopt;
}
