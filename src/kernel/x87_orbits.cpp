/*
 * Iterates a fixed number of points side by side and refills a slot as soon as its point ends,
 * until no point is live. Results are stored under the point's own index, because points can
 * finish in another order than they were loaded. coprocessor_orbits turns these ends into counts
 * and trap flags, the form in which coprocessor_ahead offers them.
 */
#include "kernel/x87_orbits.h"

#include "kernel/columns_ahead.h"
#include "kernel/escape_iteration.h"
#include "platform/arithmetic/policies.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using X = X87Hardware::Extended;

// A slot of the loop: the point it iterates (-1: none left to take), its
// values as the loop stores them, and its count.
template <int Slots>
struct X87Slots {
    double zr[Slots];
    double zi[Slots];
    double m[Slots];
    double c_re[Slots];
    double c_im[Slots];
    int k[Slots];
    int point[Slots];
};

// An idle slot iterates c = 0, whose z stays 0, with a count that never
// reaches the limit.
constexpr int idle_count = std::numeric_limits<int>::min() / 2;

template <int Slots>
void interleaved_orbits(const double* cx, const double* cy, int n, std::int16_t limit,
                        SoftOrbitEnd* ends) {
    X87Slots<Slots> s;
    int next_point = 0;
    int live = 0;
    const auto load = [&](int slot) {
        s.zr[slot] = 0.0;
        s.zi[slot] = 0.0;
        s.m[slot] = 0.0;
        if (next_point < n) {
            s.c_re[slot] = cx[next_point];
            s.c_im[slot] = cy[next_point];
            s.k[slot] = 0;
            s.point[slot] = next_point++;
            ++live;
        } else {
            s.c_re[slot] = 0.0;
            s.c_im[slot] = 0.0;
            s.k[slot] = idle_count;
            s.point[slot] = -1;
        }
    };
    for (int slot = 0; slot < Slots; ++slot) {
        load(slot);
    }
    // With n = 1 and four slots, live starts at 1 and three slots idle; with n = 0 the loop is not
    // entered.
    while (live > 0) {
        // One iteration of every slot, as the viewer's loop makes it.
        bool any_ended = false;
        for (int slot = 0; slot < Slots; ++slot) {
            // The imaginary part needs the old zr, which the next statement overwrites.
            const double t = s.zr[slot];
            s.zr[slot] =
                X87Hardware::round(next_real_part<X>(s.zr[slot], s.zi[slot], s.c_re[slot]));
            s.zi[slot] = X87Hardware::round(next_imaginary_part<X>(t, s.zi[slot], s.c_im[slot]));
            s.m[slot] = X87Hardware::round(squared_magnitude<X>(s.zr[slot], s.zi[slot]));
            s.k[slot] += 1;
            // Negating the less-than test also ends a point whose m is NaN, since comparisons with
            // NaN are false. The plain | joins both tests without a branch.
            any_ended |= !(s.m[slot] < escape_bound) | (s.k[slot] >= limit);
        }
        if (!any_ended) [[likely]] {
            continue;
        }
        for (int slot = 0; slot < Slots; ++slot) {
            if (s.point[slot] >= 0 && (!(s.m[slot] < escape_bound) || s.k[slot] >= limit)) {
                ends[s.point[slot]] = {static_cast<std::int16_t>(s.k[slot]), s.zr[slot], s.zi[slot],
                                       s.m[slot]};
                // Comes before load, which counts the successor in again, so live falls only once
                // no points are left to take.
                --live;
                load(slot);
            }
        }
    }
}

void coprocessor_orbits(const double* cx, const double* cy, int n, std::int16_t limit,
                        PointAhead* out) {
    // The buffer's size is fixed, so n must not exceed parts_points.
    SoftOrbitEnd ends[parts_points];
    x87_escape_orbits(cx, cy, n, limit, ends);
    for (int i = 0; i < n; ++i) {
        out[i] = {ends[i].k, !std::isfinite(ends[i].m)};
    }
}

} // namespace

void x87_escape_orbits(const double* cx, const double* cy, int n, std::int16_t limit,
                       SoftOrbitEnd* ends) {
    // Handled apart because the interleaved loop tests the limit only after an iteration: limit 0
    // would give a count of 1.
    if (limit < 1) {
        // The loop's test fails before the first iteration.
        for (int i = 0; i < n; ++i) {
            ends[i] = {0, 0.0, 0.0, 0.0};
        }
        return;
    }
    interleaved_orbits<x87_interleaved_points>(cx, cy, n, limit, ends);
}

const AheadArithmetic coprocessor_ahead = ahead_arithmetic_of<X87Hardware>(coprocessor_orbits);
