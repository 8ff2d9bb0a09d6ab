#include "platform/console/number_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

bool is_number_white_space(int byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

double number_value(bool negative, std::string_view significant_digits, long exponent) {
    const std::size_t first_nonzero = significant_digits.find_first_not_of('0');
    if (first_nonzero == std::string_view::npos) {
        return 0.0;
    }
    std::string_view digits = significant_digits.substr(first_nonzero);
    // Digits past the significant ones are dropped the way the reader drops them.
    const std::size_t dropped =
        digits.size() - std::min<std::size_t>(digits.size(), max_significant_digits);
    digits.remove_suffix(dropped);
    exponent = std::clamp(exponent, -number_rules_detail::saturated_exponent,
                          number_rules_detail::saturated_exponent) +
               static_cast<long>(dropped);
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
    return negative ? -value : value;
}

namespace {

inline constexpr int printed_significant_digits = 16;
inline constexpr int max_fixed_precision = 20;

// A finite non-negative value rounded to 16 significant decimal digits: the
// value is digits[0].digits[1..15] times 10^exponent.
struct SixteenDigits {
    std::array<char, printed_significant_digits> digits;
    int exponent;
};

SixteenDigits sixteen_digits(double magnitude) {
    // "d.ddddddddddddddde-ddd"
    std::array<char, 32> text{};
    const char* end = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                    std::chars_format::scientific, printed_significant_digits - 1)
                          .ptr;
    SixteenDigits result{};
    result.digits[0] = text[0];
    std::copy_n(text.data() + 2, printed_significant_digits - 1, result.digits.data() + 1);
    const char* exponent_text = text.data() + 2 + (printed_significant_digits - 1) + 1;
    if (*exponent_text == '+') {
        ++exponent_text; // from_chars takes no "+"
    }
    std::from_chars(exponent_text, end, result.exponent);
    return result;
}

// The digit of the decimal place worth 10^power; '0' beyond the 16 digits.
char digit_at(const SixteenDigits& value, int power) {
    const int index = value.exponent - power;
    return index >= 0 && index < printed_significant_digits ? value.digits[index] : '0';
}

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
    precision = std::clamp(precision, 0, max_fixed_precision);
    const SixteenDigits sixteen = sixteen_digits(std::fabs(value));

    // The printed places run from 10^top down to 10^-precision. places[0] is
    // kept free for a carry out of the top place.
    const int top = std::max(sixteen.exponent, 0);
    const int place_count = top + precision + 1;
    std::array<char, 340> places{};
    places[0] = '0';
    for (int i = 0; i < place_count; ++i) {
        places[i + 1] = digit_at(sixteen, top - i);
    }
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
