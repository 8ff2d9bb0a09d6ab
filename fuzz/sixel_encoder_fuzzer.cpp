// Sixel images made a few rows at a time, as the strips of the terminal
// display are, decoded again with libsixel's own decoder: a small image of
// arbitrary indices in an arbitrary palette, cut into arbitrary slices of
// whole bands. The image must decode to its size, each pixel to its index and
// that register to the index's colour at the sixel's percents; it is framed
// as one sixel string (introducer, raster attributes of its size, terminator)
// with no other escape inside; every register it uses is defined once, and
// no other. The image made in one go decodes the same.
#include "fuzz_images.h"
#include "platform/display/terminal/sixel.h"
#include "support/whole_images.h"

#include <array>
#include <cstdlib>
#include <set>
#include <sixel.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> palette; // 3 bytes a register
};

Decoded decode(const std::string& image) {
    std::string bytes = image;
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int colours = 0;
    Decoded decoded;
    const SIXELSTATUS status = sixel_decode_raw(
        reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), &pixels,
        &decoded.width, &decoded.height, &palette, &colours, nullptr);
    require(SIXEL_SUCCEEDED(status), "libsixel decodes the image");
    decoded.indices.assign(pixels,
                           pixels + static_cast<std::size_t>(decoded.width) * decoded.height);
    decoded.palette.assign(palette, palette + 3 * static_cast<std::size_t>(colours));
    std::free(pixels); // libsixel's default allocator is malloc's
    std::free(palette);
    return decoded;
}

// libsixel's decoder gives a register's percent as an 8-bit level.
std::uint8_t decoded_level(std::uint8_t dac_level) {
    return static_cast<std::uint8_t>((dac_to_percent(dac_level) * 255 + 50) / 100);
}

void check_image(const std::string& image, std::span<const std::uint8_t> indices, int width,
                 int height, const DacPalette& dac) {
    const std::string introducer =
        "\x1bPq\"1;1;" + std::to_string(width) + ';' + std::to_string(height);
    require(image.starts_with(introducer), "the introducer and the raster attributes first");
    require(image.ends_with("\x1b\\"), "the string terminator last");
    require(image.find('\x1b', introducer.size()) == image.size() - 2,
            "no other escape in the image");
    for (const char c : image.substr(introducer.size(), image.size() - 2 - introducer.size())) {
        require(c >= 0x21 && c <= 0x7E, "only sixel characters in the image's body");
    }

    // The colour introducers: "#N" selects register N, "#N;2;R;G;B" defines
    // it in percents.
    std::set<int> used(indices.begin(), indices.end());
    std::multiset<int> defined;
    const std::string_view body(image);
    const auto number_at = [&](std::size_t& at) {
        int value = 0;
        const std::size_t start = at;
        while (at < body.size() && body[at] >= '0' && body[at] <= '9' && at - start < 4) {
            value = value * 10 + (body[at++] - '0');
        }
        require(at > start, "a number");
        return value;
    };
    for (std::size_t at = body.find('#'); at != std::string_view::npos; at = body.find('#', at)) {
        ++at;
        const int index = number_at(at);
        require(index < 256, "a register of the palette");
        if (!body.substr(at).starts_with(";2;")) {
            continue;
        }
        at += 3;
        const int red = number_at(at);
        require(body[at++] == ';', "percents apart");
        const int green = number_at(at);
        require(body[at++] == ';', "percents apart");
        const int blue = number_at(at);
        require(red == dac_to_percent(dac[index].red) &&
                    green == dac_to_percent(dac[index].green) &&
                    blue == dac_to_percent(dac[index].blue),
                "each register defined as its colour");
        defined.insert(index);
    }
    require(defined == std::multiset<int>(used.begin(), used.end()),
            "every register used defined once, and no other");

    const Decoded decoded = decode(image);
    require(decoded.width == width, "the image's width");
    require(decoded.height >= height && decoded.height <= (height + 5) / 6 * 6,
            "the image's height, in whole bands");
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t index = indices[static_cast<std::size_t>(y) * width + x];
            require(decoded.indices[static_cast<std::size_t>(y) * decoded.width + x] == index,
                    "each pixel its index");
        }
    }
    for (const int index : used) {
        require(static_cast<std::size_t>(3 * index + 2) < decoded.palette.size(),
                "the decoder knows every register used");
        require(decoded.palette[3 * index] == decoded_level(dac[index].red) &&
                    decoded.palette[3 * index + 1] == decoded_level(dac[index].green) &&
                    decoded.palette[3 * index + 2] == decoded_level(dac[index].blue),
                "each register decodes to its colour");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in{{data, size}};
    const int width = in.in_range(1, 64);
    const int height = in.in_range(1, 48);
    const DacPalette dac = take_palette(in);
    // Runs of indices, row-major.
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
    for (std::size_t at = 0; at < indices.size();) {
        const int run = in.in_range(1, 64);
        const std::uint8_t index = in.byte();
        for (int i = 0; i < run && at < indices.size(); ++i) {
            indices[at++] = index;
        }
    }

    // Slices of whole bands, the last one what is left.
    SixelStream stream(width, height, dac);
    std::string sliced;
    for (int row = 0; row < height;) {
        const int rows = std::min(6 * in.in_range(1, 4), height - row);
        stream.add_rows(std::span(indices).subspan(static_cast<std::size_t>(row) * width,
                                                   static_cast<std::size_t>(rows) * width),
                        sliced);
        row += rows;
    }
    stream.finish(sliced);
    check_image(sliced, indices, width, height, dac);
    check_image(encode_sixel_image(indices, width, height, dac), indices, width, height, dac);
    return 0;
}
