// The views whose whole pictures the arithmetic tests compare: fixed ones,
// from the example to the subnormal coordinates, the overflow thresholds and
// the infinite bounds, and (where the build has the coprocessor, which picks
// them) random zooms into the boundary of the set.
#pragma once

#include "viewer/view_bounds.h"

#include <ostream>
#include <string>
#include <vector>

struct PictureView {
    std::string name;
    ViewBounds bounds;
    int exit_status = 0; // 129 for an invalid operation, 132 for an overflow
    // Drawn operation by operation as well, for views of few iterations.
    bool by_operations = false;
};

inline void PrintTo(const PictureView& view, std::ostream* out) {
    *out << view.name << " (" << view.bounds.min_x << " " << view.bounds.max_x << " "
         << view.bounds.min_y << " " << view.bounds.max_y << ")";
}

std::vector<PictureView> fixed_picture_views();

#if MANDELVIEW_X87
// Zooms into random points near the boundary of the set, down to widths of
// about 1e-14, a third of them centred on the real axis.
std::vector<PictureView> random_zoom_views();
#endif
