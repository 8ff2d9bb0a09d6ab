// The kernel's iteration in plain double arithmetic, one point per lane of a
// vector: zr', zi' and m as escape_iteration.h writes them, answered where
// exact_doubles.h's check proves the answer the x87's and declined everywhere
// else (the lanes then take the operations of the extended format). Like
// exact_doubles.h, everything here is a template on the Lanes type of the
// translation unit that instantiates it, which also says whether it takes
// the shortcut away from zero (Lanes::shortcut_away_from_zero).
//
// Why an answer is the x87's
// --------------------------
// With u, E, S, r, g(r), K and A as exact_doubles.h has them:
//
// zr' = ((zr*zr) - (zi*zi)) + cx. With a = zr^2, b = zi^2 and E = a - b + cx
// the exact value, the x87 holds, just before the store, an S with
//     |S - E| <= u(a + b) + u|a - b| + u|E| + 4u^2(a + b)            (2)
// (the two products, the difference, the sum: each rounding moves its value
// by u times that value, which differs from a, b, |a - b| or |E| by the
// roundings before it, hence the u^2 term).
// zi' = ((zr*zi)*2) + cy. With p = zr*zi and E = 2p + cy (the doubling is
// exact):
//     |S - E| <= u|2p| + u|E| + 2u^2|p|                                (3)
// m = (zr*zr) + (zi*zi), with E = a + b: bound (2) without the difference,
//     |S - E| <= u(a + b) + u|E| + 2u^2(a + b)                          (4)
// The lanes hold E, r and rest as exact_doubles.h does, to within
// 2^-100 (a + b + |c|) where they pass, and take exact_doubles.h's check with
// the magnitudes of (2), (3) or (4), whose u^2 terms K's 2^-20 covers. A
// component below 2^-540 is squared as 0, which keeps subnormal arithmetic,
// slow on many processors, out of the squares: the square, below 2^-1080, is
// one of the two that A covers.
//
// Two cases pass by a rule of their own:
// - Tiny z: with |zr| and |zi| below 2^-550 every product is below 2^-1100,
//   far below the half gap of any non-zero double, so E lies within 2^-1099
//   of cx (of cy), S within 2^-1099 + 2^-64|cx| of it, and zr' = cx, zi' = cy
//   whenever those are finite and not zero, subnormal or not. The views whose
//   coordinates are all subnormal iterate here.
// - A zero factor: with zr or zi = +-0 the product zr*zi is an exact zero,
//   so zi' = (zr*zi)*2 + cy is exactly cy, or a zero whose sign double
//   arithmetic gives exactly as the x87 does (the rules of IEEE 754 for the
//   sign of an exact zero are the x87's).
//
// Small results, whose products fall among the subnormals (where A outgrows
// their half gap) or which are subnormal themselves, with a last place fixed
// at 2^-1074, take a second check in the lanes the first declines: z times
// 2^300 and c times 2^600 give E times 2^600 exactly (scaling by a power of
// two is exact where nothing leaves the range, and the x87's roundings to 64
// bits scale with it), with products far from the subnormals and the same
// bounds; for |E| below 2^-1022 against the fixed half gap 2^-475 (2^-1075
// scaled) around the multiple of 2^-474 nearest E (2^-1074 scaled), above it
// as in the first check. Lanes whose scaled values overflow fail it (their
// rest is not finite); a zero result declines here too.
//
// The escape test needs m = zr^2 + zi^2 only against 4: the double m stored
// is below 4 exactly when the x87's S is below 4 - 2^-52 (the midpoint under
// 4, whose tie goes to 4). The sum of the two squares' leading doubles is
// within 2^-49 of the exact m near 4, and S within 2^-61, so a sum below
// 4 - 2^-44 means m < 4; any other lane gets its exact m from the operations.
#pragma once

#include "kernel/escape_iteration.h"
#include "platform/arithmetic/exact_doubles.h"

#include <cmath>
#include <cstdint>

// Below this in zr and zi, every product is negligible (the tiny rule).
inline constexpr double tiny_z = 0x1p-550;
// Below this, a component is squared as 0.
inline constexpr double negligible_component = 0x1p-540;
// A sum of the squares below this means m < escape_bound.
inline constexpr double surely_below_four = escape_bound - 0x1p-44;

