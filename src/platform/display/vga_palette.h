// The 256 colours that mode 13h loads into the DAC, as 6-bit red, green, blue.
#pragma once

#include <array>
#include <cstdint>

struct DacColour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;

    friend bool operator==(const DacColour&, const DacColour&) = default;
};

using DacPalette = std::array<DacColour, 256>;

// The standard VGA default palette: 16 standard colours, a 16-step grey ramp,
// nine 24-entry hue circles and 8 blacks.
const DacPalette& vga_default_palette();

// A 6-bit DAC level as an 8-bit screen level: round(v * 255 / 63).
constexpr std::uint8_t dac_to_8bit(std::uint8_t level) {
    return static_cast<std::uint8_t>((level * 255 + 31) / 63);
}
