// A snapshot's bytes into a file, as the operating system's files allow: the
// POSIX calls (open, fstat, link, rename, fchown, ...) are in
// posix_snapshot_file.cpp (a second system adds a sibling). snapshot.cpp
// makes the image; these give it its place.
#pragma once

#include "platform/display/snapshot.h"

#include <span>
#include <string>

using ImageBytes = std::span<const unsigned char>;

// Writes png to path as write_snapshot says: an empty string on success,
// otherwise one line that says what went wrong.
std::string write_snapshot_file(const std::string& path, ImageBytes png);

// Writes png under the first free numbered name in folder, as
// write_numbered_snapshot says.
NumberedSnapshot write_numbered_snapshot_file(const std::string& folder, ImageBytes png);

// The line that says why a snapshot could not be written to path.
std::string snapshot_failure(const std::string& path, const std::string& reason);

// mandelview-0001.png to mandelview-9999.png in folder (the current folder
// when empty).
std::string numbered_snapshot_name(const std::string& folder, int number);
