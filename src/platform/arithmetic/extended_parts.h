// The steps every software operation of the extended format shares, written
// once: a double taken apart, an exact result rounded to a format
// (round_and_pack, the one rounding of the software arithmetic) and a finite
// value stored to a double. The SoftExtended operations (soft_extended.cpp)
// and the operations on values held unpacked (unpacked_extended.h) are both
// made of them. Inline, so that each caller's expression is compiled with
// them and keeps no call between its operations.
#pragma once

#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/soft_extended.h"
#include "platform/arithmetic/wide_integer.h"

#include <bit>
#include <cstdint>

inline constexpr int extended_bias = 16383;

// A finite value taken apart: (significand / 2^63) * 2^exponent with the
// significand normalised (bit 63 set). A zero has significand 0 and the
// exponent zero_exponent, far below every other, so that it is the smaller
// operand of any addition and loses every alignment.
inline constexpr int zero_exponent = -(1 << 20);

struct ExtendedParts {
    std::uint64_t significand;
    int exponent;
    bool negative;
};

// Where a rounding puts its result: the significand's width and the exponents
// of the smallest and largest normal numbers (the largest is also the bias).
struct Format {
    int precision;
    int min_exponent;
    int max_exponent;
};

inline constexpr Format extended_format{64, 1 - extended_bias, extended_bias};
inline constexpr Format double_format{53, -1022, 1023};

// A rounded result in a format: the biased exponent (0 for zero and
// subnormals, all ones for infinity) and the significand right-aligned to
// its precision, integer bit included. in_range says that the result is a
// zero or a normal number of the format, neither subnormal nor infinite; its
// exponent is then the one of ExtendedParts (zero_exponent for a zero).
struct Rounded {
    bool negative;
    int biased_exponent;
    std::uint64_t significand;
    std::uint8_t flags;
    bool in_range;
    int exponent;
};

// The top precision bits of a significand normalised at bit 127, rounded to
// nearest with ties to even by the bits below them, without a branch on the
// data (results round up and down at random, and a mispredicted branch costs
// more than the arithmetic): one is added to the kept bits when the rest is
// half a last place or more, and where the rest is exactly half the last bit
// is cleared again, which leaves the even one of the two neighbours (kept + 1
// when kept is odd, kept when it is even). carried: the rounding went up to
// the next power of two, which rounded holds then as the top bit alone.
struct KeptBits {
    std::uint64_t rounded;
    bool carried;
};

[[gnu::always_inline]] inline KeptBits round_kept_bits(Wide significand, int precision) {
    const std::uint64_t top = std::uint64_t{1} << (precision - 1);
    const std::uint64_t kept = significand.hi >> (64 - precision);
    // The bits below the kept ones, left-aligned: 2^63 and above is half a
    // last place or more.
    const std::uint64_t rest =
        precision == 64 ? significand.lo : (significand.hi << precision) | (significand.lo != 0);
    constexpr std::uint64_t half = std::uint64_t{1} << 63;
    const std::uint64_t rounded = (kept + (rest >> 63)) & ~static_cast<std::uint64_t>(rest == half);
    // Carried out of the precision (to 0 at 64 bits).
    const bool carried = precision == 64 ? rounded < kept : (rounded >> precision) != 0;
    return {carried ? top : rounded, carried};
}

// The one rounding of the software arithmetic. The exact value is
// (significand / 2^127) * 2^exponent, the significand normalised (bit 127 set)
// or zero, with any bits below its 128 ORed into bit 0. It is rounded to the
// format's precision, to nearest with ties to even: below the normal range at
// the fixed position of the subnormals (so a value may round up to the
// smallest normal), and beyond it to infinity with the overflow flag. Inside
// the range, below its top binade, the result is normal whichever way it
// rounds, and one comparison takes it there.
[[gnu::always_inline]] inline Rounded round_and_pack(bool negative, int exponent, Wide significand,
                                                     Format format, std::uint8_t flags) {
    if ((significand.hi | significand.lo) == 0) {
        return {negative, 0, 0, flags, true, zero_exponent};
    }
    if (exponent >= format.min_exponent && exponent < format.max_exponent) [[likely]] {
        const KeptBits kept = round_kept_bits(significand, format.precision);
        const int rounded_exponent = exponent + (kept.carried ? 1 : 0);
        const int biased = rounded_exponent + format.max_exponent;
        return {negative, biased, kept.rounded, flags, true, rounded_exponent};
    }
    if (exponent < format.min_exponent) {
        significand = shift_right_jamming(significand, format.min_exponent - exponent);
        exponent = format.min_exponent;
    }
    const KeptBits kept = round_kept_bits(significand, format.precision);
    exponent += kept.carried ? 1 : 0;
    const std::uint64_t top = std::uint64_t{1} << (format.precision - 1);
    if ((kept.rounded & top) == 0) {
        return {negative, 0, kept.rounded, flags, false, zero_exponent};
    }
    if (exponent > format.max_exponent) {
        const auto overflow = static_cast<std::uint8_t>(flags | soft_overflow);
        return {negative, 2 * format.max_exponent + 1, top, overflow, false, zero_exponent};
    }
    return {negative, exponent + format.max_exponent, kept.rounded, flags, true, exponent};
}

// A double taken apart, exactly (every double is a value of the extended
// format): a subnormal one normalised, a zero with zero_exponent. False for
// infinities and NaNs, whose bits are left to the caller.
[[gnu::always_inline]] inline bool unpack_finite_double(double value, ExtendedParts& parts) {
    const std::uint64_t bits = bits_of(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
        return false;
    }
    if (biased == 0) {
        if (fraction == 0) {
            parts = {0, zero_exponent, negative};
            return true;
        }
        // A subnormal double is fraction * 2^-1074: its top bit moves to bit 63.
        const int shift = std::countl_zero(fraction);
        parts = {fraction << shift, -1011 - shift, negative};
        return true;
    }
    parts = {(fraction << 11) | (std::uint64_t{1} << 63), biased - 1023, negative};
    return true;
}

// The store of a finite value to a double, rounded to nearest with ties to
// even, to a subnormal where it is too small for a normal double; flags are
// the value's, with overflow added where it is beyond the double range after
// rounding (the result is then an infinity).
[[gnu::always_inline]] inline SoftStored store_finite_double(ExtendedParts value,
                                                             std::uint8_t flags) {
    const Rounded rounded = round_and_pack(value.negative, value.exponent, {value.significand, 0},
                                           double_format, flags);
    const std::uint64_t sign = value.negative ? std::uint64_t{1} << 63 : 0;
    const std::uint64_t bits = sign | (static_cast<std::uint64_t>(rounded.biased_exponent) << 52) |
                               (rounded.significand & ((std::uint64_t{1} << 52) - 1));
    return {double_from_bits(bits), rounded.flags};
}
