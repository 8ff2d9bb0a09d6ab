// Expressions of doubles in plain double arithmetic, one value per lane of a
// vector, answered where the answer is provably the x87's and declined
// everywhere else (the caller then takes the operation-by-operation
// software): the error-free products and sums that hold an expression
// exactly, and the check that decides whether the double nearest it is what
// the x87's store gives.
//
// Written once for any Lanes type that gives:
//   Lanes::V, Lanes::Mask           vectors of doubles and of 64-bit lane masks
//                                   (GCC/Clang vector extensions, same width)
//   Lanes::product_error(a, b, p)   a*b - p for p = the double nearest a*b,
//                                   exactly while a*b - p is no subnormal
//                                   (fused multiply-add, or Dekker's splitting)
//   Lanes::any(mask)                whether any lane of mask is set
// Where Lanes::Mask is not a vector of 64-bit lanes, each all ones or all
// zeros, but one bit per lane (the mask registers of AVX-512), Lanes also
// gives:
//   Lanes::Bits                     vectors of 64-bit integers, for the bits of V
//   Lanes::less(a, b), Lanes::equal(a, b), Lanes::select(mask, a, b)
//   Lanes::set_lane(mask, l, on), Lanes::all()
// and Mask itself &, |, ~ and mask[l] (0 or not). The guards are the same
// predicates either way, one per lane: only where they are held differs.
// Every function here is a template on Lanes, so that each translation unit
// that defines its own Lanes type (one per instruction set) has its own copy.
//
// Why an answer is the x87's
// --------------------------
// Let u = 2^-64. An x87 operation rounds its exact result x to a 64-bit
// significand, to nearest: it moves x by at most u|x|. The extended exponent
// range holds every product and sum of doubles of the sizes an expression
// here is given, so nothing under- or overflows before the store.
//
// Of an expression whose exact value is E, the x87 holds, just before the
// store, an S within a bound of E that follows from its operations: each
// rounding moves its value by u times that value, which differs from the
// exact one by the roundings before it. A sum x + y of two doubles, as the
// scan makes them, is one rounding:
//     |S - E| <= u|E|                                                  (1)
// The store rounds S to the nearest double, ties to even. Let r be a double
// and g its half gap: half the distance from r to its nearer neighbour. If
// |E - r| + |S - E| < g, S lies strictly between the two midpoints around r
// and the store gives r, however the ties fall and whatever the double
// rounding (64 bits, then 53) does at them.
//
// The lanes hold E as an unevaluated sum of doubles: each product as the
// double nearest it plus its exact error (exact_product), sums by error-free
// additions (two_sum), the small parts added in floating point. r is the
// double nearest that sum and rest its remainder E - r, computed to within
// 2^-100 times the magnitudes of the expression's terms in the lanes that
// pass the check below; a product that falls among the subnormals is off by
// a few 2^-1075 more (one rounding with fused multiply-add, at most six with
// splitting). The check is
//     |rest| + K * (the magnitudes of the expression's bound) + A  <  g(r)
// with K = u (1 + 2^-20), whose 2^-20 covers the terms of order u^2 of the
// bound, the parts of E not held exactly, the difference between the computed
// magnitudes and the exact ones, and the rounding of the check's own
// arithmetic; and A = 2^-1068, which covers two products among the subnormals
// (or two below 2^-1080 that an expression takes as 0) and the check's own
// roundings among the subnormals. g(r) is taken as half the gap below |r|,
// the smaller of the two at a power of two, and as 0 for subnormal and zero
// r, which therefore always decline (their sign of zero and their fixed last
// place are left to the operations). As the sum |rest| + bound is rounded
// upwards at most to g(r) when it is below it (rounding is monotonic and g(r)
// is a double), a passing check in floating point is a passing check in exact
// arithmetic.
//
// An exact sum of two doubles (its rest 0) is a double: no rounding moves it,
// and double arithmetic gives it, signed zeros included.
#pragma once

#include <cmath>
#include <cstdint>

// The bound's factor and its absolute part, as the argument above sets them.
inline constexpr double x87_rounding_factor = 0x1.00001p-64; // 2^-64 (1 + 2^-20)
inline constexpr double subnormal_allowance = 0x1p-1068;

// A value held as hi + lo.
template <typename Lanes>
struct LaneExpansion {
    typename Lanes::V hi;
    typename Lanes::V lo;
};

// Whether the lanes' guards are bits of a mask register.
template <typename Lanes>
concept GuardsInMaskRegisters = requires(typename Lanes::V v) {
    Lanes::less(v, v);
};

template <typename Lanes>
struct LaneBitsOf {
    using type = typename Lanes::Mask;
};
template <GuardsInMaskRegisters Lanes>
struct LaneBitsOf<Lanes> {
    using type = typename Lanes::Bits;
};
// The lanes' doubles as 64-bit integers.
template <typename Lanes>
using LaneBits = typename LaneBitsOf<Lanes>::type;

template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::V lane_bits_and(typename Lanes::V v,
                                                              std::int64_t bits) {
    return (typename Lanes::V)((LaneBits<Lanes>)v & bits);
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
    if constexpr (GuardsInMaskRegisters<Lanes>) {
        return Lanes::select(mask, a, b);
    } else {
        return (typename Lanes::V)(((Mask)a & mask) | ((Mask)b & ~mask));
    }
}

// a < b and a == b lane by lane, as C++ compares doubles (false with a NaN).
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask lane_less(typename Lanes::V a,
                                                             typename Lanes::V b) {
    if constexpr (GuardsInMaskRegisters<Lanes>) {
        return Lanes::less(a, b);
    } else {
        return (typename Lanes::Mask)(a < b);
    }
}

template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask lane_equal(typename Lanes::V a,
                                                              typename Lanes::V b) {
    if constexpr (GuardsInMaskRegisters<Lanes>) {
        return Lanes::equal(a, b);
    } else {
        return (typename Lanes::Mask)(a == b);
    }
}

// Lane l of mask set or cleared.
template <typename Lanes>
[[gnu::always_inline]] inline void set_lane(typename Lanes::Mask& mask, int l, bool on) {
    if constexpr (GuardsInMaskRegisters<Lanes>) {
        Lanes::set_lane(mask, l, on);
    } else {
        mask[l] = on ? -1 : 0;
    }
}

// Every lane set.
template <typename Lanes>
[[gnu::always_inline]] inline typename Lanes::Mask all_lanes() {
    if constexpr (GuardsInMaskRegisters<Lanes>) {
        return Lanes::all();
    } else {
        return typename Lanes::Mask{} - 1;
    }
}

// a * b exactly, as the double nearest it and the rest (exact unless the rest
// falls among the subnormals).
template <typename Lanes>
[[gnu::always_inline]] inline LaneExpansion<Lanes> exact_product(typename Lanes::V a,
                                                                 typename Lanes::V b) {
    const typename Lanes::V p = a * b;
    return {p, Lanes::product_error(a, b, p)};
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

// x + y stored to a double, valid in the lanes of the returned mask: the
// scan's sums, bound (1).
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
