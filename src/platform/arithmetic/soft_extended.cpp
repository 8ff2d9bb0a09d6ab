#include "platform/arithmetic/soft_extended.h"

#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/extended_parts.h"
#include "platform/arithmetic/wide_integer.h"

#include <bit>
#include <utility>

namespace {

constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t quiet_bit = std::uint64_t{1} << 62;
constexpr std::uint16_t extended_special = 0x7FFF; // the exponent of infinities and NaNs

SoftExtended pack_extended(const Rounded& rounded) {
    SoftExtended result;
    result.significand = rounded.significand;
    result.sign_exponent =
        static_cast<std::uint16_t>((rounded.negative ? 0x8000 : 0) | rounded.biased_exponent);
    result.flags = rounded.flags;
    return result;
}

SoftExtended special_value(bool negative, std::uint64_t significand, std::uint8_t flags) {
    SoftExtended result;
    result.significand = significand;
    result.sign_exponent = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | extended_special);
    result.flags = flags;
    return result;
}

SoftExtended infinity(bool negative, std::uint8_t flags) {
    return special_value(negative, integer_bit, flags);
}

// The result of an invalid operation: the x87's "real indefinite" NaN.
SoftExtended indefinite(std::uint8_t flags) {
    return special_value(true, integer_bit | quiet_bit,
                         static_cast<std::uint8_t>(flags | soft_invalid));
}

SoftExtended zero(bool negative, std::uint8_t flags) {
    SoftExtended result;
    result.sign_exponent = negative ? 0x8000 : 0;
    result.flags = flags;
    return result;
}

enum class Kind { zero, finite, infinite, nan };

// A value taken apart: for finite ones (significand / 2^63) * 2^exponent with
// the significand normalised, extended subnormals included.
struct Unpacked {
    Kind kind;
    bool negative;
    // Means something only for finite values. The other kinds hold 0 here, so an operation has to
    // deal with them before it computes with exponents.
    int exponent;
    std::uint64_t significand;
};

Unpacked unpack(SoftExtended value) {
    const bool negative = (value.sign_exponent & 0x8000) != 0;
    const int biased = value.sign_exponent & 0x7FFF;
    if (biased == extended_special) {
        // The shift drops the integer bit, so the 63 fraction bits alone decide: all clear is an
        // infinity, anything else a NaN.
        const bool infinite = (value.significand << 1) == 0;
        return {infinite ? Kind::infinite : Kind::nan, negative, 0, value.significand};
    }
    if (biased == 0) {
        if (value.significand == 0) {
            return {Kind::zero, negative, 0, 0};
        }
        // A biased exponent of 0 stands for min_exponent with the integer bit clear. Moving the
        // leading one up to bit 63 is paid for in the exponent: a significand of 1 shifts by 63
        // and gets min_exponent - 63.
        const int shift = std::countl_zero(value.significand);
        return {Kind::finite, negative, extended_format.min_exponent - shift,
                value.significand << shift};
    }
    // The significand is taken as it stands, so a value with a non-zero biased exponent must have
    // its integer bit set; divide_significands relies on that.
    return {Kind::finite, negative, biased - extended_bias, value.significand};
}

// A NaN operand passes through, made quiet; a signalling one raises invalid
// on the way. Of two NaNs a quiet one wins over a signalling one, then the
// one with the larger significand, and of two equal significands the
// positive one, as the coprocessor chooses whatever the operands' order.
SoftExtended propagate_nan(SoftExtended a, SoftExtended b, std::uint8_t flags) {
    const bool a_nan = unpack(a).kind == Kind::nan;
    const bool b_nan = unpack(b).kind == Kind::nan;
    const bool a_quiet = (a.significand & quiet_bit) != 0;
    const bool b_quiet = (b.significand & quiet_bit) != 0;
    if ((a_nan && !a_quiet) || (b_nan && !b_quiet)) {
        flags |= soft_invalid;
    }
    SoftExtended chosen = a_nan ? a : b;
    if (a_nan && b_nan) {
        if (a_quiet != b_quiet) {
            chosen = a_quiet ? a : b;
        } else if (a.significand != b.significand) {
            chosen = b.significand > a.significand ? b : a;
        } else {
            chosen = (a.sign_exponent & 0x8000) != 0 ? b : a;
        }
    }
    chosen.significand |= quiet_bit;
    chosen.flags = flags;
    return chosen;
}

// The exponent belongs to bit 127 of significand, so callers normalise first and pass an exponent
// already corrected for their shift.
SoftExtended finite_value(bool negative, int exponent, Wide significand, std::uint8_t flags) {
    return pack_extended(round_and_pack(negative, exponent, significand, extended_format, flags));
}

std::uint8_t operand_flags(SoftExtended a, SoftExtended b) {
    return static_cast<std::uint8_t>(a.flags | b.flags);
}

