// What the web edition's program offers the page besides its run: the
// program's own reading of the bounds and its own scan coordinates, so that the
// page can say which view a picture shows and which bounds a rectangle of its
// pixels covers, with the program's arithmetic rather than the browser's; and
// a warm-up of the code its first scan runs most. Linked into the web edition
// only.
#include "kernel/columns_ahead.h"
#include "kernel/scan_axis.h"
#include "viewer/bounds_text.h"
#include "viewer/raster_scan.h"

#include <cstdlib>
#include <emscripten.h>
#include <string_view>

extern "C" {

// Room in the program's memory for what the page hands it; 0 when there is none.
EMSCRIPTEN_KEEPALIVE void* mandelview_page_allocate(int size) {
    return size > 0 ? std::malloc(static_cast<std::size_t>(size)) : nullptr;
}

EMSCRIPTEN_KEEPALIVE void mandelview_page_release(void* memory) {
    std::free(memory);
}

// The bounds read from the bytes typed to the program, into bounds[0..3]
// (min x, max x, min y, max y); the count of values read, as the scan of the
// input returns it.
EMSCRIPTEN_KEEPALIVE int mandelview_read_bounds(const char* text, int length, double* bounds) {
    ViewBounds read{};
    const int count =
        read_bounds_text(std::string_view(text, static_cast<std::size_t>(length)), read);
    bounds[0] = read.min_x;
    bounds[1] = read.max_x;
    bounds[2] = read.min_y;
    bounds[3] = read.max_y;
    return count;
}

// The coordinate the scan gives column index (axis 0, from min x to max x) or
// the row index from the bottom (axis 1, from min y to max y); index 320 (or
// 200) is the edge after the last. Infinite or NaN where it leaves the double
// range.
EMSCRIPTEN_KEEPALIVE double mandelview_scan_coordinate(double min, double max, int axis,
                                                       int index) {
    return scan_sample(min, max, axis == 0 ? column_step_divisor : row_step_divisor, index);
}

// The browser runs a module's functions first in code compiled quickly and
// slow to run, and compiles them again, optimised, once they have run a
// while. A fresh page's first scan would run its first parts, which the scan
// computes itself before the page's workers take over, and the reading of
// the bounds in the slow code: the page has them run here once, while the
// first prompt waits, on a few columns inside the set and the example's line.
// Nothing of the program's run is touched.
EMSCRIPTEN_KEEPALIVE void mandelview_page_warm_up() {
    ViewBounds read{};
    read_bounds_text("-2 1.5 -1.25 1.25", read);
    constexpr double step = 0.2 / parts_points;
    const ScanRaster inside{-0.1 - step, step, -0.1, step, 4, parts_points};
    const AheadJob job = make_ahead_job(inside, 255, software_ahead);
    PointAhead points[parts_points];
    for (int part = 0; part < job.parts; ++part) {
        compute_part(job, part, points);
    }
}
}
