// The extended format's operations on finite values held unpacked from one
// operation to the next (ExtendedParts), for expressions of a few doubles
// evaluated many times over: where the SoftExtended operations pack every
// result and take it apart again for the next, these keep it apart, and
// choose with conditional values rather than branches wherever the choice
// depends on the data (values evaluated over and over change sign and order
// from one evaluation to the next, and a mispredicted branch costs more than
// computing both sides). Every result is rounded by round_and_pack, the
// SoftExtended operations' own rounding, so a value that is not declined is
// the SoftExtended operations' value, bit for bit.
//
// A value is declined where these operations cannot follow the exact result,
// and the caller then takes the SoftExtended operations: an operand that is
// not finite, a result that is not a zero or a normal number of the extended
// format, an addition whose smaller operand would lose bits to the 128-bit
// alignment without being negligible, and a store that overflows.
#pragma once

#include "platform/arithmetic/extended_parts.h"
#include "platform/arithmetic/wide_integer.h"

#include <bit>
#include <cstdint>

struct UnpackedExtended {
    ExtendedParts parts{0, zero_exponent, false};
    bool declined = false;

    UnpackedExtended() = default;
    UnpackedExtended(ExtendedParts value, bool declined_) : parts(value), declined(declined_) {}
    // Exact: every double is a value of the extended format.
    [[gnu::always_inline]] explicit UnpackedExtended(double value)
        : declined(!unpack_finite_double(value, parts)) {}
};

// The value round_and_pack gives, unpacked.
[[gnu::always_inline]] inline UnpackedExtended unpacked_result(const Rounded& rounded,
                                                               bool declined) {
    return {{rounded.significand, rounded.exponent, rounded.negative},
            declined || !rounded.in_range};
}

[[gnu::always_inline]] inline UnpackedExtended operator*(const UnpackedExtended& a,
                                                         const UnpackedExtended& b) {
    // Two normalised significands make a product in [2^126, 2^128), at most
    // one place from normalised; a zero one makes 0.
    const Wide product = multiply_wide(a.parts.significand, b.parts.significand);
    const bool top_set = (product.hi >> 63) != 0;
    const Wide normalised =
        top_set ? product : Wide{(product.hi << 1) | (product.lo >> 63), product.lo << 1};
    const int exponent = a.parts.exponent + b.parts.exponent + (top_set ? 1 : 0);
    return unpacked_result(round_and_pack(a.parts.negative != b.parts.negative, exponent,
                                          normalised, extended_format, 0),
                           a.declined || b.declined);
}

// a + b, with the sign of the larger magnitude.
[[gnu::always_inline]] inline UnpackedExtended add_unpacked(const ExtendedParts& a,
                                                            const ExtendedParts& b, bool declined) {
    const bool swap =
        a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand);
    const std::uint64_t big = swap ? b.significand : a.significand;
    const std::uint64_t small = swap ? a.significand : b.significand;
    const int big_exponent = swap ? b.exponent : a.exponent;
    const bool negative = swap ? b.negative : a.negative;
    const int distance = big_exponent - (swap ? a.exponent : b.exponent);
    if (distance > 63) [[unlikely]] {
        // Below half of the larger one's last place, even of the place below
        // it when that is a power of two: the sum rounds to the larger one.
        return {{big, big_exponent, negative}, declined || distance <= 65};
    }
    // Both one bit below the top of 128 bits, which leaves room for a carry;
    // the smaller one loses no bit in its shift of at most 63. The value is
    // then (hi:lo / 2^126) * 2^big_exponent.
    const std::uint64_t big_hi = big >> 1;
    const std::uint64_t big_lo = big << 63;
    const std::uint64_t small_hi = (small >> 1) >> distance;
    const std::uint64_t small_lo = small << (63 - distance);
    const std::uint64_t sum_lo = big_lo + small_lo;
    const std::uint64_t sum_hi = big_hi + small_hi + (sum_lo < big_lo ? 1 : 0);
    const std::uint64_t difference_lo = big_lo - small_lo;
    const std::uint64_t difference_hi = big_hi - small_hi - (big_lo < small_lo ? 1 : 0);
    const bool subtract = a.negative != b.negative;
    const std::uint64_t hi = subtract ? difference_hi : sum_hi;
    const std::uint64_t lo = subtract ? difference_lo : sum_lo;
    if ((hi | lo) == 0) [[unlikely]] { // an exact zero: +0 unless both were -0
        return {{0, zero_exponent, a.negative && b.negative}, declined};
    }
    if (hi == 0) [[unlikely]] { // 64 or more bits cancelled
        const int shift = std::countl_zero(lo);
        return unpacked_result(round_and_pack(negative, big_exponent - 63 - shift, {lo << shift, 0},
                                              extended_format, 0),
                               declined);
    }
    // A sum, or a difference of operands more than one place apart, moves by
    // at most one place; only a cancelling difference needs the count.
    const int shift = (hi >> 62) != 0 ? static_cast<int>((hi >> 63) ^ 1) : std::countl_zero(hi);
    const Wide normalised{(hi << shift) | ((lo >> 1) >> (63 - shift)), lo << shift};
    return unpacked_result(
        round_and_pack(negative, big_exponent + 1 - shift, normalised, extended_format, 0),
        declined);
}

[[gnu::always_inline]] inline UnpackedExtended operator+(const UnpackedExtended& a,
                                                         const UnpackedExtended& b) {
    return add_unpacked(a.parts, b.parts, a.declined || b.declined);
}

[[gnu::always_inline]] inline UnpackedExtended operator-(const UnpackedExtended& a,
                                                         const UnpackedExtended& b) {
    ExtendedParts negated = b.parts;
    negated.negative = !negated.negative;
    return add_unpacked(a.parts, negated, a.declined || b.declined);
}

struct UnpackedStored {
    double value;
    bool declined;
};

// The store to a double; declined where it overflows, or where the value was.
[[gnu::always_inline]] inline UnpackedStored store_unpacked(const UnpackedExtended& value) {
    const SoftStored stored = store_finite_double(value.parts, 0);
    return {stored.value, value.declined || (stored.flags & soft_overflow) != 0};
}
