#include "platform/arithmetic/policies.h"
#include "support/arithmetic_policies.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Every arithmetic path must show the same behaviour at the stores.
template <typename Fpu>
class Arithmetic : public testing::Test {};
TYPED_TEST_SUITE(Arithmetic, ExtendedArithmetics, ArithmeticName);

TYPED_TEST(Arithmetic, AnExpressionIsRoundedOnceWhenStored) {
    using Fpu = TypeParam;
    using X = typename Fpu::Extended;
    // 1 + 2^-53 + 2^-78 rounds straight to 1 + 2^-52 in double precision, but
    // in the extended format it first becomes 1 + 2^-53, which then ties to 1.
    const double small = std::ldexp(1.0, -53) + std::ldexp(1.0, -78);
    EXPECT_EQ(1.0 + small, 1.0 + DBL_EPSILON);
    EXPECT_EQ(Fpu::round(X(1.0) + X(small)), 1.0);
    EXPECT_EQ(Fpu::store(X(1.0) + X(small)), 1.0);
}

TYPED_TEST(Arithmetic, IntermediateValuesHaveTheExtendedRange) {
    using Fpu = TypeParam;
    using X = typename Fpu::Extended;
    // 1e300 * 1e300 / 1e300 is 1e300 in the extended format; in doubles it
    // would overflow at the product.
    EXPECT_EQ(Fpu::store(X(1e300) * X(1e300) / X(1e300)), 1e300);
    EXPECT_EQ(Fpu::store(X(DBL_MAX) + X(DBL_MAX) - X(DBL_MAX)), DBL_MAX);
}

TYPED_TEST(Arithmetic, InfinitiesFromInfiniteOperandsPassTheStore) {
    using Fpu = TypeParam;
    using X = typename Fpu::Extended;
    EXPECT_EQ(Fpu::store(X(HUGE_VAL) / X(320.0)), HUGE_VAL);
    EXPECT_EQ(Fpu::store(X(1.0) - X(HUGE_VAL)), -HUGE_VAL);
}

TYPED_TEST(Arithmetic, SubnormalResultsPassWithoutReport) {
    using Fpu = TypeParam;
    using X = typename Fpu::Extended;
    EXPECT_EQ(Fpu::store(X(DBL_MIN) / X(4.0)), DBL_MIN / 4.0);
    EXPECT_EQ(Fpu::store(X(DBL_TRUE_MIN) / X(4.0)), 0.0);
}

TYPED_TEST(Arithmetic, TheLargestDoubleAndValuesThatRoundToItAreNoOverflow) {
    using Fpu = TypeParam;
    using X = typename Fpu::Extended;
    // Just under half an ulp above DBL_MAX still rounds down to it.
    const X just_under_half_ulp = X(DBL_MAX) + X(std::ldexp(1.0, 970)) - X(std::ldexp(1.0, 960));
    EXPECT_EQ(Fpu::store(just_under_half_ulp), DBL_MAX);
}

// A trap ends the process, which a death test watches from outside; the
// WebAssembly build has no child processes, and its browser tests see the
// traps end the run instead.
#if GTEST_HAS_DEATH_TEST

template <typename Fpu>
class ArithmeticDeathTest : public testing::Test {};
TYPED_TEST_SUITE(ArithmeticDeathTest, ExtendedArithmetics, ArithmeticName);

TYPED_TEST(ArithmeticDeathTest, AFiniteValueBeyondTheDoubleRangeIsAnOverflow) {
    using Fpu = TypeParam;
    using X = typename Fpu::Extended;
    EXPECT_EXIT(Fpu::store(X(DBL_MAX) + X(DBL_MAX)), testing::ExitedWithCode(132), "M6104: MATH");
    EXPECT_EXIT(Fpu::store(X(-DBL_MAX) * X(2.0)), testing::ExitedWithCode(132), "overflow");
    EXPECT_EXIT(Fpu::check_stored(Fpu::round(X(1e200) * X(1e200))), testing::ExitedWithCode(132),
                "overflow");
}

TYPED_TEST(ArithmeticDeathTest, HalfAnUlpAboveTheLargestDoubleOverflows) {
    using Fpu = TypeParam;
    using X = typename Fpu::Extended;
    EXPECT_EXIT(Fpu::store(X(DBL_MAX) + X(std::ldexp(1.0, 970))), testing::ExitedWithCode(132),
                "overflow");
    // Less above it than that, but rounded up to the midpoint by the extended
    // format first: the double rounding of the store overflows as well.
    EXPECT_EXIT(Fpu::store(X(DBL_MAX) + X(std::ldexp(1.0, 970)) - X(std::ldexp(1.0, 900))),
                testing::ExitedWithCode(132), "overflow");
}

TYPED_TEST(ArithmeticDeathTest, InfinityMinusInfinityIsAnInvalidOperation) {
    using Fpu = TypeParam;
    using X = typename Fpu::Extended;
    EXPECT_EXIT(Fpu::store(X(HUGE_VAL) + X(-HUGE_VAL)), testing::ExitedWithCode(129),
                "M6101: MATH");
    EXPECT_EXIT(Fpu::check_stored(Fpu::round(X(HUGE_VAL) - X(HUGE_VAL))),
                testing::ExitedWithCode(129), "invalid");
    // The scan's first x with an infinite bound: -inf - inf stays -inf, then
    // dx + x is inf - inf.
    EXPECT_EXIT(Fpu::store(X(HUGE_VAL) + X(Fpu::store(X(-HUGE_VAL) - X(HUGE_VAL)))),
                testing::ExitedWithCode(129), "invalid");
}

#endif

} // namespace
