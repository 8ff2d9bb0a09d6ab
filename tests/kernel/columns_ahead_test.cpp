// The counts a scan gets from ColumnsAhead are those of the points it asks
// for, whoever computed them and however many threads did: in the scan's
// order, with columns taller than one part, with columns that repeat their
// x, and with points the foresight did not foresee, which it leaves to the
// scan, as it leaves every point whose stores trap.
#include "kernel/columns_ahead.h"
#include "platform/arithmetic/policies.h"
#include "support/arithmetic_policies.h"
#include "support/columns_ahead_inspection.h"
#include "viewer/escape_kernel.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Point {
    double cx;
    double cy;
};

// The points of a scan of raster as the scan makes them with Fpu.
template <typename Fpu>
std::vector<Point> scan_points(const ScanRaster& raster) {
    using X = typename Fpu::Extended;
    std::vector<Point> points;
    double x = raster.x_before;
    for (int i = 0; i < raster.columns; ++i) {
        x = Fpu::round(X(raster.dx) + X(x));
        double y = Fpu::round(X(raster.min_y) - X(raster.dy));
        for (int j = 0; j < raster.rows; ++j) {
            y = Fpu::round(X(raster.dy) + X(y));
            points.push_back({x, y});
        }
    }
    return points;
}

// What the scan must get for (cx, cy): the count of the one-point loop, or
// nothing where a store of the orbit traps.
template <typename Fpu>
std::optional<std::int16_t> expected_count(const Point& point, std::int16_t limit) {
    const SoftOrbitEnd end = soft_escape_orbit(point.cx, point.cy, limit);
    if (!std::isfinite(end.m)) {
        return std::nullopt;
    }
    return escape_count<Fpu>(point.cx, point.cy, limit);
}

template <typename Fpu>
void expect_counts(ColumnsAhead& ahead, const std::vector<Point>& asked, std::int16_t limit,
                   const std::vector<bool>& foreseen, const std::string& what) {
    int mismatches = 0;
    for (std::size_t i = 0; i < asked.size() && mismatches < 5; ++i) {
        // -1 for nothing: a count is at least 1.
        const int got = ahead.next(asked[i].cx, asked[i].cy).value_or(-1);
        const int expected = foreseen[i] ? expected_count<Fpu>(asked[i], limit).value_or(-1) : -1;
        if (got != expected) {
            ++mismatches;
            ADD_FAILURE() << what << ": point " << i << " (" << asked[i].cx << ", " << asked[i].cy
                          << ") got " << got << ", not " << expected;
        }
    }
}

// The arithmetics a run computes ahead with, and their one-point loops.
template <typename Fpu>
const AheadArithmetic& ahead_arithmetic() {
#if MANDELVIEW_X87
    if constexpr (std::is_same_v<Fpu, X87Hardware>) {
        return coprocessor_ahead;
    }
#endif
    return software_ahead;
}

#if MANDELVIEW_X87
using AheadArithmetics = testing::Types<X87Hardware, X87SoftwareKernel>;
#else
using AheadArithmetics = testing::Types<X87SoftwareKernel>;
#endif

template <typename Fpu>
class ColumnsAheadTest : public testing::Test {};
TYPED_TEST_SUITE(ColumnsAheadTest, AheadArithmetics, ArithmeticName);

constexpr int thread_counts[] = {1, 2, 4, 16, 0};

