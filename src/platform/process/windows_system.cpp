#include "platform/console/windows_io.h"
#include "platform/process/system.h"

#include <bit>
#include <cwchar>
#include <string>
#include <vector>
#include <windows.h>

// A program started without one of its standard handles (from a window of
// its own, or by a parent that gave none) gets the null device there.
void open_closed_standard_streams() {
    for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(stream);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
            GetFileType(handle) != FILE_TYPE_UNKNOWN) {
            continue;
        }
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const HANDLE null_device =
            CreateFileW(L"NUL", stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
        if (null_device != INVALID_HANDLE_VALUE) {
            SetStdHandle(stream, null_device);
        }
    }
}

// A write into a pipe nobody reads fails with an error of its own on Windows
// and ends nothing: there is nothing to change.
void survive_failed_writes() {}

// The environment in UTF-8, as the program holds every text, whatever the
// system's code page.
Environment process_environment() {
    std::vector<std::string> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            // The per-drive current folders ("=C:=C:\\...") are the system's.
            if (entry[0] != L'=') {
                entries.push_back(narrowed(entry));
            }
        }
        FreeEnvironmentStringsW(block);
    }
    std::vector<const char*> pointers;
    for (const std::string& entry : entries) {
        pointers.push_back(entry.c_str());
    }
    pointers.push_back(nullptr);
    return Environment(pointers.data());
}

std::uint32_t process_id() {
    return GetCurrentProcessId();
}

// The processors of the process's own group that its affinity mask allows.
int usable_processors() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        if (const int count = std::popcount(static_cast<std::uint64_t>(process_mask)); count > 0) {
            return count;
        }
    }
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}
