// The coprocessor's loop for many points at once against its one-point loop:
// every point's count, zr, zi and m bit for bit, with the points aimed at the
// edges of the interleaving: neighbours that end at very different
// iterations (so a slot takes its next point while the others go on), points
// that escape at once, that reach the limit, whose m reaches 4 exactly, whose
// stores overflow, more and fewer points than slots, and limits from 1 up.
#include "kernel/x87_orbits.h"
#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/policies.h"
#include "viewer/escape_kernel.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// The viewer's loop with X87Hardware, with the values it ends on.
SoftOrbitEnd one_point_orbit(double cx, double cy, std::int16_t limit) {
    using X = long double;
    SoftOrbitEnd z{0, 0.0, 0.0, 0.0};
    while (z.m < escape_bound && z.k < limit) {
        z.k = static_cast<std::int16_t>(z.k + 1);
        const double t = z.zr;
        z.zr = X87Hardware::round(next_real_part<X>(z.zr, z.zi, cx));
        z.zi = X87Hardware::round(next_imaginary_part<X>(t, z.zi, cy));
        z.m = X87Hardware::round(squared_magnitude<X>(z.zr, z.zi));
    }
    return z;
}

void expect_one_point_orbits(const std::vector<double>& cx, const std::vector<double>& cy,
                             std::int16_t limit, const std::string& what) {
    std::vector<SoftOrbitEnd> ends(cx.size(), SoftOrbitEnd{-7, -7.0, -7.0, -7.0});
    x87_escape_orbits(cx.data(), cy.data(), static_cast<int>(cx.size()), limit, ends.data());
    int mismatches = 0;
    for (std::size_t i = 0; i < cx.size() && mismatches < 5; ++i) {
        const SoftOrbitEnd expected = one_point_orbit(cx[i], cy[i], limit);
        const SoftOrbitEnd& got = ends[i];
        if (got.k != expected.k || bits_of(got.zr) != bits_of(expected.zr) ||
            bits_of(got.zi) != bits_of(expected.zi) || bits_of(got.m) != bits_of(expected.m)) {
            ++mismatches;
            ADD_FAILURE() << what << ": point " << i << " (" << cx[i] << ", " << cy[i]
                          << ") ends at " << got.k << " with m " << got.m << ", not " << expected.k
                          << " with m " << expected.m;
        }
        // The count is the viewer's own.
        if (std::isfinite(expected.m)) {
            EXPECT_EQ(got.k, escape_count<X87Hardware>(cx[i], cy[i], limit)) << what;
        }
    }
}

TEST(X87Orbits, EachPointEndsAsInTheOnePointLoop) {
    const double huge = 1e200;
    struct Case {
        const char* what;
        std::vector<double> cx;
        std::vector<double> cy;
        std::int16_t limit;
    };
    const Case cases[] = {
        {"no points", {}, {}, 255},
        {"one point", {0.25}, {0.5}, 255},
        {"fewer points than slots", {-2.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 255},
        // Inside, at once, at 2, inside, at 5: slots refill at different times.
        {"ends far apart",
         {0.0, -2.0, 1.0, -1.0, 0.5, 0.2, 2.0, -0.75, 0.3, -0.1},
         {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.1, 0.5, 0.9},
         255},
        {"m of 4 exactly", {-2.0, 2.0, 0.0, -2.0, 1.0}, {0.0, 0.0, 2.0, 0.0, 0.0}, 255},
        {"overflow among escaping and inside points",
         {huge, 0.0, -huge, 0.3, 0.0, 1e155, -1.0, 1.3e154},
         {0.0, 0.0, 0.0, 0.5, huge, 0.0, 0.0, 1e-300},
         255},
        {"a limit of 1", {0.0, -2.0, 1.0, 0.5, 3.0}, {0.0, 0.0, 0.0, 0.5, 0.0}, 1},
        {"a limit of 2", {0.0, -2.0, 1.0, 0.5, 3.0}, {0.0, 0.0, 0.0, 0.5, 0.0}, 2},
        {"no limit to speak of", {0.0, -1.0, -0.75, 0.25}, {0.0, 0.0, 0.01, 0.0}, 0},
        {"a long limit", {-0.75, 0.25, -0.1, -1.75}, {0.001, 0.0001, 0.9, 0.0}, 20000},
        {"subnormal points", {-1e-310, 4.9e-324, 0.0, -0.0}, {1e-310, 0.0, -4.9e-324, -0.0}, 255},
    };
    for (const Case& c : cases) {
        expect_one_point_orbits(c.cx, c.cy, c.limit, c.what);
    }
}

TEST(X87Orbits, RandomPointsNearTheBoundaryEndAsInTheOnePointLoop) {
    // Points whose counts spread over the whole range, many of them within a
    // few iterations of each other: every refill pattern of the slots.
    std::mt19937_64 rng(22);
    std::uniform_real_distribution<double> x(-2.1, 0.6);
    std::uniform_real_distribution<double> y(-1.2, 1.2);
    for (int round = 0; round < 20; ++round) {
        std::vector<double> cx;
        std::vector<double> cy;
        const int n = 1 + round * 13;
        for (int i = 0; i < n; ++i) {
            cx.push_back(x(rng));
            cy.push_back(round % 4 == 0 ? 0.0 : y(rng));
        }
        expect_one_point_orbits(cx, cy, static_cast<std::int16_t>(50 + round * 40),
                                "random round " + std::to_string(round));
    }
}

} // namespace
