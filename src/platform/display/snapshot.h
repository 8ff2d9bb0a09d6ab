// The screen as an 8-bit indexed PNG: 320 x 200, the palette the DAC's 256
// colours, the pixel values the colour indices.
#pragma once

#include "platform/display/screen.h"

#include <string>

// Whether this build writes snapshot files: a build without an image library
// (the web edition, whose page saves the screen itself) writes none, and its
// settings refuse MANDELVIEW_SNAPSHOT.
bool writes_snapshot_files();

// Writes screen to path, its symbolic links followed: a new file or a file of
// one name through a temporary file beside it, renamed into place when
// complete; a file of several names in place; a character device written
// through. Anything else there is left alone. Returns an empty string on
// success, otherwise one line that says what went wrong.
std::string write_snapshot(const Screen& screen, const std::string& path);

struct NumberedSnapshot {
    std::string path;  // the file written
    std::string error; // empty on success, else one line that says what went wrong
};

// Writes screen to the first free name of mandelview-0001.png to
// mandelview-9999.png in folder (the current folder when empty). The image is
// written complete under a temporary name, then given a name only where none
// exists yet, so two runs never write over each other's snapshots, nor over
// any other file.
NumberedSnapshot write_numbered_snapshot(const Screen& screen, const std::string& folder);
