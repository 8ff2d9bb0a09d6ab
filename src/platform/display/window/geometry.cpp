/*
 * Turns sizes and points into picture geometry by arithmetic alone, with no state and no window
 * calls. The rectangle fitted to the output is what the two pixel mappings take as their area, one
 * going from output to picture and the other back. Both use 320 by 200 picture pixels, while the
 * fitting uses the 320 by 240 shape.
 */
#include "platform/display/window/geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int largest_first_scale = 4;

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

} // namespace

PixelRect letterbox(int output_width, int output_height) {
    if (output_width <= 0 || output_height <= 0) {
        return {};
    }
    PixelRect picture;
    // Integer arithmetic throughout, rounding to the nearest pixel.
    if (output_width * picture_aspect_height <= output_height * picture_aspect_width) {
        picture.width = output_width;
        picture.height = (output_width * picture_aspect_height * 2 + picture_aspect_width) /
                         (picture_aspect_width * 2);
    } else {
        picture.height = output_height;
        picture.width = (output_height * picture_aspect_width * 2 + picture_aspect_height) /
                        (picture_aspect_height * 2);
    }
    picture.width = std::max(picture.width, 1);
    picture.height = std::max(picture.height, 1);
    picture.x = (output_width - picture.width) / 2;
    picture.y = (output_height - picture.height) / 2;
    return picture;
}

WindowSize first_window_size(int usable_width, int usable_height, double pixels_per_unit) {
    // Written as a negation so that NaN falls back to 1 as well as zero and negatives.
    if (!(pixels_per_unit > 0)) {
        pixels_per_unit = 1;
    }
    const double usable_pixels_across = usable_width * pixels_per_unit;
    const double usable_pixels_down = usable_height * pixels_per_unit;
    int scale = largest_first_scale;
    while (scale > 1 && (scale * picture_aspect_width > usable_pixels_across ||
                         scale * picture_aspect_height > usable_pixels_down)) {
        --scale;
    }
    // Back to units: 960 x 540 usable at 2 pixels per unit keeps scale 4, giving 640 x 480.
    return {rounded(scale * picture_aspect_width / pixels_per_unit),
            rounded(scale * picture_aspect_height / pixels_per_unit)};
}

PointedPixel pixel_under(const PixelRect& area, double x, double y) {
    if (area.width <= 0 || area.height <= 0) {
        return {};
    }
    // Floor, not truncation, puts a point just left of the area in column -1, so it counts as
    // outside.
    const double column = std::floor((x - area.x) * 320 / area.width);
    const double row = std::floor((y - area.y) * 200 / area.height);
    const bool inside = column >= 0 && column < 320 && row >= 0 && row < 200;
    return {static_cast<int>(std::clamp(column, 0.0, 319.0)),
            static_cast<int>(std::clamp(row, 0.0, 199.0)), inside};
}

PixelRect area_of_pixels(const PixelRect& area, int left, int top, int right, int bottom) {
    // Sizes are differences of these rounded edges, so neighbours meet without gaps: at width 500,
    // column 0 is 1 wide and column 1 is 2.
    const auto across = [&](int column) { return area.x + column * area.width / 320; };
    const auto down = [&](int row) { return area.y + row * area.height / 200; };
    return {across(left), down(top), across(right + 1) - across(left),
            down(bottom + 1) - down(top)};
}
