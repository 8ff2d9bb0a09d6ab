/*
 * Settles the arithmetic once per picture, outside the pixel loops; builds without the x87 have
 * only the software path.
 */
#include "viewer/raster_scan.h"

void render_view(const ViewBounds& bounds, std::int16_t width, std::int16_t height,
                 std::int16_t limit) {
#if MANDELVIEW_X87
    if (chosen_arithmetic() == ArithmeticPath::hardware) {
        render_view_with<X87Hardware>(bounds, width, height, limit);
        return;
    }
#endif
    render_view_with<X87SoftwareKernel>(bounds, width, height, limit);
}
