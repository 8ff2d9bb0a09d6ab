// The sixel image written by the program itself, for a build without libsixel
// (the Windows edition: there is no Windows build of it to link). The same
// image as sixel.cpp's: the introducer and the raster attributes, the
// registers the image uses defined from their 6-bit levels, then each band of
// six rows colour by colour, runs of one sixel repeated ("!n"), and the
// string terminator. The tests decode both the same way.
#include "platform/display/terminal/sixel.h"

#include <array>
#include <vector>

namespace {

// A sixel character: the six pixels of a column of the band, the top one in
// the lowest bit.
constexpr char sixel_of(std::uint8_t bits) {
    return static_cast<char>('?' + bits);
}

void append_run(std::string& out, char sixel, int count) {
    if (count > 3) {
        out += '!' + std::to_string(count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

// One colour's line of a band: its sixels column by column, without the
// empty ones after its last pixel.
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
        append_run(out, sixel_of(bits[at]), static_cast<int>(run - at));
        at = run;
    }
}

} // namespace

std::string encode_sixel_image(std::span<const std::uint8_t> indices, int width, int height,
                               const DacPalette& dac) {
    if (width <= 0 || height <= 0 ||
        indices.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return {};
    }
    std::string out = "\x1bPq\"1;1;" + std::to_string(width) + ';' + std::to_string(height);
    std::array<bool, 256> used{};
    for (const std::uint8_t index : indices.first(static_cast<std::size_t>(width) * height)) {
        used[index] = true;
    }
    for (std::size_t index = 0; index < used.size(); ++index) {
        if (used[index]) {
            out += '#' + std::to_string(index) + ";2;" +
                   std::to_string(dac_to_percent(dac[index].red)) + ';' +
                   std::to_string(dac_to_percent(dac[index].green)) + ';' +
                   std::to_string(dac_to_percent(dac[index].blue));
        }
    }
    // Per colour of the band, its sixel in each column; the colours in the
    // order the band first shows them.
    std::vector<std::uint8_t> bits(256 * static_cast<std::size_t>(width));
    std::vector<std::uint8_t> colours;
    for (int top = 0; top < height; top += 6) {
        const int rows = std::min(6, height - top);
        colours.clear();
        std::array<bool, 256> in_band{};
        for (int row = 0; row < rows; ++row) {
            const std::uint8_t* line = indices.data() + static_cast<std::size_t>(top + row) * width;
            for (int column = 0; column < width; ++column) {
                const std::uint8_t index = line[column];
                if (!in_band[index]) {
                    in_band[index] = true;
                    colours.push_back(index);
                    std::fill_n(bits.begin() + static_cast<std::ptrdiff_t>(index) * width, width,
                                0);
                }
                bits[static_cast<std::size_t>(index) * width + column] |=
                    static_cast<std::uint8_t>(1 << row);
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
            append_colour_line(
                out, std::span(bits).subspan(static_cast<std::size_t>(colours[at]) * width,
                                             static_cast<std::size_t>(width)));
        }
    }
    out += "\x1b\\";
    return out;
}
