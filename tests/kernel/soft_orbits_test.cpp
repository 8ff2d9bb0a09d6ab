// The software escape-time loop against the loop evaluated operation by
// operation, in software and on the coprocessor: the same count and the same
// last zr, zi and m, to the bit, for points of every kind, one at a time and
// many at once in the lanes of every instruction set.
#include "kernel/lane_variants.h"
#include "kernel/soft_orbits.h"
#include "platform/arithmetic/double_bits.h"
#include "support/arithmetic_policies.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Rng = std::mt19937_64;

constexpr int points_per_kind = 20'000;

// The loop as the kernel writes it, stopped where it stops, without the check.
template <typename Fpu>
SoftOrbitEnd orbit_by_operations(double cx, double cy, std::int16_t limit) {
    using X = typename Fpu::Extended;
    SoftOrbitEnd z{0, 0.0, 0.0, 0.0};
    while (z.m < 4.0 && z.k < limit) {
        z.k = static_cast<std::int16_t>(z.k + 1);
        const double t = z.zr;
        z.zr = Fpu::round(X(z.zr) * X(z.zr) - X(z.zi) * X(z.zi) + X(cx));
        z.zi = Fpu::round(X(t) * X(z.zi) * X(2.0) + X(cy));
        z.m = Fpu::round(X(z.zr) * X(z.zr) + X(z.zi) * X(z.zi));
    }
    return z;
}

bool same_bits(double a, double b) {
    return bits_of(a) == bits_of(b);
}

bool same_end(const SoftOrbitEnd& a, const SoftOrbitEnd& b) {
    return a.k == b.k && same_bits(a.zr, b.zr) && same_bits(a.zi, b.zi) && same_bits(a.m, b.m);
}

std::string describe(const SoftOrbitEnd& end) {
    std::ostringstream text;
    text << "k " << end.k << std::hexfloat << ", zr " << end.zr << ", zi " << end.zi << ", m "
         << end.m;
    return text.str();
}

double uniform(Rng& rng, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
}

