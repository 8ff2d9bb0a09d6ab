#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/soft_extended.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

using X = SoftExtended;

X power_of_two(int exponent) {
    // 2^exponent for any exponent of the extended range, through doubles.
    X result(1.0);
    while (exponent > 1000) {
        result = result * X(std::ldexp(1.0, 1000));
        exponent -= 1000;
    }
    while (exponent < -1000) {
        result = result * X(std::ldexp(1.0, -1000));
        exponent += 1000;
    }
    return result * X(std::ldexp(1.0, exponent));
}

struct Bits {
    std::uint16_t sign_exponent;
    std::uint64_t significand;
};

void expect_bits(const X& value, Bits expected, const std::string& what) {
    EXPECT_EQ(value.sign_exponent, expected.sign_exponent) << what;
    EXPECT_EQ(value.significand, expected.significand) << what;
}

TEST(SoftExtended, DoublesConvertExactly) {
    struct Case {
        double value;
        Bits expected;
    };
    const Case cases[] = {
        {1.0, {0x3FFF, 0x8000000000000000}},
        {-2.5, {0xC000, 0xA000000000000000}},
        {DBL_MAX, {0x43FE, 0xFFFFFFFFFFFFF800}},
        {DBL_MIN, {0x3C01, 0x8000000000000000}},
        {DBL_TRUE_MIN, {0x3BCD, 0x8000000000000000}},     // subnormal 2^-1074
        {3 * DBL_TRUE_MIN, {0x3BCE, 0xC000000000000000}}, // normalised in the extended format
        {0.0, {0x0000, 0}},
        {-0.0, {0x8000, 0}},
        {HUGE_VAL, {0x7FFF, 0x8000000000000000}},
        {-HUGE_VAL, {0xFFFF, 0x8000000000000000}},
    };
    for (const Case& c : cases) {
        expect_bits(X(c.value), c.expected, std::to_string(c.value));
        EXPECT_EQ(bits_of(soft_store_double(X(c.value)).value), bits_of(c.value)) << c.value;
    }
}

TEST(SoftExtended, OperationsRoundTo64BitsTiesToEven) {
    struct Case {
        const char* what;
        X value;
        Bits expected;
    };
    const X one(1.0);
    const Case cases[] = {
        // Exactly half of the last place: to the even neighbour, down or up.
        {"1 + 2^-64", one + power_of_two(-64), {0x3FFF, 0x8000000000000000}},
        {"(1 + 2^-63) + 2^-64",
         (one + power_of_two(-63)) + power_of_two(-64),
         {0x3FFF, 0x8000000000000002}},
        // A bit far below the half decides through the sticky bit.
        {"1 + (2^-64 + 2^-120)",
         one + (power_of_two(-64) + power_of_two(-120)),
         {0x3FFF, 0x8000000000000001}},
        // Below a power of two the places are half as wide: 1 - 2^-65 is a tie,
        // and anything more rounds down.
        {"1 - 2^-65", one - power_of_two(-65), {0x3FFF, 0x8000000000000000}},
        {"1 - (2^-65 + 2^-125)",
         one - (power_of_two(-65) + power_of_two(-125)),
         {0x3FFE, 0xFFFFFFFFFFFFFFFF}},
        // The last bit of the smaller operand falls out of the 128 working bits:
        // only the sticky bit tells these from the ties above.
        {"1 + (2^-64 + 2^-127)",
         one + (power_of_two(-64) + power_of_two(-127)),
         {0x3FFF, 0x8000000000000001}},
        {"1 - (2^-65 + 2^-128)",
         one - (power_of_two(-65) + power_of_two(-128)),
         {0x3FFE, 0xFFFFFFFFFFFFFFFF}},
        // Products of doubles keep 64 of their up to 106 bits.
        {"0.1 * 0.1", X(0.1) * X(0.1), {0x3FF8, 0xA3D70A3D70A3DC29}},
        {"1/3", one / X(3.0), {0x3FFD, 0xAAAAAAAAAAAAAAAB}},
        {"2/3", X(2.0) / X(3.0), {0x3FFE, 0xAAAAAAAAAAAAAAAB}},
        {"3.5 / 320", X(3.5) / X(320.0), {0x3FF8, 0xB333333333333333}},
        {"2.5 / 200", X(2.5) / X(200.0), {0x3FF8, 0xCCCCCCCCCCCCCCCD}},
        // The extended range: far beyond the doubles on both sides.
        {"2^16000", power_of_two(16000), {0x7E7F, 0x8000000000000000}},
        {"2^-16382", power_of_two(-16382), {0x0001, 0x8000000000000000}},
        // Extended subnormals, rounded at their fixed last place.
        {"2^-16383", power_of_two(-16383), {0x0000, 0x4000000000000000}},
        {"2^-16383 (1 + 2^-63)",
         power_of_two(-16383) * (one + power_of_two(-63)),
         {0x0000, 0x4000000000000000}},
        {"2^-16383 (1 + 3 * 2^-63)",
         power_of_two(-16383) * (one + power_of_two(-63) * X(3.0)),
         {0x0000, 0x4000000000000002}},
        {"2^-16445", power_of_two(-16445), {0x0000, 1}},
        {"2^-16446", power_of_two(-16445) / X(2.0), {0x0000, 0}},
    };
    for (const Case& c : cases) {
        expect_bits(c.value, c.expected, c.what);
        EXPECT_EQ(c.value.flags, 0) << c.what;
    }
}

