/*
 * Checks text against number in both directions with tables of inputs and exact expected results:
 * scanning text into doubles, turning digits and an exponent into a double, and printing a double
 * with fixed decimals. Scanning runs through scan_formatted over a StringSource, whose position
 * afterwards shows how much was consumed; the main table also puts a TextModeSource in between,
 * which is then tested alone. Doubles that were read are compared by bit pattern, printed ones as
 * text. The tests share only constants and small helpers, so they may run in any order.
 */
#include "platform/arithmetic/double_bits.h"
#include "platform/console/number_rules.h"

#include <array>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// About 4.94e-324. Half of it is about 2.47e-324, which is why 2.5e-324 must round up to it and
// 2.4e-324 down to zero.
constexpr double smallest_subnormal = std::numeric_limits<double>::denorm_min();
// Preset in every target, so a target that received nothing is recognisable.
constexpr double sentinel = -7777.125;
// A row whose values are just {} means the same for all four targets, since its optionals start
// out empty.
constexpr std::nullopt_t unchanged = std::nullopt;

// Comparing bits tells -0.0 from 0.0, which == does not, and allows no error in the last place.
// The underflow row needs this: "-0" must give 0.0, but "-1e-400" must give -0.0.
std::uint64_t bits(double value) {
    return bits_of(value);
}

struct ReadCase {
    std::string label;
    std::string input;
    // Conversions that stored a value, or -1 if the input ended before the first of them; a byte
    // that does not fit gives 0 instead. It is not the index of the last target filled: a lone
    // sign uses up a target uncounted, so "+ -. . 7" gives 1 with the 7 in the fourth target.
    int count;
    // unchanged: the target keeps the sentinel.
    std::array<std::optional<double>, 4> values;
    // What the raw source still holds after the scan.
    std::string unread;
};

// Inputs are std::string because some are built by length and one begins with a NUL. That one
// needs its explicit length of 7: taken as a C string it would be empty and test the end of input
// (-1) instead of a mismatch (0).
std::vector<ReadCase> read_cases() {
    // A number takes at most 64 characters and keeps its first 18 digits, so 64 ones read as
    // eighteen ones e46 (64 - 18). A minus counts towards the 64: after it only 63 ones fit,
    // giving e45, and the last one becomes the next number.
    const std::string ones_64(64, '1');
    const std::string nines_10000(10000, '9');
    // Dropping digits can change the side of a midpoint: 1.797693134862315808e308 lies above the
    // overflow midpoint, but its first 18 digits lie below it, so DBL_MAX is expected. An exponent
    // letter and sign without digits are still consumed, which is why "1e-x" leaves "x" and not
    // "e-x".
    return {
        {"prompt example", "-2 1.5 -1.25 1.25\n", 4, {-2.0, 1.5, -1.25, 1.25}, "\n"},
        {"one number a line", "-2\n1.5\n-1.25\n1.25\n", 4, {-2.0, 1.5, -1.25, 1.25}, "\n"},
        {"every kind of white space", " \t\v\f\r\n1\n\n 2 \r3\t\r\n4", 4, {1.0, 2.0, 3.0, 4.0}, ""},
        {"CR LF line ends", "1\r\n2\r\n3\r\n4\r\n", 4, {1.0, 2.0, 3.0, 4.0}, "\n"},
        {"minus starts the next number", "1-2 3 4", 4, {1.0, -2.0, 3.0, 4.0}, ""},
        {"second point starts the next number", "1.2.3 4", 3, {1.2, 0.3, 4.0, unchanged}, ""},
        {"point first or last, bare exponent letter", ".5 5. 1e 2", 4, {0.5, 5.0, 1.0, 2.0}, ""},
        {"exponent signs", "1e+ 1E-2 +3 4e+1", 4, {1.0, 0.01, 3.0, 40.0}, ""},
        {"exponent sign without digits",
         "1e-x 2 3 4",
         1,
         {1.0, unchanged, unchanged, unchanged},
         "x 2 3 4"},
        {"65-digit run splits after 64",
         std::string(65, '1') + " 3 4",
         4,
         {111111111111111111e46, 1.0, 3.0, 4.0},
         ""},
        {"plus is not counted, minus is",
         "+" + ones_64 + " -" + ones_64 + " 5",
         4,
         {111111111111111111e46, -111111111111111111e45, 1.0, 5.0},
         ""},
        // Correct rounding of all 19 digits would give 9007199254740994; the
        // first 18 lie exactly halfway and round to even.
        {"19th digit is dropped, not rounded in",
         "9007199254740993.001 1 2 3",
         4,
         {9007199254740992.0, 1.0, 2.0, 3.0},
         ""},
        {"25-digit numbers keep their magnitude",
         "1234567890123456789012345 -9999999999999999999999999 "
         "0.0000000000000000000000001234567890123456789 1",
         4,
         {123456789012345678e7, -999999999999999999e7, 123456789012345678e-42, 1.0},
         ""},
        {"underflow to zero keeps the sign",
         "-0 -0.000e5 -1e-400 1e-400",
         4,
         {0.0, 0.0, -0.0, 0.0},
         ""},
        {"overflow", "-1e400 1 -1 1", 4, {-infinity, 1.0, -1.0, 1.0}, ""},
        {"around the midpoint above the largest double",
         "1.7976931348623158e308 1.797693134862315807e308 1.79769313486231581e308 "
         "-1.7976931348623159e308",
         4,
         {DBL_MAX, DBL_MAX, infinity, -infinity},
         ""},
        {"digits past the midpoint that are dropped",
         "1.797693134862315808e308 1.7976931348623158079999e308 1 2",
         4,
         {DBL_MAX, DBL_MAX, 1.0, 2.0},
         ""},
        {"subnormals",
         "4.9e-324 2.5e-324 2.4e-324 -2.4e-324",
         4,
         {smallest_subnormal, smallest_subnormal, 0.0, -0.0},
         ""},
        // The 64-character limit splits the run: "1e" and 62 exponent digits,
        // then three numbers of 64 nines; the rest stays unread.
        {"10,000-digit exponent",
         "1e" + nines_10000,
         4,
         {infinity, 999999999999999999e46, 999999999999999999e46, 999999999999999999e46},
         std::string(10000 - 62 - 3 * 64, '9')},
        {"fifth number stays unread", "1 2 3 4 5\n", 4, {1.0, 2.0, 3.0, 4.0}, " 5\n"},
        {"Ctrl-Z ends the input", "1 2\x1a 3 4", 2, {1.0, 2.0, unchanged, unchanged}, "\x1a 3 4"},
        {"Ctrl-Z first",
         "\x1a"
         "1 2 3 4",
         -1,
         {},
         "\x1a"
         "1 2 3 4"},
        {"fewer than four numbers", "1 2\n", 2, {1.0, 2.0, unchanged, unchanged}, ""},
        {"empty input", "", -1, {}, ""},
        {"only white space", " \r\n\t", -1, {}, ""},
        {"lone sign takes a target", "- 1 2 3 4", 3, {unchanged, 1.0, 2.0, 3.0}, " 4"},
        {"lone signs and points", "+ -. . 7", 1, {unchanged, unchanged, unchanged, 7.0}, ""},
        {"lone sign, then end of input", "-", -1, {}, ""},
        {"no number first", "x 1 2 3", 0, {}, "x 1 2 3"},
        {"exponent letter cannot start a number", "e5 1 2 3", 0, {}, "e5 1 2 3"},
        {"NUL cannot start a number",
         std::string("\0 1 2 3", 7),
         0,
         {},
         std::string("\0 1 2 3", 7)},
        {"no number later", "1 2 x", 2, {1.0, 2.0, unchanged, unchanged}, "x"},
    };
}

