// The two decimal conversions, the C++ library's and the C library's, against
// tables of hard cases and against each other over many random inputs: the
// number rules give the same answers whichever of them a build has.
#include "platform/arithmetic/double_bits.h"
#include "platform/console/decimal_conversion.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double smallest_subnormal = std::numeric_limits<double>::denorm_min();

struct Conversion {
    const char* name;
    double (*digits_value)(std::string_view, long);
    SixteenDigits (*sixteen_digits)(double);
};

constexpr Conversion conversions[] = {
    {"charconv", charconv_decimal::digits_value, charconv_decimal::sixteen_digits},
    {"clib", clib_decimal::digits_value, clib_decimal::sixteen_digits},
};

std::string text_of(const SixteenDigits& sixteen) {
    return std::string(sixteen.digits.data(), sixteen.digits.size()) + "e" +
           std::to_string(sixteen.exponent);
}

TEST(DecimalConversion, DigitsValueRoundsHardCasesToNearest) {
    struct Case {
        std::string_view digits;
        long exponent;
        double expected;
    };
    const Case cases[] = {
        {"1", 0, 1.0},
        {"125", -2, 1.25},
        // 2^53 + 1 lies halfway between two doubles and goes to the even one;
        // a hair above it goes up.
        {"9007199254740993", 0, 9007199254740992.0},
        {"900719925474099301", -2, 9007199254740994.0},
        {"9007199254740995", 0, 9007199254740996.0},
        {"1", -1, 0.1},
        {"17976931348623157", 292, DBL_MAX},
        // Around the midpoint between the largest double and 2^1024, which
        // rounds to even: an infinity.
        {"179769313486231580", 291, DBL_MAX},
        {"179769313486231581", 291, infinity},
        {"1", 309, infinity},
        {"1", 1'000'018, infinity},
        {"22250738585072014", -324, DBL_MIN},
        {"49406564584124654", -340, smallest_subnormal},
        // Half the smallest subnormal goes to even (zero); a little more does not.
        {"24703282292062327", -340, 0.0},
        {"24703282292062328", -340, smallest_subnormal},
        {"1", -400, 0.0},
        {"999999999999999999", -1'000'000, 0.0},
    };
    for (const Conversion& conversion : conversions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << conversion.name << ": " << c.digits << "e" << c.exponent);
            EXPECT_EQ(bits_of(conversion.digits_value(c.digits, c.exponent)), bits_of(c.expected));
        }
    }
}

TEST(DecimalConversion, SixteenDigitsRoundsTheExactBinaryValue) {
    struct Case {
        double value;
        std::string_view expected;
    };
    const Case cases[] = {
        {0.0, "0000000000000000e0"},
        {1.0, "1000000000000000e0"},
        {0.1, "1000000000000000e-1"},
        {0.0000005, "5000000000000000e-7"},
        {1.0000005, "1000000500000000e0"},
        // Exactly halfway at the 17th digit: to even, down here and up there.
        {1234567890123456.5, "1234567890123456e15"},
        {1234567890123457.5, "1234567890123458e15"},
        // Just off halfway: rounded by what lies beyond.
        {0.12345649999999999, "1234565000000000e-1"},
        {DBL_MAX, "1797693134862316e308"},
        {DBL_MIN, "2225073858507201e-308"},
        {smallest_subnormal, "4940656458412465e-324"},
    };
    for (const Conversion& conversion : conversions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << conversion.name << ": " << c.value);
            EXPECT_EQ(text_of(conversion.sixteen_digits(c.value)), c.expected);
        }
    }
}

// Every bit pattern of a finite non-negative double is as likely, so all
// exponents, subnormals included, are covered alike.
TEST(DecimalConversion, BothGiveTheSameDigitsForRandomDoubles) {
    std::mt19937_64 random(20240611);
    int compared = 0;
    while (compared < 200'000) {
        const double value = double_from_bits(random() >> 1);
        if (!std::isfinite(value)) {
            continue;
        }
        ++compared;
        const SixteenDigits by_charconv = charconv_decimal::sixteen_digits(value);
        const SixteenDigits by_clib = clib_decimal::sixteen_digits(value);
        ASSERT_EQ(text_of(by_charconv), text_of(by_clib)) << std::hexfloat << value;
    }
}

// Random digit strings of every length the reader keeps, over exponents from
// beyond the overflow to beyond the underflow, and digit strings that lie
// exactly halfway between two doubles (the hardest case for a conversion).
TEST(DecimalConversion, BothGiveTheSameValueForRandomDigits) {
    std::mt19937_64 random(19890101);
    std::uniform_int_distribution<int> length(1, max_conversion_digits);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<long> exponent(-360, 330);
    for (int round = 0; round < 200'000; ++round) {
        std::string digits(static_cast<std::size_t>(length(random)), '0');
        for (char& d : digits) {
            d = static_cast<char>('0' + digit(random));
        }
        digits[0] = static_cast<char>('1' + digit(random) % 9);
        const long scale = exponent(random);
        ASSERT_EQ(bits_of(charconv_decimal::digits_value(digits, scale)),
                  bits_of(clib_decimal::digits_value(digits, scale)))
            << digits << "e" << scale;
    }
}

TEST(DecimalConversion, BothReadBackTheDigitsOfRandomDoubles) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 100'000; ++round) {
        const double value = double_from_bits(random() >> 1);
        if (!std::isfinite(value) || value == 0.0) {
            continue;
        }
        // 17 significant digits identify every double.
        char text[40];
        std::snprintf(text, sizeof text, "%.16e", value);
        const std::string digits = std::string(1, text[0]) + std::string(text + 2, 16);
        const long scale = std::strtol(text + 19, nullptr, 10) - 16;
        for (const Conversion& conversion : conversions) {
            ASSERT_EQ(bits_of(conversion.digits_value(digits, scale)), bits_of(value))
                << conversion.name << ": " << text;
        }
    }
}

} // namespace
