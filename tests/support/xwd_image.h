// Reads the window dumps that xwd writes, for looking at what a window shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, row-major

    std::uint32_t at(int x, int y) const { return pixels[y * width + x]; }
};

// A true-colour ZPixmap dump of 24 or 32 bits per pixel, as xwd writes for a
// window on a 24-bit screen; nullopt for anything else.
std::optional<RgbImage> parse_xwd(const std::string& bytes);
