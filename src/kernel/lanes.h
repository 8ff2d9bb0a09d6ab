// The escape-time loop for many points at once, one point per lane of a
// vector and several vectors interleaved: the iterations go through the
// exact-doubles fast path (exact_iteration.h), and each lane whose iteration
// the fast path declines, whose m may have reached the escape bound or whose
// count reached the limit is taken aside: its exact m from the fast path where
// that answers it, else from the operations (general_iteration.h), and its
// iteration from the operations where the fast path declined it.
// A lane whose point has ended takes the next point, so the lanes stay busy
// however long the orbits are.
//
// Like exact_iteration.h, everything here is a template on the Lanes type of
// the translation unit that instantiates it.
#pragma once

#include "kernel/escape_iteration.h"
#include "kernel/exact_iteration.h"
#include "kernel/general_iteration.h"
#include "kernel/lane_variants.h"
#include "kernel/soft_orbits.h"

#include <cstdint>

// The fast path's domain: finite c of moderate size. While m < 4, |zr| and
// |zi| stay below 2.0001, so every value of an iteration, the next m
// included, stays far inside the double range; larger c (which escape at
// once, or overflow) go through the operations from the start.
inline constexpr double largest_lane_c = 0x1p500;

template <typename Lanes>
bool fits_lanes(double cx, double cy) {
    const auto moderate = [](double v) { return v >= -largest_lane_c && v <= largest_lane_c; };
    return moderate(cx) && moderate(cy);
}

template <typename Lanes, int Groups>
SoftIterationShare escape_orbits_in_lanes(const double* cx, const double* cy, int n,
                                          std::int16_t limit, SoftOrbitEnd* ends) {
    using V = typename Lanes::V;
    using Mask = typename Lanes::Mask;
    constexpr int width = Lanes::width;

    SoftIterationShare share;
    V zr[Groups];
    V zi[Groups];
    V c_re[Groups];
    V c_im[Groups];
    V k[Groups]; // iterations done, as doubles (exact)
    Mask active[Groups]{};
    int point[Groups][width];

    int next_point = 0;
    int live = 0;
    // Puts the next point that fits the lanes into lane (g, l), or leaves the
    // lane idle with values that cost nothing. Points that do not fit are
    // computed on the way by the operations.
    const auto load = [&](int g, int l) {
        while (next_point < n && !fits_lanes<Lanes>(cx[next_point], cy[next_point])) {
            ends[next_point] = soft_general_orbit(cx[next_point], cy[next_point], limit, share);
            ++next_point;
        }
        zr[g][l] = 0.0;
        zi[g][l] = 0.0;
        k[g][l] = 0.0;
        if (next_point < n) {
            c_re[g][l] = cx[next_point];
            c_im[g][l] = cy[next_point];
            point[g][l] = next_point++;
            set_lane<Lanes>(active[g], l, true);
            ++live;
        } else {
            c_re[g][l] = 0.0;
            c_im[g][l] = 0.0;
            point[g][l] = -1;
            set_lane<Lanes>(active[g], l, false);
        }
    };
    for (int g = 0; g < Groups; ++g) {
        for (int l = 0; l < width; ++l) {
            load(g, l);
        }
    }

    const V limit_lanes = V{} + static_cast<double>(limit);
    while (live > 0) {
        for (int g = 0; g < Groups; ++g) {
            const LaneIteration<Lanes> step =
                iterate_lanes_with_subnormals<Lanes>(zr[g], zi[g], c_re[g], c_im[g], active[g]);
            const Mask answered = step.zr_answered & step.zi_answered;
            const Mask going =
                surely_below_four_lanes<Lanes>(step) & lane_less<Lanes>(k[g], limit_lanes);
            const Mask attention = ~(going & answered) & active[g];
            if (!Lanes::any(attention)) [[likely]] {
                zr[g] = step.zr;
                zi[g] = step.zi;
                k[g] += 1.0;
                continue;
            }
            const V old_zr = zr[g];
            const V old_zi = zi[g];
            V exact_m{};
            const Mask m_answered = m_lanes<Lanes>(step, exact_m);
            zr[g] = lane_select<Lanes>(attention, old_zr, step.zr);
            zi[g] = lane_select<Lanes>(attention, old_zi, step.zi);
            for (int l = 0; l < width; ++l) {
                if (attention[l] == 0) {
                    continue;
                }
                const auto count = static_cast<std::int16_t>(k[g][l]);
                if (going[l] == 0) {
                    // m may have reached 4, or the count the limit: the
                    // exact m decides, and ends the point unless it is below 4.
                    const double m =
                        m_answered[l] != 0 ? exact_m[l] : soft_general_m(old_zr[l], old_zi[l]);
                    if (!(m < escape_bound) || count >= limit) {
                        ends[point[g][l]] = {count, old_zr[l], old_zi[l], m};
                        share.iterations += count;
                        --live;
                        load(g, l);
                        k[g][l] = -1.0; // the step below makes it 0
                        continue;
                    }
                }
                if (answered[l] == 0) {
                    const SoftZ z =
                        soft_general_iteration(old_zr[l], old_zi[l], c_re[g][l], c_im[g][l]);
                    zr[g][l] = z.zr;
                    zi[g][l] = z.zi;
                    ++share.by_operations;
                } else {
                    zr[g][l] = step.zr[l];
                    zi[g][l] = step.zi[l];
                }
            }
            k[g] += 1.0;
        }
    }
    return share;
}

