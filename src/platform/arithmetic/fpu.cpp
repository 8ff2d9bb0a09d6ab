#include "platform/arithmetic/fpu.h"

#include "platform/console/console.h"
#include "platform/display/screen.h"
#include "platform/process/process.h"

#include <cstdint>
#include <string_view>

namespace {

struct TrapReport {
    std::string_view number;
    std::string_view kind_text;
    int exit_status;
};

TrapReport report_for(ArithmeticTrap trap) {
    switch (trap) {
    case ArithmeticTrap::invalid_operation:
        return {"01", "invalid\r\n", 129};
    case ArithmeticTrap::overflow:
        return {"04", "overflow\r\n", 132};
    }
    return {"01", "invalid\r\n", 129};
}

// Set once at start-up, before the viewer runs.
ArithmeticPath chosen_path = MANDELVIEW_X87 ? ArithmeticPath::hardware : ArithmeticPath::software;

} // namespace

void choose_arithmetic(bool no87) {
    chosen_path = no87 || !MANDELVIEW_X87 ? ArithmeticPath::software : ArithmeticPath::hardware;
}

ArithmeticPath chosen_arithmetic() {
    return chosen_path;
}

void report_arithmetic_trap(ArithmeticTrap trap) {
    const TrapReport report = report_for(trap);
    // The picture is left as it is before the report, which on a terminal
    // display then goes under it rather than into it.
    finish_display_at_exit();
    write_error_bytes("\r\n");
    write_error_bytes("run-time error ");
    write_error_bytes("M61");
    write_error_bytes(report.number);
    write_error_bytes(": MATH\r\n- floating-point error: ");
    write_error_bytes(report.kind_text);
    end_process(report.exit_status);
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
