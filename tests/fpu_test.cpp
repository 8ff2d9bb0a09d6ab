#include "platform/fpu.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

using X = X87Hardware::Extended;

std::uint16_t x87_control_word() {
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return control;
}

void load_x87_control_word(std::uint16_t control) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(control));
}

TEST(X87Hardware, AnExpressionIsRoundedOnceWhenStored) {
    // 1 + 2^-53 + 2^-78 rounds straight to 1 + 2^-52 in double precision, but
    // in the extended format it first becomes 1 + 2^-53, which then ties to 1.
    const double small = std::ldexp(1.0, -53) + std::ldexp(1.0, -78);
    EXPECT_EQ(1.0 + small, 1.0 + DBL_EPSILON);
    EXPECT_EQ(X87Hardware::round(X(1.0) + X(small)), 1.0);
    EXPECT_EQ(X87Hardware::store(X(1.0) + X(small)), 1.0);
}

TEST(X87Hardware, IntermediateValuesHaveTheExtendedRange) {
    // 1e300 * 1e300 / 1e300 is 1e300 in the extended format; in doubles it
    // would overflow at the product.
    EXPECT_EQ(X87Hardware::store(X(1e300) * X(1e300) / X(1e300)), 1e300);
    EXPECT_EQ(X87Hardware::store(X(DBL_MAX) + X(DBL_MAX) - X(DBL_MAX)), DBL_MAX);
}

TEST(X87Hardware, InfinitiesFromInfiniteOperandsPassTheStore) {
    EXPECT_EQ(X87Hardware::store(X(HUGE_VAL) / X(320.0)), HUGE_VAL);
    EXPECT_EQ(X87Hardware::store(X(1.0) - X(HUGE_VAL)), -HUGE_VAL);
}

TEST(X87Hardware, SubnormalResultsPassWithoutReport) {
    EXPECT_EQ(X87Hardware::store(X(DBL_MIN) / X(4.0)), DBL_MIN / 4.0);
    EXPECT_EQ(X87Hardware::store(X(DBL_TRUE_MIN) / X(4.0)), 0.0);
}

TEST(X87HardwareDeathTest, AFiniteValueBeyondTheDoubleRangeIsAnOverflow) {
    EXPECT_EXIT(X87Hardware::store(X(DBL_MAX) + X(DBL_MAX)), testing::ExitedWithCode(132),
                "M6104: MATH");
    EXPECT_EXIT(X87Hardware::store(X(-DBL_MAX) * X(2.0)), testing::ExitedWithCode(132), "overflow");
    EXPECT_EXIT(X87Hardware::check_stored(X87Hardware::round(X(1e200) * X(1e200))),
                testing::ExitedWithCode(132), "overflow");
}

TEST(X87Hardware, TheLargestDoubleAndValuesThatRoundToItAreNoOverflow) {
    // Just under half an ulp above DBL_MAX still rounds down to it.
    const X just_under_half_ulp = X(DBL_MAX) + X(std::ldexp(1.0, 970)) - X(std::ldexp(1.0, 960));
    EXPECT_EQ(X87Hardware::store(just_under_half_ulp), DBL_MAX);
}

TEST(X87HardwareDeathTest, HalfAnUlpAboveTheLargestDoubleOverflows) {
    EXPECT_EXIT(X87Hardware::store(X(DBL_MAX) + X(std::ldexp(1.0, 970))),
                testing::ExitedWithCode(132), "overflow");
    // Less above it than that, but rounded up to the midpoint by the extended
    // format first: the double rounding of the store overflows as well.
    EXPECT_EXIT(X87Hardware::store(X(DBL_MAX) + X(std::ldexp(1.0, 970)) - X(std::ldexp(1.0, 900))),
                testing::ExitedWithCode(132), "overflow");
}

TEST(X87HardwareDeathTest, InfinityMinusInfinityIsAnInvalidOperation) {
    EXPECT_EXIT(X87Hardware::store(X(HUGE_VAL) + X(-HUGE_VAL)), testing::ExitedWithCode(129),
                "M6101: MATH");
    EXPECT_EXIT(X87Hardware::check_stored(X87Hardware::round(X(HUGE_VAL) - X(HUGE_VAL))),
                testing::ExitedWithCode(129), "invalid");
}

TEST(PrepareX87, SetsExtendedPrecisionRoundToNearestAndMasks) {
    const std::uint16_t start = x87_control_word();
    // 53-bit precision, rounding toward zero, invalid-operation trap enabled.
    load_x87_control_word(0x0E7E);
    prepare_x87();
    EXPECT_EQ(x87_control_word() & 0x0F3F, 0x033F);
    load_x87_control_word(start);
}

} // namespace
