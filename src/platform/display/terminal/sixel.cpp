#include "platform/display/terminal/sixel.h"

#include <array>
#include <memory>
#include <sixel.h>

namespace {

struct SixelDitherDeleter {
    void operator()(sixel_dither_t* dither) const { sixel_dither_unref(dither); }
};
struct SixelOutputDeleter {
    void operator()(sixel_output_t* output) const { sixel_output_unref(output); }
};

int append_to_string(char* data, int size, void* out) {
    static_cast<std::string*>(out)->append(data, static_cast<std::size_t>(size));
    return size;
}

// "#N;2;R;G;B" for every register the image uses.
std::string palette_definitions(std::span<const std::uint8_t> indices, const DacPalette& dac) {
    std::array<bool, 256> used{};
    for (const std::uint8_t index : indices) {
        used[index] = true;
    }
    std::string out;
    for (std::size_t index = 0; index < used.size(); ++index) {
        if (used[index]) {
            out += '#' + std::to_string(index) + ";2;" +
                   std::to_string(dac_to_percent(dac[index].red)) + ';' +
                   std::to_string(dac_to_percent(dac[index].green)) + ';' +
                   std::to_string(dac_to_percent(dac[index].blue));
        }
    }
    return out;
}

} // namespace

std::string encode_sixel_image(std::span<const std::uint8_t> indices, int width, int height,
                               const DacPalette& dac) {
    sixel_dither_t* raw_dither = nullptr;
    if (SIXEL_FAILED(sixel_dither_new(&raw_dither, 256, nullptr))) {
        return {};
    }
    const std::unique_ptr<sixel_dither_t, SixelDitherDeleter> dither(raw_dither);
    std::array<unsigned char, 256 * 3> palette{};
    for (std::size_t index = 0; index < dac.size(); ++index) {
        palette[3 * index] = dac_to_8bit(dac[index].red);
        palette[3 * index + 1] = dac_to_8bit(dac[index].green);
        palette[3 * index + 2] = dac_to_8bit(dac[index].blue);
    }
    sixel_dither_set_palette(dither.get(), palette.data());
    sixel_dither_set_pixelformat(dither.get(), SIXEL_PIXELFORMAT_PAL8);
    sixel_dither_set_diffusion_type(dither.get(), SIXEL_DIFFUSE_NONE);
    // The registers are defined here, from the 6-bit levels themselves, and
    // only those the image uses: libsixel would define all 256 in 8-bit terms.
    sixel_dither_set_body_only(dither.get(), 1);

    std::string body;
    sixel_output_t* raw_output = nullptr;
    if (SIXEL_FAILED(sixel_output_new(&raw_output, append_to_string, &body, nullptr))) {
        return {};
    }
    const std::unique_ptr<sixel_output_t, SixelOutputDeleter> output(raw_output);
    // libsixel takes the pixels as non-const but only reads them.
    auto* pixels = const_cast<std::uint8_t*>(indices.data());
    if (SIXEL_FAILED(sixel_encode(pixels, width, height, 8, dither.get(), output.get()))) {
        return {};
    }
    // The body starts after the introducer and the raster attributes ("1;1;W;H).
    // For an image less than one six-pixel band high, libsixel 1.10 puts a
    // graphics new line there, which would draw it a band too low.
    const std::size_t attributes = body.find('"');
    if (attributes == std::string::npos) {
        return {};
    }
    const std::size_t body_start = body.find_first_not_of("0123456789;", attributes + 1);
    if (body_start == std::string::npos) {
        return {};
    }
    if (body[body_start] == '-') {
        body.erase(body_start, 1);
    }
    // The colour definitions go in front of the first colour selection.
    body.insert(body_start, palette_definitions(indices, dac));
    return body;
}
