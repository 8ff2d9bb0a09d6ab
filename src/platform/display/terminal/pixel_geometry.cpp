#include "platform/display/terminal/pixel_geometry.h"

#include "platform/display/screen.h"

#include <algorithm>

namespace {

constexpr int assumed_cell_width = 8;
constexpr int assumed_cell_height = 16;
// The screen's 320 x 200 pixels at 4:3, each pixel 1.2 times as tall as wide.
constexpr int unit_width = 320;
constexpr int unit_height = 240;
constexpr int strips_across = 16;
// largest_pixel_scale: 3840 x 2880 at most, beyond a 4K screen, and a bound
// on the memory and bytes a terminal that reports an absurd pixel size could
// ask for.

int ceiling_division(int a, int b) {
    return (a + b - 1) / b;
}

} // namespace

PixelGeometry fit_pixel_picture(const TerminalSize& terminal, int largest_scale) {
    PixelGeometry geometry;
    const int columns = std::max(terminal.columns, 1);
    const int rows = std::max(terminal.rows, 1);
    if (terminal.pixel_width >= columns && terminal.pixel_height >= rows) {
        geometry.cell_width = terminal.pixel_width / columns;
        geometry.cell_height = terminal.pixel_height / rows;
    } else {
        geometry.cell_width = assumed_cell_width;
        geometry.cell_height = assumed_cell_height;
        geometry.sized_by_cells = true;
    }
    // The bottom line stays free for whatever the shell writes next, even
    // where that leaves no room at all (a terminal of one line).
    const int usable_rows = rows - 1;
    const int room_width = columns * geometry.cell_width;
    const int room_height = usable_rows * geometry.cell_height;
    const int scale = std::min({room_width / unit_width, room_height / unit_height,
                                std::clamp(largest_scale, 1, largest_pixel_scale)});
    if (scale >= 1) {
        geometry.width = unit_width * scale;
        geometry.height = unit_height * scale;
    } else {
        // What fits, however little; nothing where not even a pixel row does.
        geometry.width = std::min(room_width, room_height * 4 / 3);
        geometry.height = geometry.width * 3 / 4;
        if (geometry.height == 0) {
            geometry.width = 0;
        }
    }
    geometry.columns = ceiling_division(geometry.width, geometry.cell_width);
    geometry.rows = ceiling_division(geometry.height, geometry.cell_height);
    geometry.left = std::max(columns - geometry.columns, 0) / 2;
    geometry.top = std::max(usable_rows - geometry.rows, 0) / 2;
    return geometry;
}

int pixel_scale(const PixelGeometry& geometry) {
    // Below one multiple the picture is narrower than 320.
    return geometry.width / unit_width;
}

int screen_column_of(const PixelGeometry& geometry, int x) {
    return static_cast<int>((2LL * x + 1) * screen_width / (2LL * geometry.width));
}

int screen_row_of(const PixelGeometry& geometry, int y) {
    return static_cast<int>((2LL * y + 1) * screen_height / (2LL * geometry.height));
}

std::vector<PixelStrip> pixel_strips(const PixelGeometry& geometry) {
    std::vector<PixelStrip> strips;
    const int cells_per_strip = std::max(ceiling_division(geometry.columns, strips_across), 1);
    for (int first = 0; first < geometry.columns; first += cells_per_strip) {
        PixelStrip strip;
        strip.first_cell = first;
        strip.cells = std::min(cells_per_strip, geometry.columns - first);
        strip.x = first * geometry.cell_width;
        strip.width = std::min(strip.cells * geometry.cell_width, geometry.width - strip.x);
        strip.first_column = screen_column_of(geometry, strip.x);
        strip.last_column = screen_column_of(geometry, strip.x + strip.width - 1);
        strips.push_back(strip);
    }
    return strips;
}
