// Reads an 8-bit palette PNG back, for checking snapshots.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct IndexedImage {
    int width = 0;
    int height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> indices; // row-major
};

// The image at path, or nullopt if it is not a readable PNG.
std::optional<IndexedImage> read_indexed_png(const std::string& path);

// Whether path holds a whole snapshot: a readable indexed PNG of 320 x 200.
bool is_snapshot(const std::string& path);

// Any PNG at path as 8-bit red, green, blue and alpha, 0xAARRGGBB row-major,
// or nullopt if it is not a readable PNG.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[y * width + x]; }
};

std::optional<RgbaImage> read_rgba_png(const std::string& path);
