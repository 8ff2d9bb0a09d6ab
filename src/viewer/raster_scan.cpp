#include "viewer/raster_scan.h"

void render_view(const ViewBounds& bounds, std::int16_t width, std::int16_t height,
                 std::int16_t limit) {
    render_view_with<X87Hardware>(bounds, width, height, limit);
}
