#include "platform/arithmetic/arithmetic.h"

#include <cstdint>

namespace {

// Set once at start-up, before the viewer runs.
ArithmeticPath chosen_path = MANDELVIEW_X87 ? ArithmeticPath::hardware : ArithmeticPath::software;

} // namespace

void choose_arithmetic(bool no87) {
    chosen_path = no87 || !MANDELVIEW_X87 ? ArithmeticPath::software : ArithmeticPath::hardware;
}

ArithmeticPath chosen_arithmetic() {
    return chosen_path;
}

void prepare_x87() {
#if MANDELVIEW_X87
    // Precision control (bits 8-9) 11 = 64-bit significand, rounding control
    // (bits 10-11) 00 = to nearest, exception masks (bits 0-5) all set.
    constexpr std::uint16_t fields = 0x0F3F;
    constexpr std::uint16_t wanted = 0x033F;
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    if ((control & fields) != wanted) {
        control = static_cast<std::uint16_t>((control & ~fields) | wanted);
        asm volatile("fldcw %0" : : "m"(control));
    }
#endif
}

void start_arithmetic(bool no87) {
    prepare_x87();
    choose_arithmetic(no87);
}
