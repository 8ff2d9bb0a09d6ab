// The screen as the bytes of an 8-bit indexed PNG file, in memory: 320 x 200,
// the palette the DAC's 256 colours as 8-bit levels, the pixel values the
// colour indices. Made with libpng (libpng_encoder.cpp), on Windows with the
// system's own encoder (windows_png_encoder.cpp).
#pragma once

#include "platform/display/screen.h"

#include <vector>

using PngBytes = std::vector<unsigned char>;

// False when the image cannot be made.
bool encode_indexed_png(const Screen& screen, PngBytes& png);
