/*
 * Runs the program on the companion's own console, so its keys and output need no relaying.
 * run_program queues the typed bounds before the process starts, passes the channel's write end by
 * inheritance with its handle value in the environment, waits for the end and then reads the
 * channel. start_relay's handler keeps the companion alive through Ctrl+C meanwhile.
 */
#include "explore/relay.h"

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>
#include <windows.h>

namespace {

constexpr wchar_t channel_variable[] = L"MANDELVIEW_EXPLORE_FD";

// One wide unit per byte is room enough, as UTF-8 never has fewer bytes than UTF-16 has units; the
// result is then cut to the length used. Empty or failed conversions give an empty string.
std::wstring widened(std::string_view text) {
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return wide;
}

std::string narrowed(std::wstring_view text) {
    // Three bytes per unit suffice: a single unit needs at most three, and a surrogate pair needs
    // four for its two.
    std::string narrow(text.size() * 3, '\0');
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                            static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return narrow;
}

// Ctrl+C and Ctrl+Break reach every process on the console: the program acts
// on them, and the companion waits for it to end, to end as it ends.
BOOL WINAPI outlast_console_event(DWORD) {
    // TRUE marks the event as handled, so the default handler, which would end the companion, does
    // not run.
    return TRUE;
}

// The program's environment block: the companion's, with the channel named.
std::wstring program_environment(HANDLE channel) {
    std::wstring block;
    const LPWCH strings = GetEnvironmentStringsW();
    // The block is a row of zero-terminated strings closed by an empty one; a null block simply
    // gives no entries.
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0';
         entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // Windows ignores case in variable names, so the comparison does too. The length test
        // comes first to keep the index of the "=" inside the text.
        if (text.size() > std::wcslen(channel_variable) &&
            _wcsnicmp(entry, channel_variable, std::wcslen(channel_variable)) == 0 &&
            text[std::wcslen(channel_variable)] == L'=') {
            continue;
        }
        block += text;
        block += L'\0';
    }
    FreeEnvironmentStringsW(strings);
    block += channel_variable;
    // An inherited handle has the same value in the child, so its number in decimal is all the
    // program needs.
    block += L'=' + std::to_wstring(reinterpret_cast<std::uintptr_t>(channel));
    block += L'\0';
    // The second zero closes the whole block.
    block += L'\0';
    return block;
}

// Types text and Enter into the console's input as key presses, for the
// program's read to take and the console to echo as typed.
bool type_into_console(const std::string& text) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<INPUT_RECORD> records;
    for (const wchar_t character : widened(text) + L"\r") {
        // Each character is a press and then a release, so a text of n characters makes 2(n + 1)
        // records with Enter.
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD record{};
            record.EventType = KEY_EVENT;
            record.Event.KeyEvent.bKeyDown = down;
            record.Event.KeyEvent.wRepeatCount = 1;
            record.Event.KeyEvent.wVirtualKeyCode = character == L'\r' ? VK_RETURN : 0;
            record.Event.KeyEvent.uChar.UnicodeChar = character;
            records.push_back(record);
        }
    }
    DWORD written = 0;
    // Fails where standard input is not a console; a partial write counts as failure too.
    return WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()),
                              &written) != 0 &&
           written == records.size();
}

std::string read_all(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // Once the last write end is closed and the pipe is empty, ReadFile fails, and that ends the
    // loop.
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

} // namespace

void start_relay() {
    SetConsoleCtrlHandler(outlast_console_event, TRUE);
}

RunOutcome run_program(const std::string& program, const std::optional<std::string>& typed) {
    RunOutcome outcome;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    if (!CreatePipe(&reading, &writing, &inherited, 0)) {
        say("cannot make the program's channel");
        end_session(126);
    }
    // The pipe was made with both ends inheritable; the program is to get just the writing one.
    SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
    // Typed ahead: the keys wait in the console's input until the program reads them, so no watch
    // for the prompt is needed.
    if (typed && !type_into_console(*typed)) {
        say("cannot type into the console: its input is not a console");
        end_session(126);
    }
    std::wstring environment = program_environment(writing);
    // The quotes keep a path with spaces in one piece. The string is not const because
    // CreateProcessW may write to its command line.
    std::wstring command = L"\"" + widened(program) + L"\"";
    STARTUPINFOW startup{sizeof(STARTUPINFOW)};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &process)) {
        say("cannot start " + program);
        end_session(127);
    }
    // While the companion held this end open, read_all would never see the pipe close.
    CloseHandle(writing);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    // Stays 1 if the exit code cannot be had, so that the session does not go on.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    outcome.channel = read_all(reading);
    CloseHandle(reading);
    outcome.wait_status = static_cast<int>(code);
    outcome.may_go_on = code == 0;
    return outcome;
}

void say(std::string_view line) {
    const std::string text = "mandelview-explore: " + std::string(line) + "\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::string program_beside_companion(std::string& why) {
    std::wstring own(MAX_PATH, L'\0');
    DWORD length = 0;
    // A result equal to the buffer's size means the path was cut short, so the buffer doubles, 260
    // to 520 and so on, until it fits.
    while ((length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()))) ==
           own.size()) {
        own.resize(own.size() * 2);
    }
    own.resize(length);
    // Cuts after the last separator, either slash, and keeps it for the name added next.
    own.erase(own.find_last_of(L"\\/") + 1);
    own += L"mandelview.exe";
    if (GetFileAttributesW(own.c_str()) == INVALID_FILE_ATTRIBUTES) {
        why = "no program " + narrowed(own) + " to run";
        return {};
    }
    return narrowed(own);
}

void end_session(int wait_status) {
    // The status here is the plain exit code, without the signal part it has on POSIX systems.
    ExitProcess(static_cast<UINT>(wait_status));
}
