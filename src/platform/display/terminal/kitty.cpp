#include "platform/display/terminal/kitty.h"

#include "platform/display/sequences.h"

#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

using sequences::begin_kitty_command;
using sequences::string_terminator;

// The protocol's largest chunk of payload, in base64 characters.
constexpr std::size_t chunk_size = 4096;

} // namespace

std::string base64(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t group = bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2];
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += alphabet[group >> 6 & 63];
        out += alphabet[group & 63];
    }
    if (const std::size_t left = bytes.size() - at; left > 0) {
        const std::uint32_t group = bytes[at] << 16 | (left == 2 ? bytes[at + 1] << 8 : 0);
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += left == 2 ? alphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string encode_kitty_image(std::span<const std::uint8_t> indices, int width, int height,
                               const DacPalette& dac, std::uint32_t id,
                               std::optional<KittyCells> cells) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(indices.size() * 3);
    for (const std::uint8_t index : indices) {
        rgb.push_back(dac_to_8bit(dac[index].red));
        rgb.push_back(dac_to_8bit(dac[index].green));
        rgb.push_back(dac_to_8bit(dac[index].blue));
    }
    // zlib's default level: at the picture's largest sizes the best one costs
    // twice the time for a few percent fewer bytes.
    uLongf compressed_size = compressBound(static_cast<uLong>(rgb.size()));
    std::vector<std::uint8_t> compressed(compressed_size);
    if (compress2(compressed.data(), &compressed_size, rgb.data(), static_cast<uLong>(rgb.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        return {};
    }
    compressed.resize(compressed_size);
    const std::string payload = base64(compressed);

    std::string out;
    out.reserve(payload.size() + payload.size() / chunk_size * 16 + 96);
    std::size_t at = 0;
    do {
        const std::size_t size = std::min(chunk_size, payload.size() - at);
        const bool more = at + size < payload.size();
        out += begin_kitty_command;
        if (at == 0) {
            // f=24: 8-bit red, green, blue; o=z: zlib; C=1: the cursor stays.
            out += "a=T,f=24,o=z,s=" + std::to_string(width) + ",v=" + std::to_string(height) +
                   ",i=" + std::to_string(id) + ",p=1,C=1,";
            if (cells) {
                out += "c=" + std::to_string(cells->columns) + ",r=" + std::to_string(cells->rows) +
                       ',';
            }
        }
        out += more ? "q=2,m=1;" : "q=2,m=0;";
        out.append(payload, at, size);
        out += string_terminator;
        at += size;
    } while (at < payload.size());
    return out;
}

std::string encode_kitty_delete(std::uint32_t id) {
    std::string out(begin_kitty_command);
    out += "a=d,d=I,i=" + std::to_string(id) + ",q=2";
    out += string_terminator;
    return out;
}
