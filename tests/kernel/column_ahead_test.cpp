// The orbits a scan gets from ColumnAhead are those of the points it asks
// for, however the scan goes: in the scan's order, with columns taller than
// the part computed at once, with columns that repeat their x, and with
// points the foresight did not foresee.
#include "kernel/column_ahead.h"
#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/policies.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

bool same_end(const SoftOrbitEnd& a, const SoftOrbitEnd& b) {
    const auto bits = [](double d) { return bits_of(d); };
    return a.k == b.k && bits(a.zr) == bits(b.zr) && bits(a.zi) == bits(b.zi) &&
           bits(a.m) == bits(b.m);
}

struct Point {
    double cx;
    double cy;
};

// The points of a scan: each column from y0 + dy up, y advanced as the scan
// advances it.
std::vector<Point> scan_points(const std::vector<double>& xs, double y0, double dy, int height) {
    using X = X87SoftwareKernel::Extended;
    std::vector<Point> points;
    for (const double x : xs) {
        double y = y0;
        for (int j = 0; j < height; ++j) {
            y = X87SoftwareKernel::store(X(dy) + X(y));
            points.push_back({x, y});
        }
    }
    return points;
}

void expect_orbits(ColumnAhead& ahead, const std::vector<Point>& points, std::int16_t limit,
                   const char* what) {
    int mismatches = 0;
    for (std::size_t i = 0; i < points.size() && mismatches < 5; ++i) {
        const SoftOrbitEnd got = ahead.orbit(points[i].cx, points[i].cy);
        if (!same_end(got, soft_escape_orbit(points[i].cx, points[i].cy, limit))) {
            ++mismatches;
            ADD_FAILURE() << what << ": point " << i << " (" << points[i].cx << ", " << points[i].cy
                          << ")";
        }
    }
}

TEST(ColumnAhead, GivesEachPointOfAScanItsOrbit) {
    struct Case {
        const char* what;
        std::vector<double> xs;
        double y0;
        double dy;
        int height; // of the scan
        int told;   // the column height ColumnAhead is told
    };
    const Case cases[] = {
        {"the example's first columns",
         {-1.9999999999999998, -1.9890625, -1.978125},
         -1.2625,
         0.0125,
         200,
         200},
        {"columns taller than one part", {-0.75, -0.7}, -1.3, 0.004, 600, 600},
        {"columns of one x", {1.0, 1.0, 1.0}, -1.01, 0.01, 200, 200},
        {"a y step below the spacing", {-0.75, -0.7}, 0.1, 1e-19, 200, 200},
        {"shorter columns than told", {-1.0, -0.5, 0.0}, -1.0, 0.01, 150, 200},
        {"taller columns than told", {-1.0, -0.5, 0.0}, -1.0, 0.01, 250, 200},
        {"one point per column", {-2.0, -1.0, 0.25, 0.3}, 0.0, 0.5, 1, 1},
    };
    for (const Case& c : cases) {
        const std::int16_t limit = 255;
        ColumnAhead ahead(c.dy, static_cast<std::int16_t>(c.told), limit);
        expect_orbits(ahead, scan_points(c.xs, c.y0, c.dy, c.height), limit, c.what);
    }
}

TEST(ColumnAhead, PointsOutOfTheScansOrderGetTheirOwnOrbits) {
    const std::int16_t limit = 100;
    ColumnAhead ahead(0.01, 200, limit);
    std::vector<Point> points = scan_points({-0.8, -0.6}, -0.5, 0.01, 200);
    // Skip, repeat and go back within a column, then start a new one mid-way.
    std::vector<Point> asked = {points[0],   points[1],   points[5],   points[5], points[2],
                                points[250], points[251], points[252], points[10]};
    expect_orbits(ahead, asked, limit, "out of order");
}

} // namespace
