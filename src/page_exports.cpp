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

#include <cmath>
#include <cstdlib>
#include <emscripten.h>
#include <string_view>

// The scan's rule along one axis in the web edition's arithmetic (software:
// a browser has no x87), unchecked, as scan_sample computes it.
using PageAxis = ScanAxis<X87SoftwareKernel, AxisStore::unchecked>;

namespace {

double axis_divisor(int axis) {
    return axis == 0 ? column_step_divisor : row_step_divisor;
}

} // namespace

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
// 200) is the edge after the last. Beyond the picture the scan's rule goes on:
// past the last edge each step added to the one before, as the scan adds
// them, and before the first column each taken from the one after, so that a
// view the picture lies inside (a zoom out) is named in the same steps.
// Infinite or NaN where it leaves the double range.
EMSCRIPTEN_KEEPALIVE double mandelview_scan_coordinate(double min, double max, int axis,
                                                       int index) {
    if (index >= -1) {
        return scan_sample(min, max, axis_divisor(axis), index);
    }
    const double step = PageAxis::step(min, max, axis_divisor(axis));
    double value = PageAxis::before_first(min, step);
    for (int i = -1; i > index; --i) {
        value = PageAxis::stored(PageAxis::X(value) - PageAxis::X(step));
    }
    return value;
}

// Whether a view's axis from min to max is one the scan can draw with the
// step the view asks for: min below max, every pixel's coordinate finite and
// above the one before (as many distinct coordinates as pixels), and the step
// no smaller than one unit in the last place of any of them (below it the
// coordinates would move by the rounding, not by the step). 1 when it is, 0
// when it is not.
EMSCRIPTEN_KEEPALIVE int mandelview_scan_resolves(double min, double max, int axis) {
    if (!(min < max)) {
        return 0;
    }
    const double divisor = axis_divisor(axis);
    const double step = PageAxis::step(min, max, divisor);
    if (!std::isfinite(step) || !(step > 0)) {
        return 0;
    }
    double previous = PageAxis::before_first(min, step);
    const int samples = static_cast<int>(divisor);
    for (int i = 0; i <= samples; ++i) {
        const double value = PageAxis::next(step, previous);
        const double magnitude = std::fabs(value);
        const double unit = std::nextafter(magnitude, HUGE_VAL) - magnitude;
        if (!std::isfinite(value) || !(value > previous) || step < unit) {
            return 0;
        }
        previous = value;
    }
    return 1;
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
