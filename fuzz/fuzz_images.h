// What the image encoders' fuzz targets share: a palette drawn from the fuzz
// bytes.
#pragma once

#include "fuzz_support.h"
#include "platform/display/vga_palette.h"

// A palette of a few colours (one to eight, some of them perhaps alike, at
// entries the bytes choose), the rest black.
inline DacPalette take_palette(FuzzBytes& in) {
    DacPalette dac{};
    const int colours = in.in_range(1, 8);
    for (int index = 0; index < colours; ++index) {
        const std::uint8_t at = in.byte();
        dac[at] = {static_cast<std::uint8_t>(in.byte() & 63),
                   static_cast<std::uint8_t>(in.byte() & 63),
                   static_cast<std::uint8_t>(in.byte() & 63)};
    }
    return dac;
}
