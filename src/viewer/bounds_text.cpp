/*
 * Layers a text-mode source over the string and scans its numbers straight into bounds.
 */
#include "viewer/bounds_text.h"

#include "platform/console/number_rules.h"

#include <array>

int read_bounds_text(std::string_view text, ViewBounds& bounds) {
    bounds = ViewBounds{};
    StringSource raw{text};
    TextModeSource<StringSource> in{raw};
    // Filled in this order: "-2 1" sets min_x and max_x only.
    const std::array<double*, 4> targets = {&bounds.min_x, &bounds.max_x, &bounds.min_y,
                                            &bounds.max_y};
    return scan_formatted(in, bounds_format, targets);
}