int uniform_int(Rng& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

double sign(Rng& rng) {
    return (rng() & 1) != 0 ? 1.0 : -1.0;
}

double nudged(Rng& rng, double value, int max_steps) {
    for (int step = uniform_int(rng, 0, max_steps); step > 0; --step) {
        value = std::nextafter(value, (rng() & 1) != 0 ? HUGE_VAL : -HUGE_VAL);
    }
    return value;
}

struct Point {
    double cx;
    double cy;
};

using PointGenerator = std::function<Point(Rng&)>;

struct PointKind {
    std::string name;
    PointGenerator generator;
};

void PrintTo(const PointKind& kind, std::ostream* out) {
    *out << kind.name;
}

std::vector<PointKind> point_kinds() {
    return {
        {"plane",
         [](Rng& rng) {
             return Point{uniform(rng, -2.2, 0.8), uniform(rng, -1.3, 1.3)};
         }},
        // Around points of the boundary, at scales down to a few doubles apart.
        {"deep_zoom",
         [](Rng& rng) {
             const Point centres[] = {{-0.743643887037151, 0.131825904205330},
                                      {-1.985540371654130, 0.0},
                                      {0.2500000000000000, 0.0},
                                      {-0.101096363845622, 0.956286510809142},
                                      {-1.749759145130, 0.0},
                                      {0.001643721971153, 0.822467633298876}};
             const Point c = centres[uniform_int(rng, 0, 5)];
             const double scale = std::pow(10.0, -uniform(rng, 2.0, 15.5));
             return Point{c.cx + scale * uniform(rng, -1, 1), c.cy + scale * uniform(rng, -1, 1)};
         }},
        // Next to the real axis, down to subnormal distances, and on it.
        {"near_axis",
         [](Rng& rng) {
             const int kind = uniform_int(rng, 0, 9);
             const double cy = kind == 0   ? 0.0 * sign(rng)
                               : kind == 1 ? 4.9e-324 * sign(rng)
                                           : sign(rng) * std::pow(10.0, -uniform(rng, 3, 320));
             return Point{uniform(rng, -2.1, 0.5), cy};
         }},
        // Zero and negative zero parts, and points on the imaginary axis.
        {"zeros",
         [](Rng& rng) {
             const double choices[] = {0.0, -0.0, uniform(rng, -2, 2), uniform(rng, -0.1, 0.1)};
             return Point{choices[uniform_int(rng, 0, 3)], choices[uniform_int(rng, 0, 3)]};
         }},
        // |c| from 1 up to just below the overflow threshold of |c|^2.
        {"large",
         [](Rng& rng) {
             const double r = std::pow(10.0, uniform(rng, 0, 154.1));
             const double angle = uniform(rng, 0, 6.283185307179586);
             return Point{r * std::cos(angle), r * std::sin(angle)};
         }},
        // |c| far below 1, with squares among the subnormals and below them.
        {"tiny",
         [](Rng& rng) {
             const double r = std::pow(10.0, -uniform(rng, 5, 323));
             const double angle = uniform(rng, 0, 6.283185307179586);
             return Point{r * std::cos(angle), r * std::sin(angle)};
         }},
        // |c| = 2 give or take a few doubles: m lands at 4 or just below.
        {"escape_boundary",
         [](Rng& rng) {
             const double angle = uniform(rng, 0, 6.283185307179586);
             return Point{nudged(rng, 2 * std::cos(angle), 3), nudged(rng, 2 * std::sin(angle), 3)};
         }},
        // |zr| = |zi| at the first step, and close: zr^2 - zi^2 cancels.
        {"diagonal",
         [](Rng& rng) {
             const double cx = uniform(rng, -1.2, 1.2);
             return Point{cx, nudged(rng, cx * sign(rng), 2)};
         }},
        // zi about 2^-32 of zr: squares 64 to 66 binary places apart, where
        // the subtraction's bits of zi^2 fall out of 128 bits.
        {"exponent_gap",
         [](Rng& rng) {
             const double cx = uniform(rng, -2.0, 0.5);
             return Point{cx, cx * std::ldexp(uniform(rng, 1, 2), -uniform_int(rng, 28, 36))};
         }},
    };
}

class SoftEscapeKernel : public testing::TestWithParam<PointKind> {};

TEST_P(SoftEscapeKernel, EndsWhereTheLoopByOperationsEnds) {
    const PointKind& kind = GetParam();
    Rng rng(std::hash<std::string>{}(kind.name));
    int mismatches = 0;
    for (int i = 0; i < points_per_kind && mismatches < 5; ++i) {
        const Point c = kind.generator(rng);
        // Half the points stop at a random limit, so that the values are
        // compared in the middle of an orbit too.
        const auto limit = static_cast<std::int16_t>((i & 1) != 0 ? 255 : uniform_int(rng, 1, 255));
        const SoftOrbitEnd fast = soft_escape_orbit(c.cx, c.cy, limit);
        const SoftOrbitEnd software = orbit_by_operations<X87Software>(c.cx, c.cy, limit);
        if (!same_end(fast, software)) {
            ++mismatches;
            ADD_FAILURE() << std::hexfloat << "c = (" << c.cx << ", " << c.cy << "), limit "
                          << limit << "\n  loop:            " << describe(fast)
                          << "\n  by operations:   " << describe(software);
        }
#if MANDELVIEW_X87
        const SoftOrbitEnd hardware = orbit_by_operations<X87Hardware>(c.cx, c.cy, limit);
        if (!same_end(fast, hardware)) {
            ++mismatches;
            ADD_FAILURE() << std::hexfloat << "c = (" << c.cx << ", " << c.cy << "), limit "
                          << limit << "\n  loop: " << describe(fast)
                          << "\n  x87:  " << describe(hardware);
        }
#endif
    }
}

INSTANTIATE_TEST_SUITE_P(Points, SoftEscapeKernel, testing::ValuesIn(point_kinds()),
                         [](const testing::TestParamInfo<PointKind>& info) {
                             return info.param.name;
                         });

// Points of every kind, shuffled, so that the lanes hold orbits of every
// length side by side and take new points at every step.
std::vector<Point> mixed_points(Rng& rng, int n) {
    const std::vector<PointKind> kinds = point_kinds();
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) {
        points.push_back(
            kinds[uniform_int(rng, 0, static_cast<int>(kinds.size()) - 1)].generator(rng));
    }
    return points;
}

