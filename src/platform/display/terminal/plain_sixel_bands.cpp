// The sixel bands written by the program itself, for a build without libsixel
// (the Windows edition: there is no Windows build of it to link). Each band
// of six rows colour by colour, in the order the band first shows them, each
// colour's line without the empty sixels after its last pixel, and runs of
// one sixel repeated ("!n").
#include "platform/display/terminal/sixel_bands.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// A sixel character: the six pixels of a column of the band, the top one in
// the lowest bit.
constexpr char sixel_of(std::uint8_t bits) {
    return static_cast<char>('?' + bits);
}

void append_run(std::string& out, char sixel, std::size_t count) {
    if (count > 3) {
        out += '!' + std::to_string(count);
        out += sixel;
    } else {
        out.append(count, sixel);
    }
}

void append_colour_line(std::string& out, std::span<const std::uint8_t> bits) {
    std::size_t end = bits.size();
    while (end > 0 && bits[end - 1] == 0) {
        --end;
    }
    std::size_t at = 0;
    while (at < end) {
        std::size_t run = at + 1;
        while (run < end && bits[run] == bits[at]) {
            ++run;
        }
        append_run(out, sixel_of(bits[at]), run - at);
        at = run;
    }
}

} // namespace

// Per colour, its sixel in each column of the band at hand.
struct SixelBandEncoder {
    std::vector<std::uint8_t> bits;
};

void SixelBandEncoderDeleter::operator()(SixelBandEncoder* encoder) const {
    delete encoder;
}

SixelBands make_sixel_bands(const DacPalette&) {
    return SixelBands(new SixelBandEncoder);
}

std::string encode_sixel_bands(SixelBandEncoder& encoder, std::span<const std::uint8_t> rows,
                               int width) {
    const auto columns = static_cast<std::size_t>(width);
    const std::size_t height = rows.size() / columns;
    encoder.bits.resize(256 * columns);
    std::string out;
    std::vector<std::uint8_t> colours;
    for (std::size_t top = 0; top < height; top += 6) {
        colours.clear();
        std::array<bool, 256> in_band{};
        for (std::size_t row = top; row < std::min(top + 6, height); ++row) {
            const std::uint8_t* line = rows.data() + row * columns;
            for (std::size_t column = 0; column < columns; ++column) {
                const std::uint8_t index = line[column];
                std::uint8_t* colour_bits = encoder.bits.data() + index * columns;
                if (!in_band[index]) {
                    in_band[index] = true;
                    colours.push_back(index);
                    std::fill_n(colour_bits, columns, 0);
                }
                colour_bits[column] |= static_cast<std::uint8_t>(1 << (row - top));
            }
        }
        if (top > 0) {
            out += '-';
        }
        for (std::size_t at = 0; at < colours.size(); ++at) {
            if (at > 0) {
                out += '$';
            }
            out += '#' + std::to_string(colours[at]);
            append_colour_line(out,
                               std::span(encoder.bits).subspan(colours[at] * columns, columns));
        }
    }
    return out;
}
