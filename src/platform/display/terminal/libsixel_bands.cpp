#include "platform/display/sequences.h"
#include "platform/display/terminal/sixel_bands.h"

#include <array>
#include <new>
#include <sixel.h>
#include <string_view>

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

void check(SIXELSTATUS status) {
    if (SIXEL_FAILED(status)) {
        throw std::bad_alloc();
    }
}

} // namespace

// libsixel's dither, which holds the palette as 8-bit levels, kept for every
// band of the image.
struct SixelBandEncoder {
    std::unique_ptr<sixel_dither_t, SixelDitherDeleter> dither;
};

void SixelBandEncoderDeleter::operator()(SixelBandEncoder* encoder) const {
    delete encoder;
}

SixelBands make_sixel_bands(const DacPalette& dac) {
    SixelBands encoder(new SixelBandEncoder);
    sixel_dither_t* raw_dither = nullptr;
    check(sixel_dither_new(&raw_dither, 256, nullptr));
    encoder->dither.reset(raw_dither);
    std::array<unsigned char, 256 * 3> palette{};
    for (std::size_t index = 0; index < dac.size(); ++index) {
        palette[3 * index] = dac_to_8bit(dac[index].red);
        palette[3 * index + 1] = dac_to_8bit(dac[index].green);
        palette[3 * index + 2] = dac_to_8bit(dac[index].blue);
    }
    sixel_dither_t* dither = encoder->dither.get();
    sixel_dither_set_palette(dither, palette.data());
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
    // The registers are defined by the caller, from the 6-bit levels
    // themselves, and only those the image uses: libsixel would define all
    // 256 in 8-bit terms.
    sixel_dither_set_body_only(dither, 1);
    return encoder;
}

std::string encode_sixel_bands(SixelBandEncoder& encoder, std::span<const std::uint8_t> rows,
                               int width) {
    const int count = static_cast<int>(rows.size() / static_cast<std::size_t>(width));
    // libsixel encodes these rows as an image of their own: its bands are
    // the ones wanted, after its introducer and raster attributes ("1;1;W;H)
    // and before its string terminator.
    std::string body;
    sixel_output_t* raw_output = nullptr;
    check(sixel_output_new(&raw_output, append_to_string, &body, nullptr));
    const std::unique_ptr<sixel_output_t, SixelOutputDeleter> output(raw_output);
    // libsixel takes the pixels as non-const but only reads them.
    auto* pixels = const_cast<std::uint8_t*>(rows.data());
    check(sixel_encode(pixels, width, count, 8, encoder.dither.get(), output.get()));
    const std::size_t attributes = body.find('"');
    const std::size_t body_start = attributes == std::string::npos
                                       ? std::string::npos
                                       : body.find_first_not_of("0123456789;", attributes + 1);
    if (body_start == std::string::npos || !body.ends_with(sequences::string_terminator)) {
        throw std::bad_alloc(); // not an image: libsixel gave up on it
    }
    std::string_view bands(body);
    bands =
        bands.substr(body_start, body.size() - sequences::string_terminator.size() - body_start);
    // For rows less than one six-pixel band high, libsixel 1.10 puts a
    // graphics new line first, which would draw them a band too low.
    if (bands.starts_with('-')) {
        bands.remove_prefix(1);
    }
    return std::string(bands);
}