TYPED_TEST(ColumnsAheadTest, GivesEachPointOfAScanItsCount) {
    struct Case {
        const char* what;
        ScanRaster raster;
        std::int16_t limit;
    };
    const Case cases[] = {
        {"the example", {-2.0109375, 0.0109375, -1.25, 0.0125, 320, 200}, 255},
        {"columns taller than one part", {-0.76, 0.02, -1.3, 0.004, 5, 600}, 255},
        {"columns of one x", {1.0, 1e-19, -1.0, 0.01, 4, 200}, 255},
        {"a y step below the spacing", {-0.76, 0.01, 0.1, 1e-19, 3, 200}, 255},
        {"one point per column", {-2.5, 0.5, 0.0, 0.5, 7, 1}, 255},
        {"a limit of 1", {-2.0, 0.25, -1.0, 0.25, 12, 8}, 1},
        {"overflow part-way across the columns", {-2.0, 1e153, -1.0, 0.01, 40, 200}, 255},
        {"overflow in the rows", {-1.0, 0.5, 1.3e154, 1e151, 3, 200}, 100},
    };
    for (const Case& c : cases) {
        const std::vector<Point> points = scan_points<TypeParam>(c.raster);
        for (const int threads : thread_counts) {
            for (const HelpersStart start : {HelpersStart::at_once, HelpersStart::when_worth_it}) {
                // Helpers from the first part on with every count that has
                // them, and where the scan starts them itself with one thread
                // and with four (the decision is the same for any count): the
                // runs for the other counts would repeat these, at a cost
                // that under an emulator nears the test's time-out.
                const bool repeats =
                    start == HelpersStart::at_once ? threads == 1 : threads != 1 && threads != 4;
                if (repeats) {
                    continue;
                }
                ColumnsAhead ahead(c.raster, c.limit, ahead_arithmetic<TypeParam>(), threads,
                                   start);
                expect_counts<TypeParam>(
                    ahead, points, c.limit, std::vector<bool>(points.size(), true),
                    std::string(c.what) + ", " + std::to_string(threads) + " threads" +
                        (start == HelpersStart::at_once ? ", helpers at once" : ""));
            }
        }
    }
}

TYPED_TEST(ColumnsAheadTest, PointsNotForeseenAreLeftToTheScan) {
    const std::int16_t limit = 100;
    const ScanRaster raster{-0.81, 0.2, -0.5, 0.01, 2, 300};
    const std::vector<Point> points = scan_points<TypeParam>(raster);
    // The scan's points, with a few of them changed: those get nothing, and
    // every other point still its own count.
    std::vector<Point> asked = points;
    std::vector<bool> foreseen(points.size(), true);
    for (const std::size_t changed : {0u, 5u, 255u, 256u, 299u, 300u, 599u}) {
        asked[changed] = {asked[changed].cx, std::nextafter(asked[changed].cy, 1.0)};
        foreseen[changed] = false;
    }
    // Beyond the raster, nothing.
    asked.push_back({0.0, 0.0});
    foreseen.push_back(false);
    for (const int threads : thread_counts) {
        ColumnsAhead ahead(raster, limit, ahead_arithmetic<TypeParam>(), threads,
                           HelpersStart::at_once);
        expect_counts<TypeParam>(ahead, asked, limit, foreseen,
                                 "changed points, " + std::to_string(threads) + " threads");
    }
}

// The helpers start where the rest of the picture is worth them: at the
// first part of a view inside the set (each part 51,000 iterations), never
// in one whose points all escape at once (each part 200).
TYPED_TEST(ColumnsAheadTest, HelpersStartWhereThePointsAreCostly) {
    struct Case {
        const char* what;
        ScanRaster raster;
        bool helped;
    };
    const Case cases[] = {
        {"inside the set", {-0.1 - 0.2 / 320, 0.2 / 320, -0.1, 0.001, 320, 200}, true},
        {"all escaping at once", {2.0, 0.01, 2.0, 0.01, 320, 200}, false},
    };
    for (const Case& c : cases) {
        const std::vector<Point> points = scan_points<TypeParam>(c.raster);
        ColumnsAhead ahead(c.raster, 255, ahead_arithmetic<TypeParam>(), 4);
        EXPECT_FALSE(ColumnsAheadInspection::helped(ahead)) << c.what << ": before the first part";
        expect_counts<TypeParam>(ahead, points, 255, std::vector<bool>(points.size(), true),
                                 c.what);
        // The page's helpers are the page's: the tests of the web edition run
        // without one.
        EXPECT_EQ(ColumnsAheadInspection::helped(ahead), c.helped && !MANDELVIEW_WEB) << c.what;
    }
}

TEST(ColumnsAhead, ThreadsAreChosenOnceOrOnePerProcessor) {
    choose_threads(3);
    EXPECT_EQ(chosen_threads(), 3);
    choose_threads(0);
    EXPECT_EQ(chosen_threads(), 0); // one per processor
}

} // namespace
