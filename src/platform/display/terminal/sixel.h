// Sixel images of palette indices: the colour registers are the palette's own
// indices and hold its exact colours, so nothing is dithered or approximated
// beyond the sixel's whole percents.
#pragma once

#include "platform/display/vga_palette.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// One image made a few rows at a time, so that no single step of a large
// image costs much, and so that only the rows at hand are in memory: the
// introducer and raster attributes first, then the rows in the order they come,
// then the string terminator. Each register is defined, once, just before the
// rows that first use it; no other is. The bands are encoded as sixel_bands.h
// says; where they cannot be (memory ran out), std::bad_alloc is thrown.
class SixelStream {
  public:
    SixelStream(int width, int height, const DacPalette& dac);
    ~SixelStream();
    SixelStream(const SixelStream&) = delete;
    SixelStream& operator=(const SixelStream&) = delete;

    // Appends the rows' bands to out. rows holds whole rows of the image's
    // width, row-major, and a multiple of six of them except for the image's
    // last rows (a band is six rows).
    void add_rows(std::span<const std::uint8_t> rows, std::string& out);

    // Appends the string terminator: the image is complete.
    void finish(std::string& out);

  private:
    struct Encoder;
    int width_;
    int height_;
    int rows_added_ = 0;
    const DacPalette& dac_;
    std::array<bool, 256> defined_{};
    std::unique_ptr<Encoder> encoder_;
};

// A 6-bit DAC level as a sixel colour's percent: round(v * 100 / 63).
constexpr int dac_to_percent(std::uint8_t level) {
    return (level * 200 + 63) / 126;
}
