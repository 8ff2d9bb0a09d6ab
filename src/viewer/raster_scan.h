// The raster scan: lays the 320 x 200 raster over the view, column by column
// from the left and each column from the bottom up, and plots every pixel
// whose point escapes in the colour of its iteration count.
#pragma once

#include "kernel/scan_axis.h"
#include "platform/display/display.h"
#include "viewer/escape_kernel.h"
#include "viewer/view_bounds.h"

#include <cstdint>

// The steps divide by these, not by the width and height the loops run to.
inline constexpr double column_step_divisor = 320.0;
inline constexpr double row_step_divisor = 200.0;

// Draws bounds with the arithmetic of Fpu. The coordinates are accumulated:
// column i is reached by adding dx to min_x - dx i + 1 times, and each column
// starts its y afresh from min_y - dy, every sum rounded to a double. The
// pixels go to the screen one by one, in the scan's order.
template <typename Fpu>
void render_view_with(const ViewBounds& bounds, std::int16_t width, std::int16_t height,
                      std::int16_t limit) {
    using Axis = ScanAxis<Fpu>;
    const double dx = Axis::step(bounds.min_x, bounds.max_x, column_step_divisor);
    const double dy = Axis::step(bounds.min_y, bounds.max_y, row_step_divisor);
    double x = Axis::before_first(bounds.min_x, dx);
    ScanEscapeCounts<Fpu> counts({x, dx, bounds.min_y, dy, width, height}, limit);
    for (std::int16_t i = 0; i <= width - 1; ++i) {
        x = Axis::next(dx, x);
        double y = Axis::before_first(bounds.min_y, dy);
        for (std::int16_t j = static_cast<std::int16_t>(height - 1); j >= 0; --j) {
            y = Axis::next(dy, y);
            const std::int16_t k = counts.escape_count(x, y);
            if (k < limit) {
                set_color(k);
                set_pixel(i, j);
            }
        }
    }
}

// Draws bounds with the arithmetic chosen for this run.
void render_view(const ViewBounds& bounds, std::int16_t width, std::int16_t height,
                 std::int16_t limit);
