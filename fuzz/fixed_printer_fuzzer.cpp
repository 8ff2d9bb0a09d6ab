// Any double (the first 8 fuzz bytes) printed as "%10.6f": the text has the
// rules' shape (blanks, an optional "-", digits, ".", six digits, in a field of
// at least ten; a sign exactly on the negative values; nothing but zeros past
// the 16th significant digit), and its value lies within what rounding to 16
// significant digits and then to six decimals allows of the double, and so,
// read back through the console's reader, does the double it gives. All of it
// is worked out exactly, in decimal, from the C library's exact printing.
#include "fuzz_support.h"
#include "platform/console/number_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A non-negative decimal number held exactly: more fraction digits than the
// exact expansion of any double needs (1074), and room for the largest one
// and a carry. Most significant digit first.
constexpr int fraction_digits = 1100;
constexpr int integer_digits = 320;
using Decimal = std::array<std::uint8_t, integer_digits + fraction_digits>;

// From "ddd" or "ddd.ddd".
Decimal decimal_from(std::string_view text) {
    Decimal number{};
    const std::size_t point = std::min(text.find('.'), text.size());
    require(point <= static_cast<std::size_t>(integer_digits), "decimal fits");
    for (std::size_t i = 0; i < point; ++i) {
        number[integer_digits - point + i] = static_cast<std::uint8_t>(text[i] - '0');
    }
    for (std::size_t i = point + 1; i < text.size(); ++i) {
        require(i - point <= static_cast<std::size_t>(fraction_digits), "decimal fits");
        number[integer_digits + (i - point - 1)] = static_cast<std::uint8_t>(text[i] - '0');
    }
    return number;
}

// The exact value of a finite non-negative double (glibc prints it exactly).
Decimal decimal_of(double value) {
    std::array<char, integer_digits + fraction_digits + 8> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.*f", fraction_digits, value);
    require(length > 0 && static_cast<std::size_t>(length) < text.size(), "exact expansion fits");
    return decimal_from({text.data(), static_cast<std::size_t>(length)});
}

// Half a unit of the decimal place worth 10^power: 5 at 10^(power - 1).
Decimal half_unit(int power) {
    Decimal number{};
    const int index = integer_digits - power;
    require(index >= 0 && index < static_cast<int>(number.size()), "half unit fits");
    number[static_cast<std::size_t>(index)] = 5;
    return number;
}

int compare(const Decimal& a, const Decimal& b) {
    const auto [at_a, at_b] = std::mismatch(a.begin(), a.end(), b.begin());
    return at_a == a.end() ? 0 : (*at_a < *at_b ? -1 : 1);
}

Decimal sum(const Decimal& a, const Decimal& b) {
    Decimal result{};
    int carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        const int digit = a[i] + b[i] + carry;
        result[i] = static_cast<std::uint8_t>(digit % 10);
        carry = digit / 10;
    }
    require(carry == 0, "sum fits");
    return result;
}

// a - b for a >= b.
Decimal difference(const Decimal& a, const Decimal& b) {
    Decimal result{};
    int borrow = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        int digit = a[i] - b[i] - borrow;
        borrow = digit < 0 ? 1 : 0;
        result[i] = static_cast<std::uint8_t>(digit + 10 * borrow);
    }
    return result;
}

Decimal half(const Decimal& a) {
    Decimal result{};
    int remainder = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int digit = remainder * 10 + a[i];
        result[i] = static_cast<std::uint8_t>(digit / 2);
        remainder = digit % 2;
    }
    require(remainder == 0, "half fits");
    return result;
}

// |a - b| for two signed values given as sign and magnitude.
Decimal distance(bool a_negative, const Decimal& a, bool b_negative, const Decimal& b) {
    if (a_negative != b_negative) {
        return sum(a, b);
    }
    return compare(a, b) >= 0 ? difference(a, b) : difference(b, a);
}

// The power of ten of the leading digit of value rounded to 16 significant
// digits.
int sixteen_digit_exponent(double magnitude) {
    std::array<char, 40> text{};
    std::snprintf(text.data(), text.size(), "%.15e", magnitude);
    const char* exponent = std::strchr(text.data(), 'e');
    require(exponent != nullptr, "exponent printed");
    return std::atoi(exponent + 1);
}

