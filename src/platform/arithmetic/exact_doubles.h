// The kernel's expressions in plain double arithmetic, one point per lane of a
// vector, answered where the answer is provably the x87's and declined
// everywhere else (the caller then takes the operation-by-operation software).
//
// Written once for any Lanes type that gives:
//   Lanes::V, Lanes::Mask           vectors of doubles and of 64-bit lane masks
//                                   (GCC/Clang vector extensions, same width)
//   Lanes::product_error(a, b, p)   a*b - p for p = the double nearest a*b,
//                                   exactly while a*b - p is no subnormal
//                                   (fused multiply-add, or Dekker's splitting)
//   Lanes::any(mask)                whether any lane of mask is set
// Every function here is a template on Lanes, so that each translation unit
// that defines its own Lanes type (one per instruction set) has its own copy.
//
// Why an answer is the x87's
// --------------------------
// Let u = 2^-64. An x87 operation rounds its exact result x to a 64-bit
// significand, to nearest: it moves x by at most u|x|. The extended exponent
// range holds every product and sum of doubles of the sizes met here, so
// nothing under- or overflows before the store.
//
// zr' = ((zr*zr) - (zi*zi)) + cx. With a = zr^2, b = zi^2 and E = a - b + cx
// the exact value, the x87 holds, just before the store, an S with
//     |S - E| <= u(a + b) + u|a - b| + u|E| + 4u^2(a + b)            (1)
// (the two products, the difference, the sum: each rounding moves its value
// by u times that value, which differs from a, b, |a - b| or |E| by the
// roundings before it, hence the u^2 term).
// zi' = ((zr*zi)*2) + cy. With p = zr*zi and E = 2p + cy (the doubling is
// exact):
//     |S - E| <= u|2p| + u|E| + 2u^2|p|                                (2)
// A sum x + y of two doubles, as the scan makes them:
//     |S - E| <= u|E|                                                  (3)
// The store rounds S to the nearest double, ties to even. Let r be a double
// and g its half gap: half the distance from r to its nearer neighbour. If
// |E - r| + |S - E| < g, S lies strictly between the two midpoints around r
// and the store gives r, however the ties fall and whatever the double
// rounding (64 bits, then 53) does at them.
//
// The lanes hold E as an unevaluated sum of doubles: each product as the
// double nearest it plus its exact error, a - b and its sum with c by
// error-free additions (two_sum), the small parts added in floating point.
// r is the double nearest that sum and rest its remainder E - r, computed to
// within 2^-100 (a + b + |c|) in the lanes that pass the check below; a
// product that falls among the subnormals is off by a few 2^-1075 more (one
// rounding with fused multiply-add, at most six with splitting), and the
// square of a component below 2^-540, taken as 0 (which keeps subnormal
// arithmetic, slow on many processors, out of the squares), by 2^-1080.
// The check is
//     |rest| + K * (the magnitudes of (1), (2) or (3)) + A  <  g(r)
// with K = u (1 + 2^-20), whose 2^-20 covers the u^2 terms, the parts of E
// not held exactly, the difference between the computed magnitudes and the
// exact ones, and the rounding of the check's own arithmetic; and
// A = 2^-1068, which covers two subnormal products or negligible squares and
// the check's own roundings among the subnormals. g(r) is taken as half the gap below |r|,
// the smaller of the two at a power of two, and as 0 for subnormal and zero
// r, which therefore always decline (their sign of zero and their fixed last
// place are left to the operations). As the sum |rest| + bound is rounded
// upwards at most to g(r) when it is below it (rounding is monotonic and g(r)
// is a double), a passing check in floating point is a passing check in exact
// arithmetic.
//
// Three cases pass by a rule of their own:
// - Tiny z: with |zr| and |zi| below 2^-550 every product is below 2^-1100,
//   far below the half gap of any non-zero double, so E lies within 2^-1099
//   of cx (of cy), S within 2^-1099 + 2^-64|cx| of it, and zr' = cx, zi' = cy
//   whenever those are finite and not zero, subnormal or not. The views whose
//   coordinates are all subnormal iterate here.
// - A zero factor: with zr or zi = +-0 the product zr*zi is an exact zero,
//   so zi' = (zr*zi)*2 + cy is exactly cy, or a zero whose sign double
//   arithmetic gives exactly as the x87 does (the rules of IEEE 754 for the
//   sign of an exact zero are the x87's).
// - An exact sum of two doubles (its rest 0) is a double: no rounding moves
//   it, and double arithmetic gives it, signed zeros included.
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

#include <cmath>
#include <cstdint>

// The bound's factor and its absolute part, as the argument above sets them.
inline constexpr double x87_rounding_factor = 0x1.00001p-64; // 2^-64 (1 + 2^-20)
inline constexpr double subnormal_allowance = 0x1p-1068;
// Below this in zr and zi, every product is negligible (the tiny rule).
inline constexpr double tiny_z = 0x1p-550;
// A sum of the squares below this means m < 4.
inline constexpr double surely_below_four = 4.0 - 0x1p-44;

