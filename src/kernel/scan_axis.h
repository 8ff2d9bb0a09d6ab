// The coordinates the raster scan samples along one axis, computed as the scan
// computes them: the step (max - min) / divisor, the value before the first
// sample min - step, and each sample step + the one before, every expression
// in the extended format and stored as a double. The rule is written here
// once: render_view draws with it, ColumnsAhead foresees the scan's points
// with it, and the web edition's page asks it for the coordinates of a
// picture's columns and rows, so a sample here is the coordinate of a pixel's
// column or row as its picture was computed.
#pragma once

#include "platform/arithmetic/policies.h"

// How a value is stored: checked, ending the process on a trap as the scan
// does, or unchecked (the policy's round), for a caller that looks at the
// result itself or leaves the trap to the scan's own checked store.
enum class AxisStore { checked, unchecked };

template <typename Fpu, AxisStore store = AxisStore::checked>
struct ScanAxis {
    using X = typename Fpu::Extended;

    static double stored(const X& value) {
        if constexpr (store == AxisStore::checked) {
            return Fpu::store(value);
        } else {
            return Fpu::round(value);
        }
    }

    static double step(double min, double max, double divisor) {
        return stored((X(max) - X(min)) / X(divisor));
    }
    static double before_first(double min, double step) { return stored(X(min) - X(step)); }
    static double next(double step, double previous) { return stored(X(step) + X(previous)); }

    // The count samples that follow before, each step + the one before, into
    // out[0..count-1].
    static void samples_after(double before, double step, int count, double* out) {
        double value = before;
        for (int i = 0; i < count; ++i) {
            value = next(step, value);
            out[i] = value;
        }
    }

    // Sample index, 0 the first (at min), reached as the scan reaches it: index
    // + 1 additions of the step to min - step. An index past the last sample
    // the scan draws gives the edge after it (divisor itself: about max).
    static double sample(double min, double max, double divisor, int index) {
        const double d = step(min, max, divisor);
        double value = before_first(min, d);
        for (int i = 0; i <= index; ++i) {
            value = next(d, value);
        }
        return value;
    }
};

// ScanAxis::sample with the arithmetic chosen for this run, unchecked: a value
// beyond the double range comes back infinite (or NaN) instead of ending the
// process.
double scan_sample(double min, double max, double divisor, int index);