// a + b, or a - b when subtract is set.
SoftExtended add_or_subtract(SoftExtended a_packed, SoftExtended b_packed, bool subtract) {
    const std::uint8_t flags = operand_flags(a_packed, b_packed);
    Unpacked a = unpack(a_packed);
    Unpacked b = unpack(b_packed);
    if (a.kind == Kind::nan || b.kind == Kind::nan) {
        // The packed operands go in before b's sign is flipped, so a subtraction leaves the sign
        // of a NaN alone.
        return propagate_nan(a_packed, b_packed, flags);
    }
    // From here on a subtraction is an addition of b with the opposite sign, and subtract is not
    // looked at again.
    b.negative = b.negative != subtract;
    if (a.kind == Kind::infinite || b.kind == Kind::infinite) {
        if (a.kind == Kind::infinite && b.kind == Kind::infinite && a.negative != b.negative) {
            return indefinite(flags);
        }
        return infinity(a.kind == Kind::infinite ? a.negative : b.negative, flags);
    }
    if (a.kind == Kind::zero && b.kind == Kind::zero) {
        // Since b's sign is already the effective one, -0 - (+0) gives -0, while +0 - (+0) gives
        // +0.
        return zero(a.negative && b.negative, flags);
    }
    if (b.kind == Kind::zero) {
        // Adding a zero changes nothing, so a goes back without rounding; only the flags have to
        // take in those of b.
        a_packed.flags = flags;
        return a_packed;
    }
    if (a.kind == Kind::zero) {
        // The packed b still has its original sign, so the effective one is written in: 0 - b
        // comes back as -b.
        b_packed.sign_exponent = static_cast<std::uint16_t>((b.negative ? 0x8000 : 0) |
                                                            (b_packed.sign_exponent & 0x7FFF));
        b_packed.flags = flags;
        return b_packed;
    }
    // Ordering by magnitude keeps the alignment distance from going negative and the subtraction
    // from borrowing past the top, and makes a's sign the sign of the result.
    if (a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand)) {
        std::swap(a, b);
    }
    // |a| >= |b|. Both significands go one bit below the top of 128 bits, which
    // leaves room for a carry and 63 bits below b's last bit before any bit of
    // b is shifted out into the sticky bit.
    const Wide a_wide{a.significand >> 1, a.significand << 63};
    const Wide b_wide =
        shift_right_jamming({b.significand >> 1, b.significand << 63}, a.exponent - b.exponent);
    const Wide sum =
        a.negative == b.negative ? add_wide(a_wide, b_wide) : subtract_wide(a_wide, b_wide);
    // Has to come before the normalisation, which needs a leading one to find.
    if (sum.hi == 0 && sum.lo == 0) {
        return zero(false, flags); // an exact zero from opposite signs is +0
    }
    // Both operands had their leading bit at 126 or below, hence the + 1. For 1 + 1 the sum
    // reaches bit 127, shift is 0 and the exponent becomes 1. For 1.5 - 1 the leading one is at
    // bit 125, shift is 2 and the exponent becomes -1, which is 0.5.
    const int shift = leading_zeros_wide(sum);
    return finite_value(a.negative, a.exponent + 1 - shift, shift_left_wide(sum, shift), flags);
}

// The significand quotient a / b of two normalised significands, to 64 bits
// with the next bit and a sticky bit below; the exponent drops by one when
// a < b, so the quotient's integer bit is always set.
struct Quotient {
    // hi holds the 64 quotient bits; lo holds the next bit at its top and the sticky bit at its
    // bottom.
    Wide significand;
    int exponent_adjust;
};

// Long division, one quotient bit a step, with the remainder below 2b before each step. For 1 / 3
// the significands stand for 1 and 1.5: a < b, so a is doubled and the adjustment is -1. The
// quotient is 1.333..., and the caller's exponent 0 - 1 - 1 = -2 makes it 0.333...
Quotient divide_significands(std::uint64_t a, std::uint64_t b) {
    // The running remainder is a 65-bit number: carry above 64 bits.
    bool carry = false;
    std::uint64_t remainder = a;
    int exponent_adjust = 0;
    if (a < b) {
        // a is normalised, so doubling it always moves a one out of bit 63.
        carry = true;
        remainder = a << 1;
        exponent_adjust = -1;
    }
    std::uint64_t quotient = 0;
    for (int bit = 0; bit < 64; ++bit) {
        const bool fits = carry || remainder >= b;
        if (fits) {
            // With carry set the subtraction wraps, and still gives the right remainder, because
            // the true difference is below b and fits in 64 bits.
            remainder -= b;
        }
        quotient = (quotient << 1) | (fits ? 1 : 0);
        carry = (remainder >> 63) != 0;
        remainder <<= 1;
    }
    // A 65th step finds the bit just below the quotient. What is left after it only matters as
    // zero or not, which tells an exact half from slightly more than half when rounding.
    const bool fits = carry || remainder >= b;
    if (fits) {
        remainder -= b;
    }
    const std::uint64_t below = (fits ? integer_bit : 0) | (remainder != 0 ? 1 : 0);
    return {{quotient, below}, exponent_adjust};
}

} // namespace

