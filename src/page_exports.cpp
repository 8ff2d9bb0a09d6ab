// What the web edition's program offers the page besides its run: the
// program's own reading of the bounds and its own scan coordinates, so that the
// page can say which view a picture shows and which bounds a rectangle of its
// pixels covers, with the program's arithmetic rather than the browser's.
// Linked into the web edition only.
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
}
