// The bands of a sixel image's rows: what stands between its raster
// attributes and its string terminator, each colour selected by its palette
// index (the registers are defined by the caller). libsixel's encoder
// (libsixel_bands.cpp), or the program's own where no libsixel is built
// (plain_sixel_bands.cpp, the Windows edition's); the tests decode both.
#pragma once

#include "platform/display/vga_palette.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct SixelBandEncoder;
struct SixelBandEncoderDeleter {
    void operator()(SixelBandEncoder* encoder) const;
};
using SixelBands = std::unique_ptr<SixelBandEncoder, SixelBandEncoderDeleter>;

// An encoder for the images of dac's colours. Throws std::bad_alloc where it
// cannot be made.
SixelBands make_sixel_bands(const DacPalette& dac);

// The bands of rows (whole rows of width, row-major), the first one at the
// top of the rows, without a graphics new line before it. Throws
// std::bad_alloc where they cannot be encoded.
std::string encode_sixel_bands(SixelBandEncoder& encoder, std::span<const std::uint8_t> rows,
                               int width);
