#include "platform/console/decimal_conversion.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace charconv_decimal {

double digits_value(std::string_view digits, long exponent) {
    // from_chars rounds to nearest. Out of range it reports an error and leaves
    // the value alone, for an overflow and an underflow alike; the power of ten
    // of the leading digit tells which one it was.
    std::array<char, 64> text{};
    char* end = std::copy(digits.begin(), digits.end(), text.data());
    *end++ = 'e';
    end = std::to_chars(end, text.data() + text.size(), exponent).ptr;
    double value = 0.0;
    if (std::from_chars(text.data(), end, value).ec == std::errc::result_out_of_range) {
        const long magnitude = exponent + static_cast<long>(digits.size()) - 1;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

SixteenDigits sixteen_digits(double magnitude) {
    // "d.ddddddddddddddde-ddd"
    constexpr int after_point = 15;
    std::array<char, 32> text{};
    const char* end = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                    std::chars_format::scientific, after_point)
                          .ptr;
    SixteenDigits result{};
    result.digits[0] = text[0];
    std::copy_n(text.data() + 2, after_point, result.digits.data() + 1);
    const char* exponent_text = text.data() + 2 + after_point + 1;
    if (*exponent_text == '+') {
        ++exponent_text; // from_chars takes no "+"
    }
    std::from_chars(exponent_text, end, result.exponent);
    return result;
}

} // namespace charconv_decimal
