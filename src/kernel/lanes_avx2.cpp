// The fast path in vectors of four doubles, for x86-64 processors with AVX2:
// with fused multiply-add for the exact products where the processor has it,
// and with Dekker's splitting where it has not. This file alone is built with
// -mavx2 -mfma; every function it instantiates takes one of the lane types
// below, which have internal linkage, so no code built for AVX2 can stand in
// for the baseline code elsewhere in the program.
#include "kernel/lane_variants.h"
#include "kernel/lanes.h"

#include <cstdint>
#include <immintrin.h>

bool processor_has_avx2();
bool processor_has_avx2_fma();

namespace {

struct Avx2FmaLanes {
    using V = double __attribute__((vector_size(32)));
    using Mask = std::int64_t __attribute__((vector_size(32)));
    static constexpr int width = 4;
    static constexpr bool shortcut_away_from_zero = false;

    static V product_error(V a, V b, V p) { return _mm256_fmadd_pd(a, b, -p); }
    static bool any(Mask mask) { return _mm256_movemask_pd((__m256d)mask) != 0; }
};

struct Avx2SplitLanes {
    using V = double __attribute__((vector_size(32)));
    using Mask = std::int64_t __attribute__((vector_size(32)));
    static constexpr int width = 4;
    // Measured slower with it on the views near zero (the subnormal one).
    static constexpr bool shortcut_away_from_zero = false;

    static V product_error(V a, V b, V p) { return split_product_error<Avx2SplitLanes>(a, b, p); }
    static bool any(Mask mask) { return _mm256_movemask_pd((__m256d)mask) != 0; }
};

} // namespace

extern const LaneVariant avx2_split_variant =
    lane_variant<Avx2SplitLanes, 2>("avx2-split", processor_has_avx2);
extern const LaneVariant avx2_fma_variant =
    lane_variant<Avx2FmaLanes, 2>("avx2-fma", processor_has_avx2_fma);
