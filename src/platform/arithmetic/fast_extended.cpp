#include "platform/arithmetic/fast_extended.h"

#include "platform/arithmetic/exact_doubles.h"

#include <cmath>
#include <cstdint>

namespace {

// The fast path one sum at a time.
struct OneLane {
    using V = double __attribute__((vector_size(8)));
    using Mask = std::int64_t __attribute__((vector_size(8)));
};

bool both_doubles(const FastExtended& a, const FastExtended& b) {
    return a.form == FastExtended::Form::one_double && b.form == FastExtended::Form::one_double;
}

FastExtended sum_of(const FastExtended& a, const FastExtended& b, bool subtract) {
    FastExtended sum(a.first);
    sum.form = FastExtended::Form::sum_of_doubles;
    sum.second = b.first;
    sum.subtract = subtract;
    return sum;
}

} // namespace

SoftExtended as_soft_extended(const FastExtended& value) {
    switch (value.form) {
    case FastExtended::Form::one_double:
        return SoftExtended(value.first);
    case FastExtended::Form::sum_of_doubles:
        return value.subtract ? soft_subtract(SoftExtended(value.first), SoftExtended(value.second))
                              : soft_add(SoftExtended(value.first), SoftExtended(value.second));
    case FastExtended::Form::other:
        break;
    }
    return value.other;
}

FastExtended operator+(const FastExtended& a, const FastExtended& b) {
    if (both_doubles(a, b)) {
        return sum_of(a, b, false);
    }
    return FastExtended(soft_add(as_soft_extended(a), as_soft_extended(b)));
}

FastExtended operator-(const FastExtended& a, const FastExtended& b) {
    if (both_doubles(a, b)) {
        return sum_of(a, b, true);
    }
    return FastExtended(soft_subtract(as_soft_extended(a), as_soft_extended(b)));
}

FastExtended operator*(const FastExtended& a, const FastExtended& b) {
    return FastExtended(soft_multiply(as_soft_extended(a), as_soft_extended(b)));
}

FastExtended operator/(const FastExtended& a, const FastExtended& b) {
    return FastExtended(soft_divide(as_soft_extended(a), as_soft_extended(b)));
}

SoftStored fast_store_double(const FastExtended& value) {
    if (value.form == FastExtended::Form::one_double && std::isfinite(value.first)) {
        return {value.first, 0};
    }
    if (value.form == FastExtended::Form::sum_of_doubles) {
        // x - y is x + (-y), exactly, signed zeros included; non-finite
        // operands make the check fail (its rest is a NaN).
        OneLane::V stored{};
        const OneLane::V x{value.first};
        const OneLane::V y{value.subtract ? -value.second : value.second};
        if (add_lanes<OneLane>(x, y, stored)[0] != 0) {
            return {stored[0], 0};
        }
    }
    return soft_store_double(as_soft_extended(value));
}