// A value held as hi + lo.
template <typename Lanes>
struct LaneExpansion {
    typename Lanes::V hi;
    typename Lanes::V lo;
};

template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::V lane_bits_and(typename Lanes::V v,
                                                              std::int64_t bits) {
    using Mask = typename Lanes::Mask;
    return (typename Lanes::V)((Mask)v & bits);
}

template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::V lane_abs(typename Lanes::V v) {
    return lane_bits_and<Lanes>(v, INT64_MAX);
}

// The lanes of a where mask is set, those of b elsewhere.
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::V
lane_select(typename Lanes::Mask mask, typename Lanes::V a, typename Lanes::V b) {
    using Mask = typename Lanes::Mask;
    return (typename Lanes::V)(((Mask)a & mask) | ((Mask)b & ~mask));
}

template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask lane_less(typename Lanes::V a,
                                                             typename Lanes::V b) {
    return (typename Lanes::Mask)(a < b);
}

template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask lane_equal(typename Lanes::V a,
                                                              typename Lanes::V b) {
    return (typename Lanes::Mask)(a == b);
}

// a * b exactly, as the double nearest it and the rest (exact unless the rest
// falls among the subnormals).
template <typename Lanes>
[[gnu::always_inline]] inline LaneExpansion<Lanes> exact_product(typename Lanes::V a,
                                                                 typename Lanes::V b) {
    const typename Lanes::V p = a * b;
    return {p, Lanes::product_error(a, b, p)};
}

// v^2 as exact_product has it, or 0 for |v| below 2^-540, whose square
// (below 2^-1080) the bound's A covers: subnormal arithmetic, slow on many
// processors, then stays out of the squares.
template <typename Lanes>
[[gnu::always_inline]] inline LaneExpansion<Lanes>
exact_square_unless_negligible(typename Lanes::V v) {
    using V = typename Lanes::V;
    const V factor =
        lane_select<Lanes>(lane_less<Lanes>(lane_abs<Lanes>(v), V{} + 0x1p-540), V{} + 0.0, v);
    return exact_product<Lanes>(factor, factor);
}

// a + b exactly, as the double nearest it and the rest (Knuth's two-sum,
// exact for any finite doubles, subnormals included).
template <typename Lanes>
[[gnu::always_inline]] inline LaneExpansion<Lanes> two_sum(typename Lanes::V a,
                                                           typename Lanes::V b) {
    const typename Lanes::V s = a + b;
    const typename Lanes::V b_part = s - a;
    return {s, (a - (s - b_part)) + (b - b_part)};
}

// g(r): half the gap between |r| and the double below it, 0 for subnormal and
// zero r. |r| (1 - 2^-53) stays in the binade of |r| unless |r| is a power of
// two, where it is the double below; its exponent times 2^-53 is half the
// last place there.
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::V half_gap_below(typename Lanes::V r) {
    const typename Lanes::V below = lane_abs<Lanes>(r) * (1.0 - 0x1p-53);
    return lane_bits_and<Lanes>(below, 0x7FF0000000000000) * 0x1p-53;
}

