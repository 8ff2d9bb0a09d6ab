// The careful file writer: a snapshot's bytes, whatever their format, into a
// file as the operating system's files allow, never half written under its
// name and never over a file it was not asked to replace. The system's calls
// (open, fstat, link, rename, fchown, ...) are in posix_snapshot_file.cpp and
// windows_snapshot_file.cpp; the names and the lines of failure, which are
// the same on every system, in snapshot_names.cpp. It needs no image library:
// snapshot.cpp makes the PNG image it writes, and a display that writes files
// of its own (another format) hands it their bytes.
#pragma once

#include "platform/display/snapshot.h"

#include <span>
#include <string>
#include <string_view>

using ImageBytes = std::span<const unsigned char>;

// Writes bytes to path as write_snapshot says: an empty string on success,
// otherwise one line that says what went wrong.
std::string write_snapshot_file(const std::string& path, ImageBytes bytes);

// Writes bytes under the first free numbered name with extension (".png")
// in folder, as write_numbered_snapshot says.
NumberedSnapshot write_numbered_snapshot_file(const std::string& folder, ImageBytes bytes,
                                              std::string_view extension);

// The line that says why a snapshot could not be written to path.
std::string snapshot_failure(const std::string& path, const std::string& reason);

// mandelview-0001<extension> to mandelview-9999<extension> in folder (the
// current folder when empty).
std::string numbered_snapshot_name(const std::string& folder, int number,
                                   std::string_view extension);

// The line that says every numbered name with extension is taken in folder.
std::string numbered_names_taken(const std::string& folder, std::string_view extension);
