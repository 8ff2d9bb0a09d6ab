// The extended format of the software arithmetic as the scan uses it: a value
// remembers, until it is stored, whether it is a double, the sum or
// difference of two doubles, or anything else. The store of a sum of two
// doubles takes the exact-doubles fast path (exact_doubles.h, bound (1)),
// which answers with the x87's double wherever it can prove it; everything
// else, and every sum it declines, is computed by the SoftExtended
// operations, with their exception flags.
#pragma once

#include "platform/arithmetic/exact_doubles.h"
#include "platform/arithmetic/soft_extended.h"

#include <cmath>
#include <cstdint>

struct FastExtended {
    enum class Form : std::uint8_t { one_double, sum_of_doubles, other };

    Form form = Form::one_double;
    bool subtract = false; // a sum of doubles: first - second rather than first + second
    double first = 0.0;    // the double, or the two doubles of the sum
    double second = 0.0;
    SoftExtended other; // any other value

    FastExtended() = default;
    // Exact: every double is a value of the extended format.
    explicit FastExtended(double value) : first(value) {}
    explicit FastExtended(SoftExtended value) : form(Form::other), other(value) {}
};

// The value in the SoftExtended format, computed where it was put off.
SoftExtended as_soft_extended(const FastExtended& value);

// a + b (or a - b) of values that are not both doubles, in SoftExtended.
FastExtended soft_sum(const FastExtended& a, const FastExtended& b, bool subtract);

inline FastExtended sum_of_doubles(double first, double second, bool subtract) {
    FastExtended sum(first);
    sum.form = FastExtended::Form::sum_of_doubles;
    sum.second = second;
    sum.subtract = subtract;
    return sum;
}

inline FastExtended operator+(const FastExtended& a, const FastExtended& b) {
    if (a.form == FastExtended::Form::one_double && b.form == FastExtended::Form::one_double) {
        return sum_of_doubles(a.first, b.first, false);
    }
    return soft_sum(a, b, false);
}

inline FastExtended operator-(const FastExtended& a, const FastExtended& b) {
    if (a.form == FastExtended::Form::one_double && b.form == FastExtended::Form::one_double) {
        return sum_of_doubles(a.first, b.first, true);
    }
    return soft_sum(a, b, true);
}

FastExtended operator*(const FastExtended& a, const FastExtended& b);
FastExtended operator/(const FastExtended& a, const FastExtended& b);

// The store of anything but a sum the fast path answers, in SoftExtended.
SoftStored soft_store_of(const FastExtended& value);

// exact_doubles.h's fast path one sum at a time, in the baseline instruction
// set of whatever includes this (no file built for AVX2 does).
struct OneSumLane {
    using V = double __attribute__((vector_size(8)));
    using Mask = std::int64_t __attribute__((vector_size(8)));
};

// The store to a double, with the flags the SoftExtended store would give.
inline SoftStored fast_store_double(const FastExtended& value) {
    if (value.form == FastExtended::Form::sum_of_doubles) {
        // x - y is x + (-y), exactly, signed zeros included; non-finite
        // operands make the check fail (its rest is a NaN).
        OneSumLane::V stored{};
        const OneSumLane::V x{value.first};
        const OneSumLane::V y{value.subtract ? -value.second : value.second};
        if (add_lanes<OneSumLane>(x, y, stored)[0] != 0) {
            return {stored[0], 0};
        }
    } else if (value.form == FastExtended::Form::one_double && std::isfinite(value.first)) {
        return {value.first, 0};
    }
    return soft_store_of(value);
}