TEST(SoftExtended, ZerosHaveTheirSigns) {
    const X one(1.0);
    const X zero(0.0);
    const X negative_zero(-0.0);
    EXPECT_EQ((one - one).sign_exponent, 0x0000);
    EXPECT_EQ((X(-1.0) + one).sign_exponent, 0x0000);
    EXPECT_EQ((negative_zero + negative_zero).sign_exponent, 0x8000);
    EXPECT_EQ((negative_zero - zero).sign_exponent, 0x8000);
    EXPECT_EQ((zero + negative_zero).sign_exponent, 0x0000);
    EXPECT_EQ((negative_zero * one).sign_exponent, 0x8000);
    EXPECT_EQ((zero / X(-3.0)).sign_exponent, 0x8000);
    expect_bits(negative_zero + one, {0x3FFF, 0x8000000000000000}, "-0 + 1");
    expect_bits(zero - one, {0xBFFF, 0x8000000000000000}, "0 - 1");
}

TEST(SoftExtended, TheStoreRoundsThe64BitValueTo53Bits) {
    const X one(1.0);
    struct Case {
        const char* what;
        X value;
        double expected;
    };
    const Case cases[] = {
        // 1 + 2^-53 + 2^-78 first becomes the tie 1 + 2^-53, which goes to
        // even: 1, where one rounding of the exact sum gives 1 + 2^-52.
        {"1 + (2^-53 + 2^-78)", one + (power_of_two(-53) + power_of_two(-78)), 1.0},
        {"1 + (2^-53 + 2^-60)", one + (power_of_two(-53) + power_of_two(-60)), 1.0 + DBL_EPSILON},
        {"1 + 3 * 2^-53", one + power_of_two(-53) * X(3.0), 1.0 + 2 * DBL_EPSILON},
        // Subnormal doubles, at their fixed last place.
        {"DBL_MIN / 4", X(DBL_MIN) / X(4.0), DBL_MIN / 4},
        {"2^-1075", X(DBL_TRUE_MIN) / X(2.0), 0.0},
        {"3 * 2^-1075", X(DBL_TRUE_MIN) * X(1.5), 2 * DBL_TRUE_MIN},
        {"2^-1075 + 2^-1100", X(DBL_TRUE_MIN) / X(2.0) + power_of_two(-1100), DBL_TRUE_MIN},
        // The same with the last bit shifted out when the value is made subnormal.
        {"2^-1075 + 2^-1138", X(DBL_TRUE_MIN) / X(2.0) + power_of_two(-1138), DBL_TRUE_MIN},
        // Half a subnormal place below the smallest normal rounds up to it.
        {"DBL_MIN - 2^-1075", X(DBL_MIN) - X(DBL_TRUE_MIN) / X(2.0), DBL_MIN},
        {"DBL_MIN - 2^-1074", X(DBL_MIN) - X(DBL_TRUE_MIN), DBL_MIN - DBL_TRUE_MIN},
        {"-(DBL_MIN - 2^-1075)", X(DBL_TRUE_MIN) / X(2.0) - X(DBL_MIN), -DBL_MIN},
        // Just below half a place above the largest double: no overflow.
        {"DBL_MAX + 2^970 - 2^960", X(DBL_MAX) + (power_of_two(970) - power_of_two(960)), DBL_MAX},
    };
    for (const Case& c : cases) {
        const SoftStored stored = soft_store_double(c.value);
        EXPECT_EQ(bits_of(stored.value), bits_of(c.expected)) << c.what;
        EXPECT_EQ(stored.flags, 0) << c.what;
    }
}

