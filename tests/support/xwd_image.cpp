/*
 * Turns the bytes of a window dump into an RgbImage. parse_xwd reads the fixed header as
 * big-endian words, refuses formats it does not handle, then builds each pixel from its bytes in
 * the order the header names. The three colour masks, applied by channel, bring the pixel to
 * 0xRRGGBB whatever places its colours had in the dump.
 */
#include "support/xwd_image.h"

#include <bit>

namespace {

constexpr std::size_t header_words = 25;
constexpr int zpixmap = 2;

// The cast to an unsigned byte keeps a char of 0x80 or more from spreading its sign over the
// higher bits. The bytes 0, 0, 1, 2 give 258. The caller sees to it that four bytes exist at
// offset.
std::uint32_t big_endian_word(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
    }
    return value;
}

// Moves the masked bits to the bottom and scales them to eight: pixel 0x123456 with mask 0xFF00
// gives 0x34, and a full five-bit channel gives 31 << 3 = 248. A zero mask is answered first,
// because countr_zero would return 32 and shifting by 32 is undefined.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
    const int bits = std::popcount(mask);
    return bits >= 8 ? value >> (bits - 8) : value << (8 - bits);
}

} // namespace

std::optional<RgbImage> parse_xwd(const std::string& bytes) {
    if (bytes.size() < header_words * 4) {
        return std::nullopt;
    }
    std::uint32_t header[header_words];
    for (std::size_t i = 0; i < header_words; ++i) {
        header[i] = big_endian_word(bytes, i * 4);
    }
    const std::uint32_t header_size = header[0];
    const std::uint32_t format = header[2];
    const int width = static_cast<int>(header[4]);
    const int height = static_cast<int>(header[5]);
    const std::uint32_t byte_order = header[7]; // 0: least significant byte first
    const std::uint32_t bits_per_pixel = header[11];
    const std::uint32_t bytes_per_line = header[12];
    const std::uint32_t masks[3] = {header[14], header[15], header[16]};
    const std::uint32_t colour_count = header[19];
    // The pixels follow the header and a colour table of 12 bytes an entry: with a header of 100
    // bytes and 256 colours they start at 3172.
    const std::size_t data = header_size + static_cast<std::size_t>(colour_count) * 12;
    if (format != zpixmap || (bits_per_pixel != 24 && bits_per_pixel != 32) ||
        bytes.size() < data + static_cast<std::size_t>(bytes_per_line) * height) {
        return std::nullopt;
    }
    const std::size_t pixel_bytes = bits_per_pixel / 8;
    RgbImage image{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are bytes_per_line apart, which may be more than the pixels fill.
            const std::size_t at = data + std::size_t(y) * bytes_per_line + x * pixel_bytes;
            std::uint32_t pixel = 0;
            for (std::size_t i = 0; i < pixel_bytes; ++i) {
                const std::uint32_t byte = static_cast<std::uint8_t>(bytes[at + i]);
                // Byte order 0 puts the first byte lowest: 56 34 12 00 in hex gives 0x123456, as
                // 00 12 34 56 does in the other order.
                pixel |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (pixel_bytes - 1 - i));
            }
            image.pixels[std::size_t(y) * width + x] = channel(pixel, masks[0]) << 16 |
                                                       channel(pixel, masks[1]) << 8 |
                                                       channel(pixel, masks[2]);
        }
    }
    return image;
}
