// The two conversions between decimal digits and doubles that the number rules
// build on, each correctly rounded to nearest with ties to even. Two
// implementations give the same results: the C++ library's <charconv>, and the
// C library's strtod and printf, for standard libraries whose <charconv> has no
// floating-point conversions (the web edition's). The build chooses one for the
// number rules; where it has both, tests hold them against each other.
#pragma once

#include <array>
#include <string_view>

// A finite non-negative double rounded to 16 significant decimal digits: the
// value is digits[0].digits[1..15] times 10^exponent (all zeros and exponent
// 0 for a zero).
struct SixteenDigits {
    std::array<char, 16> digits;
    int exponent;
};

// The longest digit string the conversions take.
inline constexpr int max_conversion_digits = 18;

// digits (1 to max_conversion_digits decimal digits, the first not 0) times
// 10^exponent, for an exponent within +-2,000,000: the nearest double, an
// infinity beyond the largest double's rounding range, and a subnormal or zero
// below the smallest normal one.
namespace charconv_decimal {
double digits_value(std::string_view digits, long exponent);
SixteenDigits sixteen_digits(double magnitude);
} // namespace charconv_decimal

namespace clib_decimal {
double digits_value(std::string_view digits, long exponent);
SixteenDigits sixteen_digits(double magnitude);
} // namespace clib_decimal
