// A whole image of palette indices as one sixel or kitty image, in one go:
// the tests and the fuzz targets read the streams' output back this way.
#pragma once

#include "platform/display/terminal/kitty.h"
#include "platform/display/terminal/sixel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// width x height palette indices (row-major) in dac's colours, drawn at the
// cursor.
inline std::string encode_sixel_image(std::span<const std::uint8_t> indices, int width, int height,
                                      const DacPalette& dac) {
    SixelStream stream(width, height, dac);
    std::string out;
    stream.add_rows(indices.first(static_cast<std::size_t>(width) * height), out);
    stream.finish(out);
    return out;
}

inline std::string encode_kitty_image(std::span<const std::uint8_t> indices, int width, int height,
                                      const DacPalette& dac, std::uint32_t id,
                                      std::optional<KittyCells> cells) {
    KittyStream stream(width, height, dac, id, cells);
    std::string out;
    stream.add_rows(indices.first(static_cast<std::size_t>(width) * height), out);
    stream.finish(out);
    return out;
}