// v^2 as exact_product has it, or 0 for |v| below 2^-540, whose square
// (below 2^-1080) the check's A covers: subnormal arithmetic, slow on many
// processors, then stays out of the squares.
template <typename Lanes>
[[gnu::always_inline]] inline LaneExpansion<Lanes>
exact_square_unless_negligible(typename Lanes::V v) {
    using V = typename Lanes::V;
    const V factor = lane_select<Lanes>(
        lane_less<Lanes>(lane_abs<Lanes>(v), V{} + negligible_component), V{} + 0.0, v);
    return exact_product<Lanes>(factor, factor);
}

// One iteration of the kernel in every lane: zr' and zi', valid in the lanes
// of their masks, and the squares of the zr and zi it starts from (of the
// tiny rule's zeros in its lanes), for their escape test and their m.
template <typename Lanes>
struct LaneIteration {
    typename Lanes::V zr;
    typename Lanes::V zi;
    typename Lanes::Mask zr_answered;
    typename Lanes::Mask zi_answered;
    LaneExpansion<Lanes> zr_squared;
    LaneExpansion<Lanes> zi_squared;
};

// The rules for z near zero (the tiny rule, the squares taken as 0, a zero
// factor) apply only where a component of z is below negligible_component:
// the tiny rule needs both below tiny_z, a negligible square one below
// negligible_component, a zero factor a zero. Where none is, in any lane
// (a NaN is not below), their selects pick in every lane what the lanes
// compute without them: r, i, c_re and c_im are zr, zi, cx and cy, the
// squares are those of zr and zi, zi' and the masks the first check's.
// NearZero false leaves those selects out: the same operations on the same
// values, hence the same answers and the same declines, for vectors with no
// component near zero. (What a declined lane holds is not used, the
// operations compute it: a NaN there may come with either sign, as the
// compiler orders each copy's operands.)
template <typename Lanes, bool NearZero = true>
[[gnu::always_inline]] inline LaneIteration<Lanes>
iterate_lanes(typename Lanes::V zr, typename Lanes::V zi, typename Lanes::V cx,
              typename Lanes::V cy) {
    using V = typename Lanes::V;
    using Mask = typename Lanes::Mask;
    const V zero = V{} + 0.0;

    // The tiny rule: zr' = cx and zi' = cy when z is negligible and c is
    // finite and has no zero part. Those lanes compute the rest with 0 for z
    // and 1 for c instead, which keeps subnormals out of the arithmetic;
    // their squares' sum, 0, is as far below 4 as the true one.
    Mask tiny{};
    V r = zr;
    V i = zi;
    V c_re = cx;
    V c_im = cy;
    if constexpr (NearZero) {
        tiny = lane_less<Lanes>(lane_abs<Lanes>(zr), V{} + tiny_z) &
               lane_less<Lanes>(lane_abs<Lanes>(zi), V{} + tiny_z) & ~lane_equal<Lanes>(cx, zero) &
               ~lane_equal<Lanes>(cy, zero) &
               lane_less<Lanes>(lane_abs<Lanes>(cx), V{} + HUGE_VAL) &
               lane_less<Lanes>(lane_abs<Lanes>(cy), V{} + HUGE_VAL);
        r = lane_select<Lanes>(tiny, zero, zr);
        i = lane_select<Lanes>(tiny, zero, zi);
        c_re = lane_select<Lanes>(tiny, V{} + 1.0, cx);
        c_im = lane_select<Lanes>(tiny, V{} + 1.0, cy);
    }

    // A component below 2^-540 is squared as 0, which keeps its subnormal
    // square out of the arithmetic: the square, below 2^-1080, is covered by A.
    const LaneExpansion<Lanes> zr_squared =
        NearZero ? exact_square_unless_negligible<Lanes>(r) : exact_product<Lanes>(r, r);
    const LaneExpansion<Lanes> zi_squared =
        NearZero ? exact_square_unless_negligible<Lanes>(i) : exact_product<Lanes>(i, i);

    // zr' = (a - b) + cx, bound (2): a + b + |a - b| + |E|.
    const LaneExpansion<Lanes> difference = two_sum<Lanes>(zr_squared.hi, -zi_squared.hi);
    const LaneExpansion<Lanes> sum = two_sum<Lanes>(difference.hi, c_re);
    const V tail = (difference.lo + sum.lo) + (zr_squared.lo - zi_squared.lo);
    const V magnitudes_zr = (zr_squared.hi + zi_squared.hi) + lane_abs<Lanes>(difference.hi);
    V next_zr;
    const Mask zr_clear = round_if_clear<Lanes>(
        sum.hi, tail, magnitudes_zr + lane_abs<Lanes>(sum.hi + tail), next_zr);

    // zi' = 2p + cy, bound (3): |2p| + |E|.
    const LaneExpansion<Lanes> product = exact_product<Lanes>(r, i);
    const V twice_product = product.hi * doubling_factor;
    const LaneExpansion<Lanes> sum_i = two_sum<Lanes>(twice_product, c_im);
    const V tail_i = sum_i.lo + product.lo * doubling_factor;
    V next_zi;
    const Mask zi_clear = round_if_clear<Lanes>(
        sum_i.hi, tail_i, lane_abs<Lanes>(twice_product) + lane_abs<Lanes>(sum_i.hi + tail_i),
        next_zi);
    if constexpr (!NearZero) {
        return {next_zr, next_zi, zr_clear, zi_clear, zr_squared, zi_squared};
    }

    // A zero factor: zi' exactly, in double arithmetic.
    const Mask zero_factor = lane_equal<Lanes>(zr, zero) | lane_equal<Lanes>(zi, zero);
    next_zi = lane_select<Lanes>(zero_factor, (r * i) * doubling_factor + c_im, next_zi);

    return {lane_select<Lanes>(tiny, cx, next_zr),
            lane_select<Lanes>(tiny, cy, next_zi),
            tiny | zr_clear,
            tiny | zi_clear | zero_factor,
            zr_squared,
            zi_squared};
}

