// The software arithmetic's values as the scan uses them: whatever the shape
// of an expression, its store gives the bits and the traps of the same
// expression in the SoftExtended operations, and a sum of two doubles takes
// the fast path wherever that can answer.
#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/fast_extended.h"
#include "platform/arithmetic/policies.h"
#include "support/kernel_operands.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using F = FastExtended;
using S = SoftExtended;

// Comparing the representation tells -0.0 from 0.0 and lets a NaN match an identical NaN; == would
// do neither.
bool same_bits(double a, double b) {
    return bits_of(a) == bits_of(b);
}

class FastExtendedSums : public testing::TestWithParam<SumOperandKind> {};

TEST_P(FastExtendedSums, StoreAsTheOperationsDo) {
    const SumOperandKind& kind = GetParam();
    // Seeding from the kind's name gives each kind its own operand sequence, whatever order the
    // kinds run in.
    OperandRng rng(std::hash<std::string>{}(kind.name) + 3);
    int mismatches = 0;
    // The limit is tested only between operand pairs, so a pair that starts with four mismatches
    // can still bring the count to six.
    for (int i = 0; i < 100'000 && mismatches < 5; ++i) {
        const SumOperands s = kind.generate(rng);
        for (const bool subtract : {false, true}) {
            // The SoftExtended side rounds the sum to the extended format before the store rounds
            // it to a double. The fast side must reproduce both roundings although its sum is
            // still pending when the store receives it.
            const SoftStored want = soft_store_double(subtract ? S(s.x) - S(s.y) : S(s.x) + S(s.y));
            const SoftStored got = fast_store_double(subtract ? F(s.x) - F(s.y) : F(s.x) + F(s.y));
            if (!same_bits(got.value, want.value) || got.flags != want.flags) {
                ++mismatches;
                ADD_FAILURE() << std::hexfloat << s.x << (subtract ? " - " : " + ") << s.y
                              << ": operations " << want.value << " flags " << int{want.flags}
                              << ", fast " << got.value << " flags " << int{got.flags};
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FastExtendedSums, testing::ValuesIn(sum_operand_kinds()),
                         [](const testing::TestParamInfo<SumOperandKind>& info) {
                             // GoogleTest builds the test name from this, so each kind's name must
                             // be unique and hold only letters, digits and underscores.
                             return info.param.name;
                         });

// Each row writes one expression in both types. The lambdas put off the evaluation until the loop,
// where each result goes straight to its store.
TEST(FastExtended, EveryShapeOfExpressionStoresAsTheOperationsDo) {
    struct Case {
        const char* what;
        std::function<F()> fast;
        std::function<S()> soft;
    };
    const double tiny = DBL_TRUE_MIN;
    // The rows near DBL_MAX turn on double rounding. Its last place is 2^971, so adding 2^970
    // gives an exact tie, which goes to even and overflows. Adding 0x1.fffffffffffffp969 falls
    // 2^917 short of that tie, but the extended format's last place there is 2^960, so the first
    // rounding lands on the tie and the store overflows as well.
    const Case cases[] = {
        {"a double", [] { return F(0.1); }, [] { return S(0.1); }},
        {"an infinity", [] { return F(-HUGE_VAL); }, [] { return S(-HUGE_VAL); }},
        {"a sum", [] { return F(0.1) + F(0.2); }, [] { return S(0.1) + S(0.2); }},
        {"a difference", [] { return F(-2.0) - F(0.0109375); },
         [] { return S(-2.0) - S(0.0109375); }},
        {"a quotient of a difference", [] { return (F(1.5) - F(-2.0)) / F(320.0); },
         [] { return (S(1.5) - S(-2.0)) / S(320.0); }},
        {"a sum of a sum", [] { return (F(1.0) + F(0x1p-53)) + F(0x1p-78); },
         [] { return (S(1.0) + S(0x1p-53)) + S(0x1p-78); }},
        {"a product", [] { return F(1e300) * F(1e300); }, [] { return S(1e300) * S(1e300); }},
        {"a chain through the extended range", [] { return F(1e300) * F(1e300) / F(1e300); },
         [] { return S(1e300) * S(1e300) / S(1e300); }},
        {"a subnormal sum", [tiny] { return F(tiny) + F(tiny); },
         [tiny] { return S(tiny) + S(tiny); }},
        {"an exact zero", [] { return F(-0.0) - F(-0.0); }, [] { return S(-0.0) - S(-0.0); }},
        {"minus zero plus minus zero", [] { return F(-0.0) + F(-0.0); },
         [] { return S(-0.0) + S(-0.0); }},
        {"an overflow", [] { return F(DBL_MAX) + F(DBL_MAX); },
         [] { return S(DBL_MAX) + S(DBL_MAX); }},
        {"half a last place above the largest double", [] { return F(DBL_MAX) + F(0x1p970); },
         [] { return S(DBL_MAX) + S(0x1p970); }},
        {"just under it", [] { return F(DBL_MAX) + F(0x1.fffffffffffffp969); },
         [] { return S(DBL_MAX) + S(0x1.fffffffffffffp969); }},
        {"infinity minus infinity", [] { return F(HUGE_VAL) - F(HUGE_VAL); },
         [] { return S(HUGE_VAL) - S(HUGE_VAL); }},
        {"infinity plus a number", [] { return F(HUGE_VAL) + F(1.0); },
         [] { return S(HUGE_VAL) + S(1.0); }},
    };
    for (const Case& c : cases) {
        const SoftStored want = soft_store_double(c.soft());
        const SoftStored got = fast_store_double(c.fast());
        EXPECT_TRUE(same_bits(got.value, want.value))
            << c.what << ": " << got.value << ", not " << want.value;
        // Only the invalid and overflow flags are compared here, while the random sums above
        // compare the whole flags value.
        EXPECT_EQ(got.flags & (soft_invalid | soft_overflow),
                  want.flags & (soft_invalid | soft_overflow))
            << c.what;
    }
}

// A sum or difference of two plain doubles keeps its own form, so that the store can still choose
// how to evaluate it. Other operations yield a value of the general form.
TEST(FastExtended, OnlySumsAndDifferencesOfTwoDoublesWaitForTheStore) {
    EXPECT_EQ((F(1.0) + F(2.0)).form, F::Form::sum_of_doubles);
    EXPECT_EQ((F(1.0) - F(2.0)).form, F::Form::sum_of_doubles);
    EXPECT_EQ((F(1.0) * F(2.0)).form, F::Form::other);
    // Addition groups from the left: F(1.0) + F(2.0) is a pending sum, and adding F(3.0) turns it
    // into the general form, so just one level is ever deferred.
    EXPECT_EQ((F(1.0) + F(2.0) + F(3.0)).form, F::Form::other);
    EXPECT_EQ(F(1.0).form, F::Form::one_double);
}

} // namespace