// The iterations of exact_iteration.h for n lists of values, lane by lane: how
// the tests reach the fast path of one instruction set directly (with the
// shortcut away from zero as the engine takes it, or every rule everywhere).
template <typename Lanes, bool Shortcut = true>
void iterate_in_lanes(const double* zr, const double* zi, const double* cx, const double* cy, int n,
                      LaneIterationResult* out) {
    using V = typename Lanes::V;
    constexpr int width = Lanes::width;
    for (int first = 0; first < n; first += width) {
        V lanes[4] = {};
        for (int l = 0; l < width && first + l < n; ++l) {
            lanes[0][l] = zr[first + l];
            lanes[1][l] = zi[first + l];
            lanes[2][l] = cx[first + l];
            lanes[3][l] = cy[first + l];
        }
        const LaneIteration<Lanes> step = iterate_lanes_with_subnormals<Lanes, Shortcut>(
            lanes[0], lanes[1], lanes[2], lanes[3], all_lanes<Lanes>());
        const typename Lanes::Mask below_four = surely_below_four_lanes<Lanes>(step);
        V m{};
        const typename Lanes::Mask m_answered = m_lanes<Lanes>(step, m);
        for (int l = 0; l < width && first + l < n; ++l) {
            out[first + l] = {
                step.zr[l],         step.zi[l], (step.zr_answered[l] & step.zi_answered[l]) != 0,
                below_four[l] != 0, m[l],       m_answered[l] != 0};
        }
    }
}

template <typename Lanes>
void add_in_lanes(const double* x, const double* y, int n, LaneSumResult* out) {
    using V = typename Lanes::V;
    constexpr int width = Lanes::width;
    for (int first = 0; first < n; first += width) {
        V a = {};
        V b = {};
        for (int l = 0; l < width && first + l < n; ++l) {
            a[l] = x[first + l];
            b[l] = y[first + l];
        }
        V stored = {};
        const typename Lanes::Mask answered = add_lanes<Lanes>(a, b, stored);
        for (int l = 0; l < width && first + l < n; ++l) {
            out[first + l] = {stored[l], answered[l] != 0};
        }
    }
}

// The entry points of one instruction set, for the table of lane_variants.h.
template <typename Lanes, int Groups>
constexpr LaneVariant lane_variant(const char* name, bool (*available)()) {
    return {name,
            Lanes::width * Groups,
            available,
            escape_orbits_in_lanes<Lanes, Groups>,
            iterate_in_lanes<Lanes>,
            iterate_in_lanes<Lanes, false>,
            add_in_lanes<Lanes>};
}