SoftExtended::SoftExtended(double value) {
    ExtendedParts parts{};
    if (unpack_finite_double(value, parts)) {
        // Every double is a normal extended value, with nothing to round.
        significand = parts.significand;
        // A zero needs a biased exponent of 0, since unpack recognises it by that together with an
        // empty significand.
        const int biased = parts.significand == 0 ? 0 : parts.exponent + extended_bias;
        sign_exponent = static_cast<std::uint16_t>((parts.negative ? 0x8000 : 0) | biased);
        flags = 0;
        return;
    }
    const auto bits = bits_of(value);
    const bool negative = (bits >> 63) != 0;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (fraction == 0) {
        *this = infinity(negative, 0);
    } else {
        // Bit 51 of a double is its quiet bit, and the shift by 11 below takes it to bit 62. It is
        // tested here because the result is made quiet in any case, leaving the flag as the only
        // trace.
        const bool signalling = (fraction & (std::uint64_t{1} << 51)) == 0;
        *this = special_value(negative, integer_bit | quiet_bit | (fraction << 11),
                              signalling ? soft_invalid : 0);
    }
}

SoftExtended soft_add(SoftExtended a, SoftExtended b) {
    return add_or_subtract(a, b, false);
}

SoftExtended soft_subtract(SoftExtended a, SoftExtended b) {
    return add_or_subtract(a, b, true);
}

SoftExtended soft_multiply(SoftExtended a_packed, SoftExtended b_packed) {
    const std::uint8_t flags = operand_flags(a_packed, b_packed);
    const Unpacked a = unpack(a_packed);
    const Unpacked b = unpack(b_packed);
    if (a.kind == Kind::nan || b.kind == Kind::nan) {
        return propagate_nan(a_packed, b_packed, flags);
    }
    const bool negative = a.negative != b.negative;
    if (a.kind == Kind::infinite || b.kind == Kind::infinite) {
        if (a.kind == Kind::zero || b.kind == Kind::zero) {
            return indefinite(flags);
        }
        return infinity(negative, flags);
    }
    if (a.kind == Kind::zero || b.kind == Kind::zero) {
        return zero(negative, flags);
    }
    // Two significands in [2^63, 2^64) make a product in [2^126, 2^128).
    const Wide product = multiply_wide(a.significand, b.significand);
    // The shift is 0 or 1. For 1.5 * 1.5 the product is 2.25 * 2^126, so bit 127 is set, the shift
    // is 0 and the result is 1.125 * 2^1.
    const int shift = leading_zeros_wide(product);
    return finite_value(negative, a.exponent + b.exponent + 1 - shift,
                        shift_left_wide(product, shift), flags);
}

SoftExtended soft_divide(SoftExtended a_packed, SoftExtended b_packed) {
    const std::uint8_t flags = operand_flags(a_packed, b_packed);
    const Unpacked a = unpack(a_packed);
    const Unpacked b = unpack(b_packed);
    if (a.kind == Kind::nan || b.kind == Kind::nan) {
        return propagate_nan(a_packed, b_packed, flags);
    }
    const bool negative = a.negative != b.negative;
    if (a.kind == Kind::infinite) {
        // Tested before a zero divisor, so infinity divided by zero is an infinity without the
        // division-by-zero flag.
        return b.kind == Kind::infinite ? indefinite(flags) : infinity(negative, flags);
    }
    if (b.kind == Kind::infinite) {
        return zero(negative, flags);
    }
    if (b.kind == Kind::zero) {
        if (a.kind == Kind::zero) {
            return indefinite(flags);
        }
        return infinity(negative, static_cast<std::uint8_t>(flags | soft_divide_by_zero));
    }
    if (a.kind == Kind::zero) {
        return zero(negative, flags);
    }
    const Quotient quotient = divide_significands(a.significand, b.significand);
    return finite_value(negative, a.exponent - b.exponent + quotient.exponent_adjust,
                        quotient.significand, flags);
}

SoftStored soft_store_double(SoftExtended value) {
    const Unpacked v = unpack(value);
    const std::uint64_t sign = v.negative ? std::uint64_t{1} << 63 : 0;
    constexpr std::uint64_t exponent_all_ones = std::uint64_t{0x7FF} << 52;
    switch (v.kind) {
    case Kind::zero:
        return {double_from_bits(sign), value.flags};
    case Kind::infinite:
        return {double_from_bits(sign | exponent_all_ones), value.flags};
    case Kind::nan: {
        // The top 52 fraction bits survive; a signalling NaN is made quiet.
        const bool signalling = (v.significand & quiet_bit) == 0;
        // Bits 62 to 11 become the fraction. The forced quiet bit lands in bit 51, so the fraction
        // cannot be zero and turn the NaN into an infinity.
        const std::uint64_t fraction =
            ((v.significand | quiet_bit) >> 11) & ((std::uint64_t{1} << 52) - 1);
        return {double_from_bits(sign | exponent_all_ones | fraction),
                static_cast<std::uint8_t>(value.flags | (signalling ? soft_invalid : 0))};
    }
    case Kind::finite:
        break;
    }
    // Only finite non-zero values get here, extended subnormals included; their earlier flags are
    // passed along with the parts.
    return store_finite_double({v.significand, v.exponent, v.negative}, value.flags);
}
