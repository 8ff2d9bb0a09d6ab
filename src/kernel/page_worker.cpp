// The software kernel as each of the page's workers runs it in the web
// edition: a module of its own, with no imports and no memory shared with the
// program, which the page gives the scan's raster and a part to compute and
// which answers with the part's counts (a point whose stores trap as -1), for
// the program to take in the scan's order (page_helpers.cpp).
#include "kernel/columns_ahead.h"

#include <cstdint>

namespace {

// The job of the raster last asked for, made anew when another comes.
struct WorkerJob {
    ScanRaster raster{};
    std::int16_t limit = 0;
    bool made = false;
    AheadJob job;
};

WorkerJob current;
std::int16_t counts[parts_points];

bool same_raster(const ScanRaster& a, const ScanRaster& b) {
    return a.x_before == b.x_before && a.dx == b.dx && a.min_y == b.min_y && a.dy == b.dy &&
           a.columns == b.columns && a.rows == b.rows;
}

} // namespace

// The counts of part of the scan of the raster, valid until the next call;
// nullptr for a part beyond the raster.
extern "C" std::int16_t* mandelview_worker_part(double x_before, double dx, double min_y, double dy,
                                                int columns, int rows, int limit, int part) {
    const ScanRaster raster{x_before, dx, min_y, dy, columns, rows};
    const auto part_limit = static_cast<std::int16_t>(limit);
    if (!current.made || !same_raster(current.raster, raster) || current.limit != part_limit) {
        current.raster = raster;
        current.limit = part_limit;
        current.job = make_ahead_job(raster, part_limit, software_ahead);
        current.made = true;
    }
    if (part < 0 || part >= current.job.parts) {
        return nullptr;
    }
    PointAhead points[parts_points];
    compute_part(current.job, part, points);
    for (int i = 0; i < current.job.part_size(part); ++i) {
        counts[i] = points[i].traps ? std::int16_t{-1} : points[i].k;
    }
    return counts;
}
