#include "platform/console/decimal_conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace clib_decimal {

// strtod rounds to nearest (glibc and musl both convert exactly), gives an
// infinity on overflow and the rounded subnormal or zero on underflow; the
// ERANGE it sets for both says nothing the value does not.
double digits_value(std::string_view digits, long exponent) {
    std::array<char, 64> text{};
    char* end = std::copy(digits.begin(), digits.end(), text.data());
    std::snprintf(end, static_cast<std::size_t>(text.data() + text.size() - end), "e%ld", exponent);
    return std::strtod(text.data(), nullptr);
}

// printf's "%.15e" is as exact as to_chars with the same precision: the
// digits of the exact binary value, rounded to nearest with ties to even.
SixteenDigits sixteen_digits(double magnitude) {
    // "d.ddddddddddddddde-ddd"
    constexpr int after_point = 15;
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.*e", after_point, magnitude);
    SixteenDigits result{};
    result.digits[0] = text[0];
    std::copy_n(text.data() + 2, after_point, result.digits.data() + 1);
    result.exponent = static_cast<int>(std::strtol(text.data() + 2 + after_point + 1, nullptr, 10));
    return result;
}

} // namespace clib_decimal
