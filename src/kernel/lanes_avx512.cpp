// The fast path in vectors of eight doubles, for x86-64 processors with
// AVX-512 (F, DQ and VL): fused multiply-add for the exact products, as the
// four-wide lanes have it, and the guards of the lanes (which lanes passed a
// check, which are active) as the bits of a mask register, which the
// comparisons write and the selects and blends read, instead of vectors of
// all-ones and all-zeros lanes.
//
// Why its answers are the other variants'
// ---------------------------------------
// The iteration is the same template (exact_iteration.h), instantiated with
// these lanes: in each lane the same operations on the same doubles, in the
// same order, rounded to nearest with ties to even as every vector unit here
// rounds (the compiler contracts nothing: -ffp-contract=off), so each lane's
// values, its checks and its answers are those that exact_doubles.h's
// argument proves the x87's. What differs is where a guard lives:
//   - less and equal are the ordered, quiet comparisons (false with a NaN,
//     +0 equal to -0), as C++ compares doubles in the other variants;
//   - select(mask, a, b) takes a lane of a where the mask's bit is set and of
//     b elsewhere, as the other variants' bitwise select does with a lane of
//     all ones or all zeros;
//   - &, | and ~ work on the bits as the others' work on their lanes, and
//     mask[l] is set exactly where the others' lane l is all ones.
// product_error is a*b - p in one rounding (vfmsub), exactly the
// fused multiply-add of the four-wide lanes, fmadd(a, b, -p): negating p is
// exact. The tests hold every variant to the operations and to each other
// (tests/kernel).
//
// This file alone is built with -mavx512f -mavx512dq -mavx512vl; every
// function it instantiates takes the lane type below, which has internal
// linkage, so no code built for AVX-512 can stand in for the baseline code
// elsewhere in the program.
#include "kernel/lane_variants.h"
#include "kernel/lanes.h"

#include <cstdint>
#include <immintrin.h>

bool processor_has_avx512();

namespace {

// One bit per lane, as a mask register holds it.
struct LaneGuards {
    __mmask8 bits;

    friend LaneGuards operator&(LaneGuards a, LaneGuards b) {
        return {static_cast<__mmask8>(a.bits & b.bits)};
    }
    friend LaneGuards operator|(LaneGuards a, LaneGuards b) {
        return {static_cast<__mmask8>(a.bits | b.bits)};
    }
    friend LaneGuards operator~(LaneGuards a) { return {static_cast<__mmask8>(~a.bits)}; }
    LaneGuards& operator|=(LaneGuards other) {
        bits = static_cast<__mmask8>(bits | other.bits);
        return *this;
    }
    // Lane l as the other variants' masks hold it: all ones or 0.
    std::int64_t operator[](int l) const { return ((bits >> l) & 1) != 0 ? -1 : 0; }
};

struct Avx512Lanes {
    using V = double __attribute__((vector_size(64)));
    using Bits = std::int64_t __attribute__((vector_size(64)));
    using Mask = LaneGuards;
    static constexpr int width = 8;
    // With it, a view inside the set takes about three quarters of the time
    // it takes without (lane_variant_picture): the rules near zero are a
    // third of the iteration's instructions.
    static constexpr bool shortcut_away_from_zero = true;

    static V product_error(V a, V b, V p) {
        return (V)_mm512_fmsub_pd((__m512d)a, (__m512d)b, (__m512d)p);
    }
    static bool any(Mask mask) { return mask.bits != 0; }
    static Mask less(V a, V b) { return {_mm512_cmp_pd_mask((__m512d)a, (__m512d)b, _CMP_LT_OQ)}; }
    static Mask equal(V a, V b) { return {_mm512_cmp_pd_mask((__m512d)a, (__m512d)b, _CMP_EQ_OQ)}; }
    static V select(Mask mask, V a, V b) {
        return (V)_mm512_mask_blend_pd(mask.bits, (__m512d)b, (__m512d)a);
    }
    static void set_lane(Mask& mask, int l, bool on) {
        const auto bit = static_cast<__mmask8>(1u << l);
        mask.bits = static_cast<__mmask8>(on ? mask.bits | bit : mask.bits & ~bit);
    }
    static Mask all() { return {0xFF}; }
};

} // namespace

extern const LaneVariant avx512_fma_variant =
    lane_variant<Avx512Lanes, 2>("avx512-fma", processor_has_avx512);
