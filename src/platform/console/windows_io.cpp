/*
 * Writes bytes to a handle and translates between the system's conventions and the program's:
 * error codes into errno values or readable text, and UTF-16 into UTF-8 and back. The write loop
 * reports failures through errno_of; system_message fetches wide text, trims it and passes it
 * through narrowed. No state is kept between calls.
 */
#include "platform/console/windows_io.h"

#include <algorithm>
#include <cerrno>

int write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes at most a DWORD's worth; the console takes less
        // at once, and says how much it took.
        constexpr std::size_t most_at_once = 1 << 20;
        // With 2.5 MiB left, the requests are 1048576, 1048576 and 524288 bytes if each is taken
        // whole; the cap also makes the cast to DWORD lossless.
        const DWORD asked = static_cast<DWORD>(std::min(bytes.size(), most_at_once));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), asked, &written, nullptr)) {
            return errno_of(GetLastError());
        }
        if (written == 0) {
            // A pipe in the old non-blocking mode (PIPE_NOWAIT) that is full:
            // waited for as a blocking write would.
            Sleep(1);
            continue;
        }
        bytes.remove_prefix(written);
    }
    return 0;
}

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

std::string system_message(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(text, length) : std::wstring();
    // The system allocated this buffer, so it is freed once copied; after a failed call text is
    // still null, which LocalFree accepts.
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L'.' || message.back() == L' ')) {
        message.pop_back();
    }
    // Reached when the system has no text for the code, or nothing but trimmed characters.
    if (message.empty()) {
        return "system error " + std::to_string(error);
    }
    return narrowed(message);
}

std::wstring widened(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // The first call only measures, the second fills. With an explicit size no terminator is
    // counted: the four UTF-8 bytes of one emoji give a length of 2. Empty text has returned
    // earlier because the call fails for a size of 0.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

std::string narrowed(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}
