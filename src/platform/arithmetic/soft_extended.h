// The x87 extended format in software: a sign, a 15-bit exponent and a 64-bit
// significand with an explicit integer bit, as the coprocessor holds a value in
// its registers. Every operation is rounded to 64 bits, to nearest with ties
// to even, over the extended exponent range (with gradual underflow), and
// raises the exceptions the coprocessor raises: invalid operation, division by
// zero and overflow. The store to a double rounds the 64-bit value once more,
// to 53 bits, as the coprocessor's store does.
#pragma once

#include <cstdint>

// Exception flags, at the bit positions of the x87 status word.
inline constexpr std::uint8_t soft_invalid = 0x01;
inline constexpr std::uint8_t soft_divide_by_zero = 0x04;
inline constexpr std::uint8_t soft_overflow = 0x08;

struct SoftExtended {
    std::uint64_t significand = 0;   // bit 63 is the integer bit
    std::uint16_t sign_exponent = 0; // bit 15 the sign, bits 0-14 the biased exponent
    // The exceptions raised while computing this value, from its operands on.
    std::uint8_t flags = 0;

    SoftExtended() = default;
    // Exact: every double is a value of the extended format.
    explicit SoftExtended(double value);
};

SoftExtended soft_add(SoftExtended a, SoftExtended b);
SoftExtended soft_subtract(SoftExtended a, SoftExtended b);
SoftExtended soft_multiply(SoftExtended a, SoftExtended b);
SoftExtended soft_divide(SoftExtended a, SoftExtended b);

inline SoftExtended operator+(SoftExtended a, SoftExtended b) {
    return soft_add(a, b);
}
inline SoftExtended operator-(SoftExtended a, SoftExtended b) {
    return soft_subtract(a, b);
}
inline SoftExtended operator*(SoftExtended a, SoftExtended b) {
    return soft_multiply(a, b);
}
inline SoftExtended operator/(SoftExtended a, SoftExtended b) {
    return soft_divide(a, b);
}

struct SoftStored {
    double value;
    // The value's flags and the store's own: overflow when a finite value is
    // beyond the double range after rounding.
    std::uint8_t flags;
};

// The store of value to a double, rounded to nearest with ties to even, to a
// subnormal where it is too small for a normal double.
SoftStored soft_store_double(SoftExtended value);
