/*
 * Turns rows of palette indices into one sixel image, appended piece by piece to the caller's
 * string. The first add_rows call with rows writes the header, later ones a separator, and finish
 * closes the string. The row count and defined registers persist between calls, so a stream serves
 * one image.
 */
#include "platform/display/terminal/sixel.h"

#include "platform/display/sequences.h"
#include "platform/display/terminal/sixel_bands.h"

// The band encoder, kept for every band of the image.
struct SixelStream::Encoder {
    SixelBands bands;
};

// The palette is kept by reference and must outlive the stream.
SixelStream::SixelStream(int width, int height, const DacPalette& dac)
    : width_(width), height_(height), dac_(dac),
      encoder_(std::make_unique<Encoder>(Encoder{make_sixel_bands(dac)})) {}

// Defaulted here because unique_ptr can only delete a complete Encoder.
SixelStream::~SixelStream() = default;

void SixelStream::add_rows(std::span<const std::uint8_t> rows, std::string& out) {
    const int count = static_cast<int>(rows.size() / static_cast<std::size_t>(width_));
    if (count == 0) {
        return;
    }
    if (rows_added_ == 0) {
        out += sequences::begin_sixel;
        out += "\"1;1;" + std::to_string(width_) + ';' + std::to_string(height_);
    } else {
        out += '-'; // the graphics new line after the bands before
    }
    rows_added_ += count;

    const std::string bands = encode_sixel_bands(*encoder_->bands, rows, width_);

    // "#N;2;R;G;B" for every register these rows use first, in front of the
    // first colour selection.
    std::array<bool, 256> used{};
    for (const std::uint8_t index : rows) {
        used[index] = true;
    }
    for (std::size_t index = 0; index < used.size(); ++index) {
        if (used[index] && !defined_[index]) {
            // Set once per image: a level of 32 is sent as (6400 + 63) / 126 = 51 percent.
            defined_[index] = true;
            out += '#' + std::to_string(index) + ";2;" +
                   std::to_string(dac_to_percent(dac_[index].red)) + ';' +
                   std::to_string(dac_to_percent(dac_[index].green)) + ';' +
                   std::to_string(dac_to_percent(dac_[index].blue));
        }
    }
    out += bands;
}

void SixelStream::finish(std::string& out) {
    // Without rows the header is still due, or the terminator would close nothing.
    if (rows_added_ == 0) {
        out += sequences::begin_sixel;
        out += "\"1;1;" + std::to_string(width_) + ';' + std::to_string(height_);
    }
    out += sequences::string_terminator;
}
