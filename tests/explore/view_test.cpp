/*
 * Pins the text of typed_number with a table, then checks on random doubles that strtod recovers
 * the value from it. typed_view is checked to join four such numbers with single spaces.
 */
#include "explore/view.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

// As JavaScript's toPrecision(17) writes them, the sign of a zero kept.
TEST(ExploreView, NumbersAreTypedWith17SignificantDigitsAsThePageTypesThem) {
    struct Case {
        double value;
        const char* typed;
    };
    // Leading zeros don't count as digits: 0.000001953125 gets 17 after them. 1e16 fills all 17
    // and stays plain, while 1e17 needs an exponent.
    const Case cases[] = {
        {-2, "-2.0000000000000000"},
        {1.5, "1.5000000000000000"},
        {0.1, "0.10000000000000001"},
        {0, "0.0000000000000000"},
        {-0.0, "-0.0000000000000000"},
        {0.000001953125, "0.0000019531250000000000"},
        {1e-7, "9.9999999999999995e-8"},
        {1e16, "10000000000000000"},
        {1e17, "1.0000000000000000e+17"},
        {999.99999999999999, "1000.0000000000000"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typed_number(c.value), c.typed) << c.value;
    }
}

TEST(ExploreView, ATypedNumberReadsBackAsTheVeryDouble) {
    std::mt19937_64 random(32);
    for (int i = 0; i < 20000; ++i) {
        // Raw bits reach every exponent, subnormals included, which a uniform range of values
        // would hardly touch.
        std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string text = typed_number(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

TEST(ExploreView, AViewIsTypedAsFourNumbersASpaceApart) {
    EXPECT_EQ(typed_view({-2, 1.5, -1.25, 1.25}),
              "-2.0000000000000000 1.5000000000000000 -1.2500000000000000 1.2500000000000000");
}

} // namespace
