// The escape-time kernel: how many iterations of z <- z^2 + c the point c needs
// before |z|^2 reaches 4.
#pragma once

#include "platform/arithmetic/fpu.h"

#include <cstdint>

inline constexpr double escape_threshold = 4.0; // on |z|^2, not |z|
inline constexpr double doubling_factor = 2.0;

// Returns k from 1 to limit: k < limit means c escaped during iteration k,
// k == limit that it did not escape in time. Each expression is evaluated in
// the extended format and rounded to a double once, when it is stored, so zr,
// zi and m are doubles between iterations.
template <typename Fpu>
std::int16_t escape_count(double cx, double cy, std::int16_t limit) {
    using X = typename Fpu::Extended;
    double zr = 0.0;
    double zi = 0.0;
    double m = 0.0;
    double t = 0.0;
    std::int16_t k = 0;
    while (m < escape_threshold && k < limit) {
        k = static_cast<std::int16_t>(k + 1);
        t = zr;
        zr = Fpu::round(X(zr) * X(zr) - X(zi) * X(zi) + X(cx));
        zi = Fpu::round(X(t) * X(zi) * X(doubling_factor) + X(cy));
        m = Fpu::round(X(zr) * X(zr) + X(zi) * X(zi));
    }
    // An overflow in zr or zi makes m infinite, and the loop stops at the
    // iteration that caused it, so one check of m covers all three stores.
    Fpu::check_stored(m);
    return k;
}

// The software arithmetic runs the loop above in one routine of its own,
// which keeps the iteration's values unpacked between the steps; its counts
// and traps are those of the loop evaluated with X87Software.
template <>
inline std::int16_t escape_count<X87SoftwareKernel>(double cx, double cy, std::int16_t limit) {
    return soft_escape_count(cx, cy, limit);
}
