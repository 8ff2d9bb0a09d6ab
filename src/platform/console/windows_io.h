// What the Windows files share: writing to a handle, the system's errors as
// the errno values the portable code reports, and text between UTF-8, which
// the program holds, and the UTF-16 the system's wide calls take.
#pragma once

#include <string>
#include <string_view>
#include <windows.h>

// Writes all of bytes to handle, through the partial writes a pipe or the
// console may make. Returns 0 when all went out, else why the rest cannot be
// written (an errno value, see errno_of).
int write_all(HANDLE handle, std::string_view bytes);

// A system error as the errno value the same failure has on POSIX systems: a
// pipe whose reader has gone is EPIPE, a full disk ENOSPC, a refused access
// EACCES, a missing file ENOENT, a name that exists EEXIST; EIO for the rest.
int errno_of(DWORD error);

// The system's own words for an error, without the final full stop and line
// break ("Access is denied").
std::string system_message(DWORD error);

// UTF-8 to UTF-16 and back; bytes that are no UTF-8 become U+FFFD.
std::wstring widened(std::string_view text);
std::string narrowed(std::wstring_view text);