TEST(ScanFormatted, ReadsFourNumbersByTheRules) {
    for (const ReadCase& c : read_cases()) {
        SCOPED_TRACE(c.label);
        StringSource raw{c.input};
        TextModeSource<StringSource> in{raw};
        std::array<double, 4> values;
        values.fill(sentinel);
        const std::array<double*, 4> targets{&values[0], &values[1], &values[2], &values[3]};

        EXPECT_EQ(scan_formatted(in, "%lf %lf %lf %lf", targets), c.count);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double expected = c.values[i].value_or(sentinel);
            EXPECT_EQ(bits(values[i]), bits(expected))
                << "target " << i << ": " << values[i] << " expected " << expected;
        }
        // The position is that of the raw source, below the text-mode layer. To end the 4 in
        // "4\r\n" that layer must look past the CR, so only "\n" is left, whereas a plain "\n"
        // after the last number is left untouched.
        EXPECT_EQ(std::string_view(c.input).substr(raw.position), c.unread);
    }
}

// Scans the StringSource directly, without the text-mode layer. A literal that does not match
// stays unread, as ";2" does, and the conversions before it still count.
TEST(ScanFormatted, LiteralBytesMustMatch) {
    struct Case {
        std::string_view format;
        std::string_view input;
        int count;
        std::string_view unread;
    };
    const Case cases[] = {
        {"%lf,%lf", "1,2", 2, ""}, {"%lf,%lf", "1;2", 1, ";2"}, {"%lf,%lf", "1", 1, ""},
        {",%lf", ";1", 0, ";1"},   {",%lf", "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " on " << c.input);
        StringSource in{c.input};
        double first = sentinel;
        double second = sentinel;
        const std::array<double*, 2> targets{&first, &second};
        EXPECT_EQ(scan_formatted(in, c.format, targets), c.count);
        EXPECT_EQ(c.input.substr(in.position), c.unread);
    }
}

TEST(TextModeSource, JoinsCrLfAndStopsAtCtrlZ) {
    // The literal is split because c is a hexadecimal digit and would otherwise become part of the
    // \x1a escape.
    const std::string_view input = "a\r\rb\r\n\r\x1a"
                                   "c";
    StringSource raw{input};
    TextModeSource<StringSource> in{raw};
    std::string read;
    // Of the four CRs only the one directly before the LF disappears; those followed by CR, b or
    // Ctrl-Z are passed on.
    while (in.peek() != -1) {
        read += static_cast<char>(in.peek());
        in.advance();
    }
    EXPECT_EQ(read, "a\r\rb\n\r");
    // Advancing at the end must change nothing: Ctrl-Z remains the next raw byte and the end is
    // reported again.
    in.advance();
    EXPECT_EQ(in.peek(), -1);
    EXPECT_EQ(input.substr(raw.position), "\x1a"
                                          "c");
}

TEST(NumberValue, ExtremeExponentsAndZeroDigits) {
    struct Case {
        bool negative;
        std::string_view digits;
        long exponent;
        double expected;
    };
    // The limits of long catch exponent arithmetic that would overflow, such as adding a digit
    // count to LONG_MAX. Digits that are all zero, or absent, lose their minus sign, while a
    // nonzero value that underflows keeps it.
    const Case cases[] = {
        {false, "1", LONG_MAX, infinity},
        {true, "1", LONG_MIN, -0.0},
        {true, "000", 5, 0.0},
        {true, "", 0, 0.0},
        {false, "17976931348623158", 292, DBL_MAX},
        {true, "25", -325, -smallest_subnormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.digits << "e" << c.exponent);
        EXPECT_EQ(bits(number_value(c.negative, c.digits, c.exponent)), bits(c.expected));
    }
}

TEST(FormatFixed, PrintsTenWideSixDecimals) {
    struct Case {
        double value;
        std::string expected;
    };
    // DBL_MAX has 309 digits before the point: 16 significant ones, then these 293 zeros.
    const std::string zeros_293(293, '0');
    // Rounding happens twice: first to 16 significant digits, then to the decimals with halves
    // going away from zero. So 0.12345649999999999 first becomes 0.1234565000000000 and then
    // 0.123457. The width is a minimum: 9999.9999995 carries into 10000.000000, twelve characters,
    // and is not cut.
    const Case cases[] = {
        {-2.0, " -2.000000"},
        {1.5, "  1.500000"},
        {-1.25, " -1.250000"},
        {0.0, "  0.000000"},
        {-0.0, "  0.000000"},
        {-0.0000001, " -0.000000"},
        {-0.0000004999999, " -0.000000"},
        {0.0000004999999, "  0.000000"},
        // The doubles lie below the halfway point, their 16-digit strings on it.
        {-0.0000005, " -0.000001"},
        {1.0000005, "  1.000001"},
        {0.12345649999999999, "  0.123457"},
        // Exactly halfway in binary too: rounds up, not to even.
        {0.0078125, "  0.007813"},
        // The 16-digit string ends at the fifth decimal.
        {12345678901.123456, "12345678901.123460"},
        {9.9999996, " 10.000000"},
        {9999.9999995, "10000.000000"},
        {smallest_subnormal, "  0.000000"},
        {-1e-300, " -0.000000"},
        {1e20, "100000000000000000000.000000"},
        {1e300, "1" + std::string(300, '0') + ".000000"},
        {-DBL_MAX, "-1797693134862316" + zeros_293 + ".000000"},
        {infinity, "       inf"},
        {-infinity, "      -inf"},
        {std::numeric_limits<double>::quiet_NaN(), "       nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value);
        EXPECT_EQ(format_fixed(c.value, 10, 6).view(), c.expected);
    }
}

TEST(FormatFixed, OtherWidthsAndPrecisions) {
    struct Case {
        double value;
        int width;
        int precision;
        std::string expected;
    };
    // Precision 0 drops the point as well, and 99.5 shows a carry that adds a digit. The last row
    // gives the longest text here, 331 characters: sign, 309 digits, point and 20 decimals.
    const Case cases[] = {
        {3.14159, 0, 2, "3.14"},
        {1.0, 12, 3, "       1.000"},
        {2.5, 5, 0, "    3"},
        {-0.5, 0, 0, "-1"},
        {0.05, 0, 1, "0.1"},
        {99.5, 0, 0, "100"},
        {-DBL_MAX, 0, 20, "-1797693134862316" + std::string(293, '0') + "." + std::string(20, '0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " %" << c.width << "." << c.precision << "f");
        EXPECT_EQ(format_fixed(c.value, c.width, c.precision).view(), c.expected);
    }
}

} // namespace
