/*
 * Turns scanned digits into a double and a double into fixed-point text, leaving the exact step
 * between decimal and binary to whichever conversion set the build selected. Around that step it
 * trims digits and adjusts exponents on the way in, and on the way out rounds a second time, on
 * characters, before padding. It keeps no state between calls.
 */
#include "platform/console/number_rules.h"

#include "platform/console/decimal_conversion.h"

#include <algorithm>
#include <cmath>

// The conversions the build chose: the C++ library's where it has them, else
// the C library's.
#if MANDELVIEW_CHARCONV_DECIMAL
namespace decimal = charconv_decimal;
#else
namespace decimal = clib_decimal;
#endif

static_assert(max_significant_digits <= max_conversion_digits);

// Takes an int so that the -1 of an ended source is simply not white space, which stops the loops
// that skip it.
bool is_number_white_space(int byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

double number_value(bool negative, std::string_view significant_digits, long exponent) {
    // The conversions require a non-zero first digit. All zeros, or no digits, return before the
    // sign is looked at.
    const std::size_t first_nonzero = significant_digits.find_first_not_of('0');
    if (first_nonzero == std::string_view::npos) {
        return 0.0;
    }
    std::string_view digits = significant_digits.substr(first_nonzero);
    // Digits past the significant ones are dropped the way the reader drops them.
    const std::size_t dropped =
        digits.size() - std::min<std::size_t>(digits.size(), max_significant_digits);
    digits.remove_suffix(dropped);
    // Each dropped digit raises the power by one: 20 digits with exponent 0 become 18 with
    // exponent 2. Clamping first keeps the sum from overflowing and within the range digits_value
    // accepts.
    exponent = std::clamp(exponent, -number_rules_detail::saturated_exponent,
                          number_rules_detail::saturated_exponent) +
               static_cast<long>(dropped);
    const double value = decimal::digits_value(digits, exponent);
    return negative ? -value : value;
}

namespace {

inline constexpr int printed_significant_digits = 16;
inline constexpr int max_fixed_precision = 20;

// The digit of the decimal place worth 10^power; '0' beyond the 16 digits.
char digit_at(const SixteenDigits& value, int power) {
    // For 123.4 the exponent is 2, so the tenths (power -1) are at index 3. Places above the
    // leading digit give a negative index and read as '0', as the units of 0.05 do.
    const int index = value.exponent - power;
    return index >= 0 && index < printed_significant_digits ? value.digits[index] : '0';
}

// A negative width counts as 0, and a width beyond the 360 characters of FixedText is reduced to
// that.
FixedText right_aligned(std::string_view body, int width) {
    FixedText result;
    const std::size_t field = std::max(body.size(), static_cast<std::size_t>(std::max(width, 0)));
    const std::size_t size = std::min(field, result.chars.size());
    const std::size_t padding = size - std::min(size, body.size());
    std::fill_n(result.chars.begin(), padding, ' ');
    std::copy_n(body.begin(), size - padding, result.chars.begin() + padding);
    result.size = size;
    return result;
}

} // namespace

FixedText format_fixed(double value, int width, int precision) {
    if (std::isnan(value)) {
        return right_aligned("nan", width);
    }
    if (std::isinf(value)) {
        return right_aligned(value < 0 ? "-inf" : "inf", width);
    }
    // Bounds the arrays below: the largest double has top 308, so at precision 20 there are 329
    // places plus the carry slot.
    precision = std::clamp(precision, 0, max_fixed_precision);
    const SixteenDigits sixteen = decimal::sixteen_digits(std::fabs(value));

    // The printed places run from 10^top down to 10^-precision. places[0] is
    // kept free for a carry out of the top place.
    const int top = std::max(sixteen.exponent, 0);
    const int place_count = top + precision + 1;
    std::array<char, 340> places{};
    places[0] = '0';
    for (int i = 0; i < place_count; ++i) {
        places[i + 1] = digit_at(sixteen, top - i);
    }
    // Rounds half up on the characters: 0.125 at precision 2 gives 0.13. For 9.996 the places 0999
    // become 1000, the '0' in places[0] stopping the run of nines and taking the carry; first is
    // then 0 and two integer digits print, as 10.00.
    if (digit_at(sixteen, -precision - 1) >= '5') {
        int i = place_count;
        while (places[i] == '9') {
            places[i--] = '0';
        }
        ++places[i];
    }
    const int first = places[0] == '0' ? 1 : 0;
    const int integer_digits = top + 1 + (1 - first);

    std::array<char, 360> body{};
    std::size_t size = 0;
    // Tests the value rather than the rounded digits, so -0.001 at precision 2 prints as -0.00.
    if (value < 0) {
        body[size++] = '-';
    }
    const char* digits = places.data() + first;
    size = std::copy_n(digits, integer_digits, body.data() + size) - body.data();
    if (precision > 0) {
        body[size++] = '.';
        size = std::copy_n(digits + integer_digits, precision, body.data() + size) - body.data();
    }
    return right_aligned({body.data(), size}, width);
}
