// The screen as an 8-bit indexed PNG: 320 x 200, the palette the DAC's 256
// colours, the pixel values the colour indices.
#pragma once

#include "platform/screen.h"

#include <string>

// Writes screen to path through a temporary file in the same folder, renamed
// into place when complete. Returns an empty string on success, otherwise one
// line that says what went wrong.
std::string write_snapshot(const Screen& screen, const std::string& path);
