// The DAC's 256 colours in the pixel format of the window's texture.
#pragma once

#include "platform/display/vga_palette.h"

#include <array>
#include <cstdint>

using ArgbPalette = std::array<std::uint32_t, 256>;

// Each DAC colour as opaque 0xAARRGGBB, its 6-bit levels scaled to 8 bits as
// the snapshot's palette scales them.
ArgbPalette argb_palette(const DacPalette& dac);
