// The escape-time kernel: how many iterations of z <- z^2 + c the point c needs
// before |z|^2 reaches 4.
#pragma once

#include "kernel/column_ahead.h"
#include "kernel/escape_iteration.h"
#include "kernel/soft_orbits.h"
#include "platform/arithmetic/policies.h"

#include <cstdint>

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
    while (m < escape_bound && k < limit) {
        k = static_cast<std::int16_t>(k + 1);
        t = zr;
        zr = Fpu::round(next_real_part<X>(zr, zi, cx));
        zi = Fpu::round(next_imaginary_part<X>(t, zi, cy));
        m = Fpu::round(squared_magnitude<X>(zr, zi));
    }
    // An overflow in zr or zi makes m infinite, and the loop stops at the
    // iteration that caused it, so one check of m covers all three stores.
    Fpu::check_stored(m);
    return k;
}

// The software arithmetic runs the loop above in a routine of its own, in
// plain doubles where they provably give the x87's bits and in the extended
// format elsewhere; its counts and traps are those of the loop evaluated with
// X87Software.
template <>
inline std::int16_t escape_count<X87SoftwareKernel>(double cx, double cy, std::int16_t limit) {
    return soft_escape_count(cx, cy, limit);
}

// escape_count for the points of a scan, asked for one by one in the scan's
// order: columns from the left, each from the bottom up, y advanced by dy.
// The count and the trap of every point are those of escape_count<Fpu>, and
// every point ends with its check of m, in the scan's order.
template <typename Fpu>
class ScanEscapeCounts {
  public:
    ScanEscapeCounts(double /*dy*/, std::int16_t /*column_height*/, std::int16_t limit)
        : limit_(limit) {}

    std::int16_t escape_count(double cx, double cy) const {
        return ::escape_count<Fpu>(cx, cy, limit_);
    }

  private:
    std::int16_t limit_;
};

// The software arithmetic computes the points of a column together, ahead of
// the scan (ColumnAhead), and hands them out one by one. A point whose stores
// trap comes with an m that is not finite, and its check here reports the
// trap, on the scan's thread and in the scan's order, wherever the point was
// computed.
template <>
class ScanEscapeCounts<X87SoftwareKernel> {
  public:
    ScanEscapeCounts(double dy, std::int16_t column_height, std::int16_t limit)
        : ahead_(dy, column_height, limit) {}

    std::int16_t escape_count(double cx, double cy) {
        const SoftOrbitEnd end = ahead_.orbit(cx, cy);
        X87SoftwareKernel::check_stored(end.m);
        return end.k;
    }

  private:
    ColumnAhead ahead_;
};
