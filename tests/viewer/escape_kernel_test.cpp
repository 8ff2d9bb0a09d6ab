#include "platform/arithmetic/arithmetic.h"
#include "support/arithmetic_policies.h"
#include "viewer/escape_kernel.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int16_t limit = 255;

// Every arithmetic the viewer can run with gives the same counts and traps,
// with the coprocessor's control word the program sets at its start (the
// test program's own start leaves it as the system's runtime made it).
template <typename Fpu>
class EscapeCount : public testing::Test {
  protected:
    void SetUp() override { prepare_x87(); }
};
TYPED_TEST_SUITE(EscapeCount, PictureArithmetics, ArithmeticName);

struct NamedPoint {
    double cx;
    double cy;
    std::int16_t expected;
};

TYPED_TEST(EscapeCount, NamedPointsGiveTheirCounts) {
    const NamedPoint points[] = {
        {0.0, 0.0, limit},  // z stays 0
        {-2.0, 0.0, 1},     // m is exactly 4.0 after one iteration, and 4.0 escapes
        {1.0, 0.0, 2},      // z = 1, then 2
        {0.5, 0.0, 5},      // m = 0.25, 0.5625, 1.13, 2.65, 9.94
        {0.2, 0.0, limit},  // converges to a fixed point
        {-1.0, 0.0, limit}, // the cycle 0, -1
        {0.0, 1.0, limit},  // the cycle i, -1 + i, -i, -1 + i
        {2.0, 2.0, 1},      {0.25, 0.0, limit}, // the cusp: converges slowly, never escapes
    };
    for (const NamedPoint& point : points) {
        EXPECT_EQ(escape_count<TypeParam>(point.cx, point.cy, limit), point.expected)
            << "c = (" << point.cx << ", " << point.cy << ")";
    }
}

TYPED_TEST(EscapeCount, TheLimitBoundsTheIterations) {
    EXPECT_EQ(escape_count<TypeParam>(0.0, 0.0, 1), 1);
    EXPECT_EQ(escape_count<TypeParam>(0.5, 0.0, 4), 4);
    EXPECT_EQ(escape_count<TypeParam>(0.5, 0.0, 5), 5);
    EXPECT_EQ(escape_count<TypeParam>(0.5, 0.0, 6), 5);
}

TYPED_TEST(EscapeCount, TinyValuesBecomeSubnormalWithoutReport) {
    EXPECT_EQ(escape_count<TypeParam>(1e-310, 1e-310, limit), limit);
    EXPECT_EQ(escape_count<TypeParam>(-4.9e-324, 0.0, limit), limit);
}

TYPED_TEST(EscapeCount, JustInsideTheOverflowThresholdEscapesNormally) {
    // 1.3e154 squared is about 1.69e308, still a double: it escapes at once.
    EXPECT_EQ(escape_count<TypeParam>(1.3e154, 0.0, limit), 1);
}

// A trap ends the process, which a death test watches from outside; the
// WebAssembly build has no child processes, and its browser tests see the
// traps end the run instead.
#if GTEST_HAS_DEATH_TEST

template <typename Fpu>
class EscapeCountDeathTest : public testing::Test {};
TYPED_TEST_SUITE(EscapeCountDeathTest, PictureArithmetics, ArithmeticName);

TYPED_TEST(EscapeCountDeathTest, AMagnitudeBeyondTheDoubleRangeOverflows) {
    // |c|^2 exceeds the largest double at the first iteration.
    EXPECT_EXIT(escape_count<TypeParam>(1.4e154, 0.0, limit), testing::ExitedWithCode(132),
                "M6104: MATH");
    EXPECT_EXIT(escape_count<TypeParam>(-1e200, -1.0, limit), testing::ExitedWithCode(132),
                "floating-point error: overflow");
    EXPECT_EXIT(escape_count<TypeParam>(0.0, 1e300, limit), testing::ExitedWithCode(132),
                "overflow");
}

#endif

} // namespace
