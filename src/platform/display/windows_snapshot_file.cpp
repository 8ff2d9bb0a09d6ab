// A snapshot's bytes into a Windows file, with the rules the POSIX edition
// follows as far as the system has them: a link followed to the file it
// names, which it keeps naming; a new file or a file of one name written
// complete under a temporary name beside it and then moved into place
// (MoveFileEx, which never replaces, for a new one; ReplaceFile, which keeps
// the old file's attributes and access rights, for an existing one); a file
// of several names written in place; a character device (NUL, a serial port)
// written through; a folder or a pipe never written.
#include "platform/console/windows_io.h"
#include "platform/display/snapshot_file.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"

#include <array>
#include <cwchar>
#include <string_view>
#include <windows.h>

namespace {

// A handle closed with its owner.
struct OwnedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit OwnedHandle(HANDLE opened) : handle(opened) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (valid()) {
            CloseHandle(handle);
        }
    }
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
};

std::string failure(const std::string& path, DWORD error) {
    return snapshot_failure(path, system_message(error));
}

// The temporary file beside the target, while it exists: its name is removed
// on every way out, from a control event's handler too, so that no Ctrl+C
// leaves it behind. Empty while there is none.
std::array<wchar_t, 32768> temporary_name{};

void remove_temporary_now() {
    if (temporary_name[0] != L'\0') {
        DeleteFileW(temporary_name.data());
        temporary_name[0] = L'\0';
    }
}

constexpr ExitSteps temporary_steps = {
    .at_exit = remove_temporary_now,
    .in_signal_handler = remove_temporary_now,
};

// path.XXXXXX, made new with the program's own counter and process number,
// the image written into it and the file closed. 0, or why not (the file then
// gone). The name is registered as it is made, with the exit requests held.
DWORD write_temporary(const std::wstring& path, ImageBytes png) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::array<wchar_t, 16> suffix{};
        std::swprintf(suffix.data(), suffix.size(), L".%06x",
                      (GetCurrentProcessId() * 7919u + ++counter * 104729u) & 0xFFFFFF);
        const std::wstring name = path + suffix.data();
        if (name.size() >= temporary_name.size()) {
            return ERROR_FILENAME_EXCED_RANGE;
        }
        const SignalsHeld held = hold_exit_signals();
        const HANDLE created = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (created != INVALID_HANDLE_VALUE) {
            std::wmemcpy(temporary_name.data(), name.c_str(), name.size() + 1);
            register_exit_steps(temporary_steps);
        }
        release_held_signals(held);
        if (created == INVALID_HANDLE_VALUE) {
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return error;
        }
        const OwnedHandle file(created);
        const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
        DWORD written_error = 0;
        DWORD written = 0;
        if (!WriteFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) ||
            written != bytes.size()) {
            written_error = written == bytes.size() ? GetLastError() : ERROR_HANDLE_DISK_FULL;
        }
        return written_error;
    }
    return ERROR_FILE_EXISTS;
}

// Ends the temporary file: place gives it its name (0, or why not), after
// which it no longer exists as itself; on failure it is removed.
template <typename Place>
DWORD end_temporary(Place place) {
    const SignalsHeld held = hold_exit_signals();
    const DWORD error = place(temporary_name.data());
    if (error != 0) {
        DeleteFileW(temporary_name.data());
    }
    temporary_name[0] = L'\0';
    withdraw_exit_steps(temporary_steps);
    release_held_signals(held);
    return error;
}