// Whether a component of z is below negligible_component in any lane of
// active: whether iterate_lanes needs its rules for z near zero there.
template <typename Lanes>
[[gnu::always_inline]] inline bool any_near_zero(typename Lanes::V zr, typename Lanes::V zi,
                                                 typename Lanes::Mask active) {
    using V = typename Lanes::V;
    return Lanes::any((lane_less<Lanes>(lane_abs<Lanes>(zr), V{} + negligible_component) |
                       lane_less<Lanes>(lane_abs<Lanes>(zi), V{} + negligible_component)) &
                      active);
}

// m = zr^2 + zi^2 stored to a double, from the squares of an iteration, valid
// in the lanes of the returned mask: bound (4), with A for negligible squares.
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask m_lanes(const LaneIteration<Lanes>& step,
                                                           typename Lanes::V& m) {
    using V = typename Lanes::V;
    const LaneExpansion<Lanes> sum = two_sum<Lanes>(step.zr_squared.hi, step.zi_squared.hi);
    const V tail = sum.lo + (step.zr_squared.lo + step.zi_squared.lo);
    const V magnitudes = (step.zr_squared.hi + step.zi_squared.hi) + lane_abs<Lanes>(sum.hi + tail);
    return round_if_clear<Lanes>(sum.hi, tail, magnitudes, m);
}

// Whether m of the values an iteration starts from is surely below 4.
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask
surely_below_four_lanes(const LaneIteration<Lanes>& step) {
    return lane_less<Lanes>(step.zr_squared.hi + step.zi_squared.hi,
                            typename Lanes::V{} + surely_below_four);
}

// The double nearest hi + tail on the fixed grid of the subnormals, in the
// scaled values of the second check (grid 2^-474, for |hi + tail| below
// 2^-422), and whether it is the store of an x87 value within bound of it.
// Adding 2^-422 with the value's sign and taking it away again rounds the
// value to the grid, to nearest with ties to even: the sum lies in a binade
// whose last place is 2^-474. A zero result declines (its sign is left to
// the operations).
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask
round_on_subnormal_grid_if_clear(typename Lanes::V hi, typename Lanes::V tail,
                                 typename Lanes::V magnitudes, typename Lanes::V& rounded) {
    using V = typename Lanes::V;
    using Bits = LaneBits<Lanes>;
    const V value = hi + tail;
    const V shift = (V)(((Bits)value & INT64_MIN) | (Bits)(V{} + 0x1p-422));
    const V r = (value + shift) - shift;
    const V rest = (hi - r) + tail;
    const V bound = magnitudes * x87_rounding_factor + subnormal_allowance;
    rounded = r * 0x1p-600;
    return lane_less<Lanes>(lane_abs<Lanes>(value), V{} + 0x1p-422) &
           ~lane_equal<Lanes>(r, V{} + 0.0) &
           lane_less<Lanes>(lane_abs<Lanes>(rest) + bound, V{} + 0x1p-475);
}