// The double nearest hi + tail for a small tail, and whether it is the store
// of an x87 value within bound of hi + tail (the check of the argument).
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask
round_if_clear(typename Lanes::V hi, typename Lanes::V tail, typename Lanes::V magnitudes,
               typename Lanes::V& rounded) {
    using V = typename Lanes::V;
    const V r = hi + tail;
    const V rest = (hi - r) + tail;
    const V bound = magnitudes * x87_rounding_factor + subnormal_allowance;
    rounded = r;
    return lane_less<Lanes>(lane_abs<Lanes>(rest) + bound, half_gap_below<Lanes>(r));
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

template <typename Lanes>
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
    const Mask tiny = lane_less<Lanes>(lane_abs<Lanes>(zr), V{} + tiny_z) &
                      lane_less<Lanes>(lane_abs<Lanes>(zi), V{} + tiny_z) &
                      ~lane_equal<Lanes>(cx, zero) & ~lane_equal<Lanes>(cy, zero) &
                      lane_less<Lanes>(lane_abs<Lanes>(cx), V{} + HUGE_VAL) &
                      lane_less<Lanes>(lane_abs<Lanes>(cy), V{} + HUGE_VAL);
    const V r = lane_select<Lanes>(tiny, zero, zr);
    const V i = lane_select<Lanes>(tiny, zero, zi);
    const V c_re = lane_select<Lanes>(tiny, V{} + 1.0, cx);
    const V c_im = lane_select<Lanes>(tiny, V{} + 1.0, cy);

    // A component below 2^-540 is squared as 0, which keeps its subnormal
    // square out of the arithmetic: the square, below 2^-1080, is covered by A.
    const LaneExpansion<Lanes> zr_squared = exact_square_unless_negligible<Lanes>(r);
    const LaneExpansion<Lanes> zi_squared = exact_square_unless_negligible<Lanes>(i);

    // zr' = (a - b) + cx, bound (1): a + b + |a - b| + |E|.
    const LaneExpansion<Lanes> difference = two_sum<Lanes>(zr_squared.hi, -zi_squared.hi);
    const LaneExpansion<Lanes> sum = two_sum<Lanes>(difference.hi, c_re);
    const V tail = (difference.lo + sum.lo) + (zr_squared.lo - zi_squared.lo);
    const V magnitudes_zr = (zr_squared.hi + zi_squared.hi) + lane_abs<Lanes>(difference.hi);
    V next_zr;
    const Mask zr_clear = round_if_clear<Lanes>(
        sum.hi, tail, magnitudes_zr + lane_abs<Lanes>(sum.hi + tail), next_zr);

    // zi' = 2p + cy, bound (2): |2p| + |E|.
    const LaneExpansion<Lanes> product = exact_product<Lanes>(r, i);
    const V twice_product = product.hi * 2.0;
    const LaneExpansion<Lanes> sum_i = two_sum<Lanes>(twice_product, c_im);
    const V tail_i = sum_i.lo + product.lo * 2.0;
    V next_zi;
    const Mask zi_clear = round_if_clear<Lanes>(
        sum_i.hi, tail_i, lane_abs<Lanes>(twice_product) + lane_abs<Lanes>(sum_i.hi + tail_i),
        next_zi);

    // A zero factor: zi' exactly, in double arithmetic.
    const Mask zero_factor = lane_equal<Lanes>(zr, zero) | lane_equal<Lanes>(zi, zero);
    next_zi = lane_select<Lanes>(zero_factor, (r * i) * 2.0 + c_im, next_zi);

    return {lane_select<Lanes>(tiny, cx, next_zr),
            lane_select<Lanes>(tiny, cy, next_zi),
            tiny | zr_clear,
            tiny | zi_clear | zero_factor,
            zr_squared,
            zi_squared};
}

// m = zr^2 + zi^2 stored to a double, from the squares of an iteration, valid
// in the lanes of the returned mask: bound (1) without the difference, as a
// sum of two products, with A for negligible squares.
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
    using Mask = typename Lanes::Mask;
    const V value = hi + tail;
    const V shift = (V)(((Mask)value & INT64_MIN) | (Mask)(V{} + 0x1p-422));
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
    const V twice_product = product.hi * 2.0;
    const LaneExpansion<Lanes> sum = two_sum<Lanes>(twice_product, cy * 0x1p600);
    const V tail = sum.lo + product.lo * 2.0;
    return round_scaled_if_clear<Lanes>(
        sum.hi, tail, lane_abs<Lanes>(twice_product) + lane_abs<Lanes>(sum.hi + tail), next_zi);
}

// iterate_lanes, and the second check for each part the first declines in
// any active lane: what the engine and the tests both run.
template <typename Lanes>
[[gnu::always_inline]] inline LaneIteration<Lanes>
iterate_lanes_with_subnormals(typename Lanes::V zr, typename Lanes::V zi, typename Lanes::V cx,
                              typename Lanes::V cy, typename Lanes::Mask active) {
    using V = typename Lanes::V;
    using Mask = typename Lanes::Mask;
    LaneIteration<Lanes> step = iterate_lanes<Lanes>(zr, zi, cx, cy);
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

// x + y stored to a double, valid in the lanes of the returned mask: the
// scan's sums, bound (3).
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask
add_lanes(typename Lanes::V x, typename Lanes::V y, typename Lanes::V& stored) {
    using V = typename Lanes::V;
    const LaneExpansion<Lanes> sum = two_sum<Lanes>(x, y);
    // An exact sum is its own store (its rest is a NaN where x or y is not finite).
    const typename Lanes::Mask exact = lane_equal<Lanes>(sum.lo, V{} + 0.0) &
                                       lane_less<Lanes>(lane_abs<Lanes>(sum.hi), V{} + HUGE_VAL);
    const typename Lanes::Mask clear =
        round_if_clear<Lanes>(sum.hi, sum.lo, lane_abs<Lanes>(sum.hi), stored);
    stored = lane_select<Lanes>(exact, sum.hi, stored);
    return clear | exact;
}

// a*b - p exactly for p the double nearest a*b, by Dekker's splitting: each
// operand as the sum of two halves of 26 bits, whose products are exact.
// Exact while nothing falls among the subnormals and |a|, |b| < 2^996.
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::V
split_product_error(typename Lanes::V a, typename Lanes::V b, typename Lanes::V p) {
    using V = typename Lanes::V;
    constexpr double splitter = 134217729.0; // 2^27 + 1
    const V a_big = a * splitter;
    const V a_hi = a_big - (a_big - a);
    const V a_lo = a - a_hi;
    const V b_big = b * splitter;
    const V b_hi = b_big - (b_big - b);
    const V b_lo = b - b_hi;
    return ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
}