DWORD place_without_replacing(const wchar_t* temporary, const std::wstring& path) {
    return MoveFileExW(temporary, path.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
}

bool exists_already(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

DWORD write_in_place(HANDLE file, ImageBytes png) {
    DWORD written = 0;
    if (!WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr)) {
        return GetLastError();
    }
    return SetEndOfFile(file) ? 0 : GetLastError();
}

// The name the file behind a handle has, its links followed.
std::wstring final_path(HANDLE file, const std::wstring& otherwise) {
    std::array<wchar_t, 32768> name{};
    const DWORD length =
        GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
    if (length == 0 || length >= name.size()) {
        return otherwise;
    }
    return std::wstring(name.data(), length);
}

DWORD replace_with_temporary(const std::wstring& real, ImageBytes png) {
    if (const DWORD error = write_temporary(real, png); error != 0) {
        return error;
    }
    return end_temporary([&](const wchar_t* temporary) -> DWORD {
        return ReplaceFileW(real.c_str(), temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                            nullptr, nullptr)
                   ? 0
                   : GetLastError();
    });
}

HANDLE open_for_writing(const std::wstring& real) {
    return CreateFileW(real.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// An existing file, which the user must be able to write to: replaced whole
// when it has one name (no reader sees half an image, and Ctrl+C leaves the
// old one as it was), written in place when it has more (every name then
// shows the new image) or when its folder takes no new file.
DWORD write_existing_file(const std::wstring& real, ImageBytes png) {
    DWORD links = 1;
    {
        const OwnedHandle file(open_for_writing(real));
        if (!file.valid()) {
            return GetLastError();
        }
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileInformationByHandle(file.handle, &information)) {
            links = information.nNumberOfLinks;
        }
        if (links > 1) {
            return write_in_place(file.handle, png);
        }
    }
    const DWORD error = replace_with_temporary(real, png);
    if (error != ERROR_ACCESS_DENIED) {
        return error;
    }
    const OwnedHandle file(open_for_writing(real));
    return file.valid() ? write_in_place(file.handle, png) : GetLastError();
}

// A character device is written through, never replaced.
DWORD write_through_device(const std::wstring& path, ImageBytes png) {
    const OwnedHandle device(open_for_writing(path));
    if (!device.valid()) {
        return GetLastError();
    }
    DWORD written = 0;
    return WriteFile(device.handle, png.data(), static_cast<DWORD>(png.size()), &written, nullptr)
               ? 0
               : GetLastError();
}

DWORD write_new_file(const std::wstring& path, ImageBytes png) {
    if (const DWORD error = write_temporary(path, png); error != 0) {
        return error;
    }
    return end_temporary(
        [&](const wchar_t* temporary) { return place_without_replacing(temporary, path); });
}

enum class Found { nothing, file, device, folder, pipe };

// What stands at path, its links followed, and the name of what it is.
Found look_at(const std::wstring& path, std::wstring& real, DWORD& error) {
    const OwnedHandle found(CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    real = path;
    error = 0;
    if (!found.valid()) {
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            error = 0;
        }
        return Found::nothing;
    }
    switch (GetFileType(found.handle)) {
    case FILE_TYPE_CHAR:
        return Found::device;
    case FILE_TYPE_PIPE:
        return Found::pipe;
    default:
        break;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(found.handle, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Found::folder;
    }
    real = final_path(found.handle, path);
    return Found::file;
}

} // namespace

std::string write_snapshot_file(const std::string& path, ImageBytes png) {
    const std::wstring wide = widened(path);
    // A new file that meets one made meanwhile looks again at what is there.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::wstring real;
        DWORD error = 0;
        const Found found = look_at(wide, real, error);
        if (error != 0) {
            return failure(path, error);
        }
        switch (found) {
        case Found::nothing:
            error = write_new_file(wide, png);
            if (exists_already(error)) {
                continue;
            }
            break;
        case Found::file:
            error = write_existing_file(real, png);
            break;
        case Found::device:
            error = write_through_device(wide, png);
            break;
        case Found::folder:
            return snapshot_failure(path, "a folder is there, which a snapshot never replaces");
        case Found::pipe:
            return snapshot_failure(path, "a pipe is there, which a snapshot never replaces");
        }
        return error == 0 ? std::string() : failure(path, error);
    }
    return failure(path, ERROR_FILE_EXISTS);
}

NumberedSnapshot write_numbered_snapshot_file(const std::string& folder, ImageBytes png,
                                              std::string_view extension) {
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    auto numbered = [&](int number) { return numbered_snapshot_name(folder, number, extension); };
    // Written once under a temporary name, then given the first free name:
    // the name is taken only with the image complete, never over anything.
    if (const DWORD error = write_temporary(widened(prefix + "mandelview"), png); error != 0) {
        return {numbered(1), failure(numbered(1), error)};
    }
    constexpr int last_number = 9999;
    int number = 1;
    const DWORD error = end_temporary([&](const wchar_t* temporary) {
        for (;; ++number) {
            const DWORD placed = place_without_replacing(temporary, widened(numbered(number)));
            if (!exists_already(placed) || number == last_number) {
                return placed;
            }
        }
    });
    if (error == 0) {
        return {numbered(number), {}};
    }
    if (!exists_already(error)) {
        return {numbered(number), failure(numbered(number), error)};
    }
    return {{}, numbered_names_taken(folder, extension)};
}
