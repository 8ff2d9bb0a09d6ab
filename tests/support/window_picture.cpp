/*
 * Compares a picture of a window with the emulated screen by sampling one image pixel for each
 * screen pixel. Both the full comparison and the search for the picture's place go through
 * image_x, image_y and rgb_of, so they agree on where a screen pixel lies and what colour it has.
 * The search tries a few samples first and calls first_difference only where these fit.
 */
#include "support/window_picture.h"

#include "platform/display/vga_palette.h"

#include <array>
#include <sstream>

namespace {

// The image pixel that shows the middle of a screen pixel in area.
int image_x(const PixelRect& area, int column) {
    // Multiplying before dividing keeps the middle exact without fractions. On a 320-pixel-wide
    // screen shown 960 wide from x 0, column 0 gives 960 / 640 = 1 and column 1 gives 2880 / 640 =
    // 4, the middles of pixels 0 to 2 and 3 to 5.
    return area.x + (2 * column + 1) * area.width / (2 * screen_width);
}

int image_y(const PixelRect& area, int row) {
    return area.y + (2 * row + 1) * area.height / (2 * screen_height);
}

// The colour a window shows for a palette index: each 6-bit DAC value widened
// to 8 bits.
std::uint32_t rgb_of(const Screen& screen, std::uint8_t index) {
    const DacColour& colour = screen.dac[index];
    return std::uint32_t{dac_to_8bit(colour.red)} << 16 |
           std::uint32_t{dac_to_8bit(colour.green)} << 8 | std::uint32_t{dac_to_8bit(colour.blue)};
}

} // namespace

std::string first_difference(const RgbImage& image, const PixelRect& area, const Screen& screen) {
    // Goes down each column before the next, so the first difference is the leftmost one, and the
    // topmost in its column.
    for (int column = 0; column < screen_width; ++column) {
        for (int row = 0; row < screen_height; ++row) {
            const int x = image_x(area, column);
            const int y = image_y(area, row);
            const std::uint32_t expected = rgb_of(screen, screen.at(column, row));
            // The bounds come first, so an area that reaches past the image is reported as a
            // difference, with 0 as the colour shown, and is not read.
            if (x < 0 || y < 0 || x >= image.width || y >= image.height ||
                image.at(x, y) != expected) {
                std::ostringstream text;
                text << "screen pixel (" << column << ", " << row << ") at image pixel (" << x
                     << ", " << y << ") in a " << image.width << " x " << image.height
                     << " image: expected " << std::hex << expected << ", shown "
                     << (x >= 0 && y >= 0 && x < image.width && y < image.height ? image.at(x, y)
                                                                                 : 0);
                return text.str();
            }
        }
    }
    return {};
}

bool all_black_outside(const RgbImage& image, const PixelRect& area) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The right and bottom edges are outside: x 10 with width 5 covers 10 to 14.
            const bool inside =
                x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
            if (!inside && image.at(x, y) != 0) {
                return false;
            }
        }
    }
    return true;
}

std::optional<PixelRect> find_picture(const RgbImage& image, int width, int height,
                                      const Screen& screen) {
    // A few screen pixels spread over the picture turn most places down at
    // once; the rest are compared whole.
    constexpr std::array<std::array<int, 2>, 6> probes = {
        {{0, 0}, {319, 199}, {160, 100}, {80, 50}, {240, 150}, {319, 0}}};
    // Only places where the whole rectangle fits are tried, so the probes need no bounds check,
    // and a rectangle larger than the image gives nullopt. Of several matches the topmost wins,
    // then the leftmost.
    for (int top = 0; top + height <= image.height; ++top) {
        for (int left = 0; left + width <= image.width; ++left) {
            const PixelRect area{left, top, width, height};
            bool candidate = true;
            for (const auto& [column, row] : probes) {
                if (image.at(image_x(area, column), image_y(area, row)) !=
                    rgb_of(screen, screen.at(column, row))) {
                    candidate = false;
                    break;
                }
            }
            if (candidate && first_difference(image, area, screen).empty()) {
                return area;
            }
        }
    }
    return std::nullopt;
}
