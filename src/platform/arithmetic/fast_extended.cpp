/*
 * Carries out in SoftExtended what the inline fast path puts off or declines: operands are
 * converted first, and each arithmetic result comes back as Form::other, so its later store skips
 * the exact-doubles check.
 */
#include "platform/arithmetic/fast_extended.h"

SoftExtended as_soft_extended(const FastExtended& value) {
    switch (value.form) {
    case FastExtended::Form::one_double:
        return SoftExtended(value.first);
    case FastExtended::Form::sum_of_doubles:
        // The postponed sum gets its one extended rounding here: 1 + 2^-60 keeps its low bit,
        // which adding as doubles would lose.
        return value.subtract ? soft_subtract(SoftExtended(value.first), SoftExtended(value.second))
                              : soft_add(SoftExtended(value.first), SoftExtended(value.second));
    case FastExtended::Form::other:
        break;
    }
    return value.other;
}

FastExtended soft_sum(const FastExtended& a, const FastExtended& b, bool subtract) {
    const SoftExtended x = as_soft_extended(a);
    const SoftExtended y = as_soft_extended(b);
    return FastExtended(subtract ? soft_subtract(x, y) : soft_add(x, y));
}

FastExtended operator*(const FastExtended& a, const FastExtended& b) {
    return FastExtended(soft_multiply(as_soft_extended(a), as_soft_extended(b)));
}

FastExtended operator/(const FastExtended& a, const FastExtended& b) {
    return FastExtended(soft_divide(as_soft_extended(a), as_soft_extended(b)));
}

// A declined sum is recomputed from its two doubles, not from the rejected rounding.
SoftStored soft_store_of(const FastExtended& value) {
    return soft_store_double(as_soft_extended(value));
}