// The second check's rounding: on the subnormal grid below 2^-422 (2^-1022
// scaled), and above it to 53 bits as in the first check, the scaling
// being exact for normal results.
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask
round_scaled_if_clear(typename Lanes::V hi, typename Lanes::V tail, typename Lanes::V magnitudes,
                      typename Lanes::V& rounded) {
    using V = typename Lanes::V;
    V on_grid;
    const typename Lanes::Mask grid_clear =
        round_on_subnormal_grid_if_clear<Lanes>(hi, tail, magnitudes, on_grid);
    V to_53_bits;
    const typename Lanes::Mask normal_clear =
        round_if_clear<Lanes>(hi, tail, magnitudes, to_53_bits) &
        ~lane_less<Lanes>(lane_abs<Lanes>(hi + tail), V{} + 0x1p-422);
    rounded = lane_select<Lanes>(grid_clear, on_grid, to_53_bits * 0x1p-600);
    return grid_clear | normal_clear;
}

// The second check for zr', scaled, valid in the lanes of the returned mask.
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask
real_part_below_normal(typename Lanes::V zr, typename Lanes::V zi, typename Lanes::V cx,
                       typename Lanes::V& next_zr) {
    using V = typename Lanes::V;
    const LaneExpansion<Lanes> zr_squared = exact_square_unless_negligible<Lanes>(zr * 0x1p300);
    const LaneExpansion<Lanes> zi_squared = exact_square_unless_negligible<Lanes>(zi * 0x1p300);
    const LaneExpansion<Lanes> difference = two_sum<Lanes>(zr_squared.hi, -zi_squared.hi);
    const LaneExpansion<Lanes> sum = two_sum<Lanes>(difference.hi, cx * 0x1p600);
    const V tail = (difference.lo + sum.lo) + (zr_squared.lo - zi_squared.lo);
    const V magnitudes = (zr_squared.hi + zi_squared.hi) + lane_abs<Lanes>(difference.hi) +
                         lane_abs<Lanes>(sum.hi + tail);
    return round_scaled_if_clear<Lanes>(sum.hi, tail, magnitudes, next_zr);
}

// The second check for zi', scaled, valid in the lanes of the returned mask.
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask
imaginary_part_below_normal(typename Lanes::V zr, typename Lanes::V zi, typename Lanes::V cy,
                            typename Lanes::V& next_zi) {
    using V = typename Lanes::V;
    const LaneExpansion<Lanes> product = exact_product<Lanes>(zr * 0x1p300, zi * 0x1p300);
    const V twice_product = product.hi * doubling_factor;
    const LaneExpansion<Lanes> sum = two_sum<Lanes>(twice_product, cy * 0x1p600);
    const V tail = sum.lo + product.lo * doubling_factor;
    return round_scaled_if_clear<Lanes>(
        sum.hi, tail, lane_abs<Lanes>(twice_product) + lane_abs<Lanes>(sum.hi + tail), next_zi);
}

// iterate_lanes, and the second check for each part the first declines in
// any active lane: what the engine and the tests both run.
// Where Lanes::shortcut_away_from_zero, vectors with no component of z near
// zero in an active lane take iterate_lanes without its rules for it: the
// same answers in those lanes (the argument at iterate_lanes). That pays where
// the exact products split their factors, as the squares and the product then
// share the splits of zr and zi; with fused multiply-add the selects cost
// little and the second copy of the iteration more (measured in the
// lane_variant_picture benchmarks). Shortcut false takes every rule in every
// vector, for the tests that hold the two to each other.
template <typename Lanes, bool Shortcut = true>
[[gnu::always_inline]] inline LaneIteration<Lanes>
iterate_lanes_with_subnormals(typename Lanes::V zr, typename Lanes::V zi, typename Lanes::V cx,
                              typename Lanes::V cy, typename Lanes::Mask active) {
    using V = typename Lanes::V;
    using Mask = typename Lanes::Mask;
    LaneIteration<Lanes> step = [&] {
        if constexpr (Shortcut && Lanes::shortcut_away_from_zero) {
            if (!any_near_zero<Lanes>(zr, zi, active)) {
                return iterate_lanes<Lanes, false>(zr, zi, cx, cy);
            }
        }
        return iterate_lanes<Lanes, true>(zr, zi, cx, cy);
    }();
    if (Lanes::any(~step.zr_answered & active)) [[unlikely]] {
        V small{};
        const Mask take = ~step.zr_answered & real_part_below_normal<Lanes>(zr, zi, cx, small);
        step.zr = lane_select<Lanes>(take, small, step.zr);
        step.zr_answered |= take;
    }
    if (Lanes::any(~step.zi_answered & active)) [[unlikely]] {
        V small{};
        const Mask take = ~step.zi_answered & imaginary_part_below_normal<Lanes>(zr, zi, cy, small);
        step.zi = lane_select<Lanes>(take, small, step.zi);
        step.zi_answered |= take;
    }
    return step;
}
