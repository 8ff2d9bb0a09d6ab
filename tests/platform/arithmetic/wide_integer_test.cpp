/*
 * Checks 128-bit arithmetic built from pairs of 64-bit words, written high word first. Fixed cases
 * pin the edges where a carry, borrow or lost bit crosses between the words. The portable multiply
 * is also compared with the default one on random operands.
 */
#include "platform/arithmetic/wide_integer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>

namespace {

constexpr std::uint64_t all_ones = ~std::uint64_t{0};

TEST(WideInteger, PortableMultiplyGivesTheFullProduct) {
    struct Case {
        std::uint64_t a;
        std::uint64_t b;
        Wide product;
    };
    const Case cases[] = {
        {0, all_ones, {0, 0}},
        {all_ones, all_ones, {all_ones - 1, 1}},
        {std::uint64_t{1} << 63, 2, {1, 0}},
        {0xFFFFFFFF, 0xFFFFFFFF, {0, 0xFFFFFFFE00000001}},
        {0x123456789ABCDEF0, 0x0FEDCBA987654321, {0x0121FA00AD77D742, 0x2236D88FE5618CF0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(multiply_wide_portable(c.a, c.b), c.product) << c.a << " * " << c.b;
        EXPECT_EQ(multiply_wide(c.a, c.b), c.product) << c.a << " * " << c.b;
    }
    std::mt19937_64 rng(1);
    for (int i = 0; i < 100000; ++i) {
        // The second draw shifts by 0 to 63, so operands of every bit length occur; unshifted
        // draws would nearly always be close to 64 bits. The fixed seed repeats the same pairs
        // each run.
        const std::uint64_t a = rng() >> (rng() % 64);
        const std::uint64_t b = rng() >> (rng() % 64);
        ASSERT_EQ(multiply_wide_portable(a, b), multiply_wide(a, b)) << a << " * " << b;
    }
}

TEST(WideInteger, ShiftRightJammingKeepsASticky1ForEveryLostBit) {
    struct Case {
        Wide value;
        int shift;
        Wide expected;
    };
    // Any set bit shifted out is ORed into bit 0: {5, 0} by 65 is 2.5, so 2 becomes 3, while {6,
    // 0} gives exactly 3. From 128 up, only that sticky bit can remain.
    const Case cases[] = {
        {{1, 0}, 0, {1, 0}},
        {{1, 0}, 1, {0, std::uint64_t{1} << 63}},
        {{0, 2}, 1, {0, 1}},
        {{0, 3}, 1, {0, 1}}, // 1.1 -> 1 with the lost half remembered
        {{0, 1}, 1, {0, 1}},
        {{0, 1}, 64, {0, 1}},
        {{5, 0}, 64, {0, 5}},
        {{5, 1}, 64, {0, 5}},
        {{6, 0}, 65, {0, 3}},
        {{5, 0}, 65, {0, 3}},
        {{all_ones, all_ones}, 127, {0, 1}},
        {{0, 1}, 128, {0, 1}},
        {{0, 0}, 300, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shift_right_jamming(c.value, c.shift), c.expected) << "shift " << c.shift;
    }
}

TEST(WideInteger, ShiftsAndCounts) {
    // The parentheses around Wide{...} keep the macro from splitting its arguments at the inner
    // comma.
    EXPECT_EQ(shift_left_wide({0, 1}, 127), (Wide{std::uint64_t{1} << 63, 0}));
    EXPECT_EQ(shift_left_wide({1, std::uint64_t{1} << 63}, 1), (Wide{3, 0}));
    EXPECT_EQ(leading_zeros_wide({0, 1}), 127);
    EXPECT_EQ(leading_zeros_wide({1, 0}), 63);
    EXPECT_EQ(leading_zeros_wide({0, 0}), 128);
    EXPECT_EQ(add_wide({0, all_ones}, {0, 1}), (Wide{1, 0}));
    EXPECT_EQ(subtract_wide({1, 0}, {0, 1}), (Wide{0, all_ones}));
}

} // namespace
