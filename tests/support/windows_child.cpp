/*
 * Starts the program with three pipes as its standard streams and watches it until it ends. Two
 * threads collect standard output and error, while the calling thread writes the input, sends the
 * break and the key when their times come, and ends a program that hangs. The threads append to
 * the result's own strings under one mutex, so they are joined before the result is returned.
 */
#include "support/windows_child.h"

#include "platform/console/windows_io.h"

#include <map>
#include <thread>
#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// A pipe whose one end, for the child, is inherited.
Pipe make_pipe(bool child_reads) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Pipe pipe;
    CreatePipe(&pipe.read, &pipe.write, &inherited, 0);
    // CreatePipe made both ends inheritable; the test's end is taken out again. A child that held
    // the writing end of its own input would never see that input end.
    SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

// This process's environment with the run's entries in place of the same
// names, as CreateProcessW takes it.
std::wstring environment_block(const std::vector<std::string>& added) {
    std::map<std::wstring, std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            // The search starts at 1 because Windows also keeps entries whose name begins with an
            // equals sign: "=C:=C:\work" is stored under "=C:".
            entries[text.substr(0, text.find(L'=', 1))] = text;
        }
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& entry : added) {
        const std::wstring text = widened(entry);
        entries[text.substr(0, text.find(L'='))] = text;
    }
    std::wstring out;
    for (const auto& [name, entry] : entries) {
        out += entry;
        out += L'\0';
    }
    // Each entry ends with a null, and one more null ends the block.
    out += L'\0';
    return out;
}

void read_all(HANDLE from, std::string& into, std::mutex& guard) {
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails once every writing end is closed, which ends the thread. The lock is taken
    // after the read, so a reader waiting for output does not hold up the other threads.
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        const std::lock_guard held(guard);
        into.append(buffer, got);
    }
}

void write_all_to(HANDLE pipe, const std::string& bytes) {
    DWORD written = 0;
    if (!bytes.empty()) {
        WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

// A console of the test's own, which the program shares, for the control
// events: the program's streams are the pipes whatever the console is.
void ensure_console() {
    if (GetConsoleWindow() == nullptr) {
        AllocConsole();
    }
    // The test itself is not ended by the events it sends.
    SetConsoleCtrlHandler(nullptr, TRUE);
}

} // namespace

WindowsResult run_windows_child(const WindowsRun& run) {
    ensure_console();
    const Pipe input = make_pipe(true);
    const Pipe output = make_pipe(false);
    const Pipe error = make_pipe(false);
    STARTUPINFOW startup{sizeof(STARTUPINFOW)};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.read;
    startup.hStdOutput = output.write;
    startup.hStdError = error.write;
    std::wstring program = widened(std::string(MANDELVIEW_BINARY_FOLDER) + "/" + MANDELVIEW_BINARY);
    std::wstring full(32768, L'\0');
    // The call returns the length without the closing null, and the buffer is cut to that.
    full.resize(
        GetFullPathNameW(program.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    // The quotes keep a path with spaces together as one argument. The string is not const because
    // CreateProcessW may write into it.
    std::wstring command_line = L"\"" + full + L"\"";
    std::wstring environment = environment_block(run.environment);
    PROCESS_INFORMATION process{};
    WindowsResult result;
    const Clock::time_point started = Clock::now();
    // Handles must be inherited for the pipes to reach the child. The new group has the process's
    // id as its own, which is what the break event below is addressed to, and the Unicode flag
    // matches the wide environment block.
    const bool created = CreateProcessW(full.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                                        environment.data(), nullptr, &startup, &process);
    // The test's copies of the child's ends go now: with output.write or error.write still open
    // here, the readers would never come to an end.
    CloseHandle(input.read);
    CloseHandle(output.write);
    CloseHandle(error.write);
    if (!created) {
        CloseHandle(input.write);
        CloseHandle(output.read);
        CloseHandle(error.read);
        result.err = "CreateProcess failed: " + system_message(GetLastError());
        return result;
    }
    std::mutex guard;
    std::thread out_reader(read_all, output.read, std::ref(result.out), std::ref(guard));
    std::thread err_reader(read_all, error.read, std::ref(result.err), std::ref(guard));
    // Written after the readers have started, so that a program that answers while it reads does
    // not block on a full output pipe.
    write_all_to(input.write, run.input);
    HANDLE input_end = input.write;
    if (!run.keep_input_open) {
        CloseHandle(input_end);
        input_end = nullptr;
    }
    // A negative time means never, so the event counts as sent from the start.
    bool break_sent = run.break_after.count() < 0;
    bool key_sent = run.key_after.count() < 0;
    for (;;) {
        const auto now = Clock::now();
        if (!break_sent && now - started >= run.break_after) {
            GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
            break_sent = true;
        }
        if (!key_sent && now - started >= run.key_after) {
            {
                // Copied before the key is written, so nothing the program prints because of the
                // key can be in it.
                const std::lock_guard held(guard);
                result.out_before_key = result.out;
            }
            write_all_to(input_end, "x");
            CloseHandle(input_end);
            input_end = nullptr;
            key_sent = true;
        }
        // The wait of 1 ms also sets the pace of the loop, and so how closely the times above are
        // kept.
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) {
            break;
        }
        if (now - started > run.timeout) {
            // The loop goes on after this until the wait reports the end; the exit status is then
            // 255.
            TerminateProcess(process.hProcess, 255);
            result.timed_out = true;
        }
    }
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    if (input_end != nullptr) {
        CloseHandle(input_end);
    }
    out_reader.join();
    err_reader.join();
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    result.exit_status = static_cast<int>(status);
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (GetProcessTimes(process.hProcess, &creation, &exit, &kernel, &user)) {
        auto units = [](const FILETIME& time) {
            return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                   time.dwLowDateTime;
        };
        // FILETIME counts in units of 100 ns, so ten make a microsecond: 25000 units are 2500
        // microseconds.
        result.cpu_time = std::chrono::microseconds((units(kernel) + units(user)) / 10);
    }
    CloseHandle(output.read);
    CloseHandle(error.read);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}
