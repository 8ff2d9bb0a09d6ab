// Sixel images of palette indices: the colour registers are the palette's own
// indices and hold its exact colours, so nothing is dithered or approximated
// beyond the sixel's whole percents.
#pragma once

#include "platform/display/vga_palette.h"

#include <cstdint>
#include <span>
#include <string>

// The image of width x height palette indices (row-major) in dac's colours,
// drawn at the cursor. Only the registers the image uses are defined. Empty
// when libsixel cannot encode it.
std::string encode_sixel_image(std::span<const std::uint8_t> indices, int width, int height,
                               const DacPalette& dac);

// A 6-bit DAC level as a sixel colour's percent: round(v * 100 / 63).
constexpr int dac_to_percent(std::uint8_t level) {
    return (level * 200 + 63) / 126;
}
