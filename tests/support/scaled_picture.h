// The screen as a terminal that shows pixels should show it: each picture pixel
// takes the screen pixel under its centre, in the palette's 8-bit colours.
#pragma once

#include "platform/display/screen.h"
#include "support/xwd_image.h"

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> scaled_indices(const Screen& screen, int width, int height) {
    std::vector<std::uint8_t> indices;
    indices.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const int row = static_cast<int>((y + 0.5) * screen_height / height);
        for (int x = 0; x < width; ++x) {
            indices.push_back(screen.at(static_cast<int>((x + 0.5) * screen_width / width), row));
        }
    }
    return indices;
}

inline std::uint32_t palette_rgb(const DacColour& colour) {
    const auto level = [](int v) { return static_cast<std::uint32_t>((v * 255 + 31) / 63); };
    return level(colour.red) << 16 | level(colour.green) << 8 | level(colour.blue);
}

// How a sixel shows a 6-bit level: as a whole percent, which the reader turns
// back into 8 bits.
inline std::uint32_t sixel_rgb(const DacColour& colour) {
    const auto level = [](int v) {
        const int percent = (v * 200 + 63) / 126;
        return static_cast<std::uint32_t>((percent * 255 + 50) / 100);
    };
    return level(colour.red) << 16 | level(colour.green) << 8 | level(colour.blue);
}

// How many pixels of the region of view at left, top differ from the scaled
// screen in the colours colour_of gives.
template <typename ColourOf>
int pixels_differing(const RgbImage& view, int left, int top, const Screen& screen, int width,
                     int height, ColourOf colour_of) {
    const std::vector<std::uint8_t> indices = scaled_indices(screen, width, height);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = left + x < view.width && top + y < view.height;
            differing += !inside || view.at(left + x, top + y) !=
                                        colour_of(screen.dac[indices[y * width + x]]);
        }
    }
    return differing;
}
