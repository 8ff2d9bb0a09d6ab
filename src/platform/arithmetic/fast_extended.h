// The extended format of the software arithmetic as the scan uses it: a value
// remembers, until it is stored, whether it is a double, the sum or
// difference of two doubles, or anything else. The store of a sum of two
// doubles takes the exact-doubles fast path (exact_doubles.h, bound (3)),
// which answers with the x87's double wherever it can prove it; everything
// else, and every sum it declines, is computed by the SoftExtended
// operations, with their exception flags.
#pragma once

#include "platform/arithmetic/soft_extended.h"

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

FastExtended operator+(const FastExtended& a, const FastExtended& b);
FastExtended operator-(const FastExtended& a, const FastExtended& b);
FastExtended operator*(const FastExtended& a, const FastExtended& b);
FastExtended operator/(const FastExtended& a, const FastExtended& b);

// The store to a double, with the flags the SoftExtended store would give.
SoftStored fast_store_double(const FastExtended& value);
