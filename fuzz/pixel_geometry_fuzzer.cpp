// Where the picture goes on a terminal of any size the system can report
// (1 to 65,535 columns and rows, any pixel size or none), at any largest
// multiple memory may allow, and in cells as well. Every picture lies above
// the bottom line and within the right edge, in cells and in pixels; a
// picture in pixels is 4:3, the largest whole multiple of 320 x 240 that fits
// where one does and no larger than allowed, else the largest 4:3 size that
// fits, nothing where not a pixel row does; its strips cover it in whole
// cells from its left edge, about a sixteenth each, each screen column they
// show in order and in range, and the picture's record of which strip shows
// which column agrees.
#include "fuzz_support.h"
#include "platform/display/screen.h"
#include "platform/display/terminal/cell_geometry.h"
#include "platform/display/terminal/pixel_geometry.h"
#include "platform/display/terminal/pixel_picture.h"

#include <algorithm>

namespace {

TerminalSize take_size(FuzzBytes& in) {
    TerminalSize size;
    const std::uint8_t kind = in.byte();
    // Mostly sizes terminals have; now and then anything at all.
    if (kind < 0x40) {
        size.columns = std::clamp(static_cast<int>(in.bits(16)), 1, 65535);
        size.rows = std::clamp(static_cast<int>(in.bits(16)), 1, 65535);
    } else {
        size.columns = in.in_range(1, 500);
        size.rows = in.in_range(1, 200);
    }
    if (in.flag()) {
        size.pixel_width = static_cast<int>(in.bits(16));
        size.pixel_height = static_cast<int>(in.bits(16));
    }
    return size;
}

void check_pixels(const TerminalSize& size, int largest_scale) {
    const PixelGeometry geometry = fit_pixel_picture(size, largest_scale);
    require(geometry.cell_width >= 1 && geometry.cell_height >= 1, "cells of a pixel at least");
    if (geometry.sized_by_cells) {
        require(geometry.cell_width == 8 && geometry.cell_height == 16, "cells of 8 x 16 assumed");
    } else {
        require(geometry.cell_width == size.pixel_width / size.columns &&
                    geometry.cell_height == size.pixel_height / size.rows,
                "cells of the terminal's pixel size");
    }
    const int room_width = size.columns * geometry.cell_width;
    const int room_height = (size.rows - 1) * geometry.cell_height;
    require(geometry.width >= 0 && geometry.height >= 0, "a size");
    require(geometry.width <= room_width && geometry.height <= room_height,
            "within the room above the bottom line");
    require(geometry.left >= 0 && geometry.top >= 0 &&
                geometry.left + geometry.columns <= size.columns &&
                geometry.top + geometry.rows <= size.rows - 1,
            "in cells above the bottom line and within the right edge");
    require(geometry.columns == (geometry.width + geometry.cell_width - 1) / geometry.cell_width &&
                geometry.rows ==
                    (geometry.height + geometry.cell_height - 1) / geometry.cell_height,
            "the cells it covers");
    const int fitting = std::min(room_width / 320, room_height / 240);
    const int allowed = std::clamp(largest_scale, 1, largest_pixel_scale);
    if (fitting >= 1) {
        const int scale = std::min(fitting, allowed);
        require(geometry.width == 320 * scale && geometry.height == 240 * scale,
                "the largest whole multiple that fits and is allowed");
        require(pixel_scale(geometry) == scale, "its multiple");
    } else {
        require(geometry.height == geometry.width * 3 / 4, "4:3");
        require(geometry.width == 0 || geometry.width == std::min(room_width, room_height * 4 / 3),
                "the largest 4:3 picture that fits");
        require(geometry.width > 0 || std::min(room_width, room_height * 4 / 3) * 3 / 4 == 0,
                "nothing only where not a pixel row fits");
        require(pixel_scale(geometry) == 0, "no multiple");
    }
    if (geometry.width > 0) {
        require(geometry.left == (size.columns - geometry.columns) / 2 &&
                    geometry.top == (size.rows - 1 - geometry.rows) / 2,
                "centred on whole cells");
    }

    const std::vector<PixelStrip> strips = pixel_strips(geometry);
    require(strips.empty() == (geometry.width == 0), "strips where there is a picture");
    require(strips.size() <= 16, "about a sixteenth each");
    int next_cell = 0;
    int next_x = 0;
    int previous_last = 0;
    for (const PixelStrip& strip : strips) {
        require(strip.first_cell == next_cell && strip.x == next_x &&
                    strip.x == strip.first_cell * geometry.cell_width,
                "from the left edge, in whole cells");
        require(strip.width > 0 && strip.width <= strip.cells * geometry.cell_width,
                "each strip some pixels wide");
        require(strip.first_column == screen_column_of(geometry, strip.x) &&
                    strip.last_column == screen_column_of(geometry, strip.x + strip.width - 1),
                "its first and last screen columns");
        require(strip.first_column >= previous_last && strip.first_column <= strip.last_column &&
                    strip.last_column < screen_width,
                "screen columns in order and in range");
        previous_last = strip.last_column;
        next_cell += strip.cells;
        next_x += strip.width;
    }
    require(next_cell == geometry.columns && next_x == geometry.width, "the whole picture");
    if (geometry.width > 0) {
        require(screen_row_of(geometry, 0) >= 0 &&
                    screen_row_of(geometry, geometry.height - 1) < screen_height,
                "screen rows in range");
    }

    // The picture's record of the strips, where its size keeps that cheap.
    if (geometry.width <= 4000) {
        const PixelPicture picture =
            make_pixel_picture(size, TerminalGraphics::kitty, 1, largest_scale);
        for (int column = 0; column < screen_width; ++column) {
            const int first = picture.strip_of_column[column];
            if (first < 0) {
                continue;
            }
            const PixelStrip& strip = picture.strips[static_cast<std::size_t>(first)];
            require(strip.first_column <= column && column <= strip.last_column,
                    "the first strip that shows a column shows it");
            require(first == 0 ||
                        picture.strips[static_cast<std::size_t>(first) - 1].last_column < column ||
                        picture.strips[static_cast<std::size_t>(first) - 1].last_column == column,
                    "no earlier strip shows it but one that ends there");
        }
    }
}

void check_cells(const TerminalSize& size) {
    const CellGeometry geometry = fit_cell_picture(size);
    require(geometry.columns >= 0 && geometry.rows >= 0 && geometry.columns <= 320 &&
                geometry.rows <= 120,
            "at most 320 x 120 cells");
    require(geometry.left >= 0 && geometry.top >= 0 &&
                geometry.left + geometry.columns <= size.columns &&
                geometry.top + geometry.rows <= size.rows - 1,
            "above the bottom line and within the right edge");
    require((geometry.columns == 0) == (geometry.rows == 0), "a picture or none");
    require(geometry.rows > 0 || size.rows == 1,
            "a picture wherever a line is above the bottom one");
    if (geometry.rows > 0) {
        require(sampled_column(geometry, 0) >= 0 &&
                    sampled_column(geometry, geometry.columns - 1) < screen_width &&
                    sampled_row(geometry, 0) >= 0 &&
                    sampled_row(geometry, 2 * geometry.rows - 1) < screen_height,
                "samples on the screen");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in{{data, size}};
    const TerminalSize terminal = take_size(in);
    const int largest_scale = in.in_range(-2, 16);
    check_pixels(terminal, largest_scale);
    check_cells(terminal);
    return 0;
}
