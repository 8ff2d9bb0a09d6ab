// The escape-time kernel: how many iterations of z <- z^2 + c the point c needs
// before |z|^2 reaches 4.
#pragma once

#include "kernel/columns_ahead.h"
#include "kernel/escape_iteration.h"
#include "kernel/soft_orbits.h"
#include "platform/arithmetic/policies.h"
#include "platform/process/interruption_point.h"

#include <cstdint>
#include <optional>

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
// order: columns from the left, each from the bottom up. The count and the
// trap of every point are those of escape_count<Fpu>, and every point passes
// the drawing's interruption point, in the scan's order.
template <typename Fpu>
class ScanEscapeCounts {
  public:
    ScanEscapeCounts(const ScanRaster& /*raster*/, std::int16_t limit) : limit_(limit) {}

    std::int16_t escape_count(double cx, double cy) const {
        return ::escape_count<Fpu>(cx, cy, limit_);
    }

  private:
    std::int16_t limit_;
};

// The arithmetics a run uses compute the scan's points ahead of it, on every
// thread the run has (ColumnsAhead), and hand them out one by one. A point
// computed ahead comes with its count, or with the word that one of its
// stores traps; such a point, and any the foresight got wrong, is computed
// here by escape_count<Fpu>, whose check of m reports the trap, on the scan's
// thread and at that point of its order.
template <typename Fpu>
class ScanCountsAhead {
  public:
    ScanCountsAhead(const ScanRaster& raster, std::int16_t limit, const AheadArithmetic& arithmetic)
        : limit_(limit), ahead_(raster, limit, arithmetic, chosen_threads()) {}

    std::int16_t escape_count(double cx, double cy) {
        if (const std::optional<std::int16_t> k = ahead_.next(cx, cy)) {
            interruption_point();
            return *k;
        }
        return ::escape_count<Fpu>(cx, cy, limit_);
    }

  private:
    std::int16_t limit_;
    ColumnsAhead ahead_;
};

template <>
class ScanEscapeCounts<X87SoftwareKernel> : public ScanCountsAhead<X87SoftwareKernel> {
  public:
    ScanEscapeCounts(const ScanRaster& raster, std::int16_t limit)
        : ScanCountsAhead(raster, limit, software_ahead) {}
};

#if MANDELVIEW_X87
template <>
class ScanEscapeCounts<X87Hardware> : public ScanCountsAhead<X87Hardware> {
  public:
    ScanEscapeCounts(const ScanRaster& raster, std::int16_t limit)
        : ScanCountsAhead(raster, limit, coprocessor_ahead) {}
};
#endif