TEST(SoftEscapeOrbits, EveryLaneVariantEndsEachPointOfABatchWhereTheLoopByOperationsEnds) {
    Rng rng(12);
    for (const int n : {0, 1, 3, 7, 8, 9, 200, 3000}) {
        const std::vector<Point> points = mixed_points(rng, n);
        std::vector<double> cx;
        std::vector<double> cy;
        for (const Point& p : points) {
            cx.push_back(p.cx);
            cy.push_back(p.cy);
        }
        const auto limit = static_cast<std::int16_t>(n == 3000 ? 255 : uniform_int(rng, 1, 255));
        std::vector<SoftOrbitEnd> expected;
        std::int64_t iterations = 0;
        for (const Point& p : points) {
            expected.push_back(orbit_by_operations<X87Software>(p.cx, p.cy, limit));
            iterations += expected.back().k;
        }
        for (const LaneVariant& variant : lane_variants()) {
            if (!variant.available()) {
                continue;
            }
            std::vector<SoftOrbitEnd> ends(points.size());
            const SoftIterationShare share =
                variant.escape_orbits(cx.data(), cy.data(), n, limit, ends.data());
            EXPECT_EQ(share.iterations, iterations) << variant.name << ", " << n << " points";
            EXPECT_LE(share.by_operations, share.iterations) << variant.name;
            int mismatches = 0;
            for (int i = 0; i < n && mismatches < 5; ++i) {
                if (!same_end(ends[i], expected[i])) {
                    ++mismatches;
                    ADD_FAILURE() << std::hexfloat << variant.name << ", point " << i << " of " << n
                                  << ": c = (" << cx[i] << ", " << cy[i] << "), limit " << limit
                                  << "\n  lanes:         " << describe(ends[i])
                                  << "\n  by operations: " << describe(expected[i]);
                }
            }
        }
    }
}

TEST(SoftEscapeOrbits, TheFastPathAnswersAlmostEveryIterationOfAPlanePicture) {
    // The example view's points, a column at a time as the scan computes them.
    std::vector<double> cx(200);
    std::vector<double> cy(200);
    std::vector<SoftOrbitEnd> ends(200);
    SoftIterationShare total;
    for (int i = 0; i < 320; i += 8) {
        for (int j = 0; j < 200; ++j) {
            cx[j] = -2.0 + i * 0.0109375;
            cy[j] = -1.25 + j * 0.0125;
        }
        const SoftIterationShare share =
            soft_escape_orbits(cx.data(), cy.data(), 200, 255, ends.data());
        total.iterations += share.iterations;
        total.by_operations += share.by_operations;
    }
    EXPECT_LT(total.by_operations, total.iterations / 50)
        << total.by_operations << " of " << total.iterations << " by the operations";
}

// A trap ends the process, which a death test watches from outside; the
// WebAssembly build has no child processes, and its browser tests see the
// traps end the run instead.
#if GTEST_HAS_DEATH_TEST
TEST(SoftEscapeKernelDeathTest, AnOverflowOfMTrapsAsTheLoopByOperationsDoes) {
    // |c|^2 beyond the largest double at the first iteration, just past the
    // threshold and far past it.
    for (const Point c : {Point{1.3407807929942597e154, 0.0}, Point{-9.5e153, 9.5e153},
                          Point{0.0, -1e300}, Point{1e200, 1e-300}}) {
        EXPECT_EXIT(soft_escape_count(c.cx, c.cy, 255), testing::ExitedWithCode(132),
                    "M6104: MATH\r\n- floating-point error: overflow\r\n")
            << c.cx << ", " << c.cy;
        EXPECT_TRUE(std::isinf(orbit_by_operations<X87Software>(c.cx, c.cy, 255).m));
    }
}
#endif

TEST(SoftEscapeKernel, JustBelowTheOverflowOfMIsACount) {
    EXPECT_EQ(soft_escape_count(1.3407807929942596e154, 0.0, 255), 1);
    EXPECT_EQ(soft_escape_count(-9.4e153, 9.4e153, 255), 1);
}

} // namespace
