/*
 * Checks which arithmetic path a choice selects and, in builds with the x87, that preparation
 * replaces an unsuitable control word.
 */
#include "platform/arithmetic/arithmetic.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

TEST(ChooseArithmetic, No87SelectsSoftwareAndOtherwiseTheHardwareWhereThereIsOne) {
    choose_arithmetic(true);
    EXPECT_EQ(chosen_arithmetic(), ArithmeticPath::software);
    choose_arithmetic(false);
    EXPECT_EQ(chosen_arithmetic(),
              MANDELVIEW_X87 ? ArithmeticPath::hardware : ArithmeticPath::software);
}

#if MANDELVIEW_X87

std::uint16_t x87_control_word() {
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return control;
}

void load_x87_control_word(std::uint16_t control) {
    // Stale exception flags are cleared first, because unmasking one that is still set would trap
    // at a later x87 instruction.
    asm volatile("fnclex\n\tfldcw %0" : : "m"(control));
}

TEST(PrepareX87, SetsExtendedPrecisionRoundToNearestAndMasks) {
    const std::uint16_t start = x87_control_word();
    // 53-bit precision, rounding toward zero, invalid-operation trap enabled.
    load_x87_control_word(0x0E7E);
    prepare_x87();
    // The mask 0x0F3F keeps the rounding, precision and exception-mask bits; 0x033F means nearest,
    // 64-bit significands, all six exceptions masked.
    EXPECT_EQ(x87_control_word() & 0x0F3F, 0x033F);
    load_x87_control_word(start);
}

#endif

} // namespace