TEST(SoftExtended, OverflowIsFlaggedWhereTheRoundedValueLeavesTheRange) {
    const X largest(DBL_MAX);
    struct Case {
        const char* what;
        X value;
    };
    const Case cases[] = {
        {"DBL_MAX + 2^970", largest + power_of_two(970)},
        // Less than half a place above, but rounded up to the tie at 64 bits.
        {"DBL_MAX + 2^970 - 2^900", largest + power_of_two(970) - power_of_two(900)},
        {"DBL_MAX * 2", largest * X(2.0)},
        {"-DBL_MAX - DBL_MAX", X(-DBL_MAX) - largest},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.flags, 0) << c.what << ": the extended value is in range";
        const SoftStored stored = soft_store_double(c.value);
        EXPECT_EQ(stored.flags, soft_overflow) << c.what;
        EXPECT_TRUE(std::isinf(stored.value)) << c.what;
    }
    // Beyond the extended range itself.
    const X huge = power_of_two(16000);
    const X beyond = huge * power_of_two(1000);
    EXPECT_EQ(beyond.flags, soft_overflow);
    expect_bits(beyond, {0x7FFF, 0x8000000000000000}, "2^17000");
    EXPECT_EQ((beyond - huge).flags, soft_overflow) << "flags stay with the values made from it";
}

TEST(SoftExtended, InvalidOperationsGiveTheIndefiniteNaN) {
    const X infinity(HUGE_VAL);
    const X zero(0.0);
    struct Case {
        const char* what;
        X value;
    };
    const Case cases[] = {
        {"inf - inf", infinity - infinity},
        {"-inf + inf", X(-HUGE_VAL) + infinity},
        {"0 * inf", zero * infinity},
        {"inf * -0", infinity * X(-0.0)},
        {"0 / 0", zero / zero},
        {"inf / inf", infinity / X(-HUGE_VAL)},
        {"(inf - inf) + 1", (infinity - infinity) + X(1.0)},
    };
    for (const Case& c : cases) {
        expect_bits(c.value, {0xFFFF, 0xC000000000000000}, c.what);
        EXPECT_EQ(c.value.flags, soft_invalid) << c.what;
        const SoftStored stored = soft_store_double(c.value);
        EXPECT_EQ(bits_of(stored.value), 0xFFF8000000000000) << c.what;
        EXPECT_EQ(stored.flags, soft_invalid) << c.what;
    }
}

TEST(SoftExtended, InfinitiesFromInfiniteOperandsRaiseNothing) {
    const X infinity(HUGE_VAL);
    EXPECT_EQ((infinity + infinity).flags, 0);
    EXPECT_EQ((infinity / X(320.0)).flags, 0);
    EXPECT_EQ((X(1.0) - infinity).sign_exponent, 0xFFFF);
    EXPECT_EQ((X(1.0) / infinity).sign_exponent, 0x0000);
    EXPECT_EQ(soft_store_double(X(-HUGE_VAL) * X(2.0)).flags, 0);
}

TEST(SoftExtended, DivisionByZeroGivesAnInfinityAndItsFlag) {
    const X quotient = X(-3.0) / X(0.0);
    expect_bits(quotient, {0xFFFF, 0x8000000000000000}, "-3 / 0");
    EXPECT_EQ(quotient.flags, soft_divide_by_zero);
    EXPECT_EQ((X(1.0) / X(-0.0)).sign_exponent, 0xFFFF);
}

} // namespace
