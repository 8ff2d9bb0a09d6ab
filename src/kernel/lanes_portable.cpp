// The fast path in vectors of two doubles, which every host has in some form
// (SSE2 on x86-64, NEON on AArch64, WebAssembly's SIMD in the web edition,
// pairs of scalars elsewhere), and the table of the variants built into the
// program. WebAssembly has no fused multiply-add that is sure to be one (its
// relaxed one may round twice), so its exact products split their factors
// (Dekker), as SSE2's do.
#include "kernel/lane_variants.h"
#include "kernel/lanes.h"

#include <cstdint>
#include <span>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace {

struct PortableLanes {
    using V = double __attribute__((vector_size(16)));
    using Mask = std::int64_t __attribute__((vector_size(16)));
    static constexpr int width = 2;
#if defined(__aarch64__)
    // With fused multiply-add, as AVX2's, which is slower with it.
    static constexpr bool shortcut_away_from_zero = false;
#else
    static constexpr bool shortcut_away_from_zero = true;
#endif

    static V product_error(V a, V b, V p) {
#if defined(__aarch64__)
        // Fused multiply-add is part of every AArch64 processor.
        return (V)vfmaq_f64((float64x2_t)-p, (float64x2_t)a, (float64x2_t)b);
#else
        return split_product_error<PortableLanes>(a, b, p);
#endif
    }

    static bool any(Mask mask) {
#if defined(__SSE2__)
        return _mm_movemask_pd((__m128d)mask) != 0;
#elif defined(__wasm_simd128__)
        return wasm_v128_any_true((v128_t)mask);
#else
        return (mask[0] | mask[1]) != 0;
#endif
    }
};

bool always_available() {
    return true;
}

// How many vectors of points each iteration interleaves, to hide the
// latency of the dependent operations of one orbit. In the browser's engine
// four take some 13 % less time than two for a view inside the set; the
// processors' own builds keep the two they were measured with.
#if defined(__wasm_simd128__)
constexpr int portable_groups = 4;
#else
constexpr int portable_groups = 2;
#endif

constexpr LaneVariant portable_variant = lane_variant<PortableLanes, portable_groups>(
#if defined(__aarch64__)
    "neon-fma",
#elif defined(__wasm_simd128__)
    "simd128-split",
#else
    "pairs-split",
#endif
    always_available);

} // namespace

#if MANDELVIEW_LANES_AVX2
// The availability checks run before any AVX instruction may, so they live
// here, in code built for the baseline instruction set.
bool processor_has_avx2() {
    return __builtin_cpu_supports("avx2");
}

bool processor_has_avx2_fma() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

extern const LaneVariant avx2_split_variant;
extern const LaneVariant avx2_fma_variant;
#endif

#if MANDELVIEW_LANES_AVX512
// The eight-wide lanes need the 512-bit registers (F), the mask registers'
// byte operations (DQ) and the comparisons into mask registers at every
// width (VL); __builtin_cpu_supports also asks whether the system saves the
// registers.
bool processor_has_avx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

extern const LaneVariant avx512_fma_variant;
#endif

std::span<const LaneVariant> lane_variants() {
    static const LaneVariant variants[] = {
        portable_variant,
#if MANDELVIEW_LANES_AVX2
        avx2_split_variant,
        avx2_fma_variant,
#endif
#if MANDELVIEW_LANES_AVX512
        avx512_fma_variant,
#endif
    };
    return variants;
}

const LaneVariant& chosen_lane_variant() {
    // The last one the processor runs: the table goes from the slowest to the fastest.
    static const LaneVariant* const chosen = [] {
        const LaneVariant* best = &lane_variants().front();
        for (const LaneVariant& variant : lane_variants()) {
            if (variant.available()) {
                best = &variant;
            }
        }
        return best;
    }();
    return *chosen;
}