// Half a unit of the last place of a double's magnitude: the rounding error
// of reading a decimal that gives it.
Decimal half_ulp(double magnitude) {
    const double above = std::nextafter(magnitude, INFINITY);
    const double ulp =
        std::isinf(above) ? magnitude - std::nextafter(magnitude, 0.0) : above - magnitude;
    return half(decimal_of(ulp));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

void check_special(double value, std::string_view printed) {
    if (std::isnan(value)) {
        require(printed == "       nan", "a NaN prints as nan");
    } else {
        require(printed == (value < 0 ? "      -inf" : "       inf"), "an infinity prints as inf");
    }
}

// The body (the text without its blanks) in the rules' shape; returns the
// digits, without the point.
std::string check_shape(double value, std::string_view printed, std::string_view body) {
    require(printed.size() == std::max<std::size_t>(10, body.size()),
            "right-aligned in ten characters, never cut");
    require(printed.substr(0, printed.size() - body.size()).find_first_not_of(' ') ==
                std::string_view::npos,
            "padded with blanks only");
    const bool negative = !body.empty() && body[0] == '-';
    require(negative == (value < 0), "a sign exactly on the negative values");
    const std::string_view number = body.substr(negative ? 1 : 0);
    const std::size_t point = number.find('.');
    require(point != std::string_view::npos && point >= 1 && number.size() == point + 7,
            "digits, a point and six decimals");
    std::string digits;
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (i != point) {
            require(is_digit(number[i]), "only digits around the point");
            digits += number[i];
        }
    }
    require(point == 1 || number[0] != '0', "no leading zeros");
    const std::size_t first_significant = digits.find_first_not_of('0');
    if (first_significant != std::string::npos && digits.size() > first_significant + 16) {
        require(digits.find_first_not_of('0', first_significant + 16) == std::string::npos,
                "zeros past the 16th significant digit");
    }
    return digits;
}

// The printed number in a form the reader takes whole: itself when it fits
// the reader's 64 characters, else its significant digits with an exponent.
std::string readable(std::string_view body, const std::string& digits) {
    if (body.size() <= 64) {
        return std::string(body);
    }
    const std::size_t first = digits.find_first_not_of('0');
    const std::size_t last = digits.find_last_not_of('0');
    const int trailing_zeros = static_cast<int>(digits.size() - 1 - last);
    std::string text = body[0] == '-' ? "-" : "";
    text += digits.substr(first, last - first + 1);
    text += 'e';
    text += std::to_string(trailing_zeros - 6);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 8> raw{};
    std::memcpy(raw.data(), data, std::min(size, raw.size()));
    const double value = std::bit_cast<double>(raw);

    const FixedText text = format_fixed(value, 10, 6);
    const std::string_view printed = text.view();
    if (!std::isfinite(value)) {
        check_special(value, printed);
        return 0;
    }
    const std::string_view body =
        printed.substr(std::min(printed.find_first_not_of(' '), printed.size()));
    const std::string digits = check_shape(value, printed, body);
    const bool negative = value < 0;
    const Decimal printed_value = decimal_from(body.substr(negative ? 1 : 0));
    const Decimal exact = decimal_of(std::fabs(value));

    // Rounding to 16 significant digits is off by at most half a unit of the
    // 16th, and the rounding at the sixth decimal, where the 16 digits reach
    // past it, by at most half a unit of the sixth.
    const int exponent = sixteen_digit_exponent(std::fabs(value));
    Decimal allowed = half_unit(exponent - 15);
    if (exponent - 15 < -6) {
        allowed = sum(allowed, half_unit(-6));
    }
    require(compare(distance(negative, printed_value, negative, exact), allowed) <= 0,
            "printed value within the rounding of the double");

    // Read back through the console's reader.
    const std::string input = readable(body, digits);
    StringSource source{input};
    const ScannedNumber read = scan_number(source);
    require(read.outcome == ScanOutcome::stored && source.position == input.size(),
            "the printed number reads back whole");
    const bool all_zero = digits.find_first_not_of('0') == std::string::npos;
    const double by_libc = all_zero ? 0.0 : std::strtod(std::string(body).c_str(), nullptr);
    require(std::bit_cast<std::uint64_t>(read.value) == std::bit_cast<std::uint64_t>(by_libc),
            "read back as the nearest double (+0 for zero digits)");
    if (std::isinf(read.value)) {
        const Decimal midpoint = sum(decimal_of(DBL_MAX), half_ulp(DBL_MAX));
        require(compare(printed_value, midpoint) >= 0, "only beyond the double range is infinite");
        return 0;
    }
    const Decimal read_exact = decimal_of(std::fabs(read.value));
    require(compare(distance(read.value < 0, read_exact, negative, exact),
                    sum(allowed, half_ulp(std::fabs(read.value)))) <= 0,
            "read back within the rounding of the double");
    return 0;
}
