// Extended-precision arithmetic as the x87 does it: every operation with a
// 64-bit significand and the extended exponent range, rounded to nearest, and
// each value rounded to a double once, when it is stored. Invalid operation and
// overflow end the process with the run-time arithmetic report.
//
// The viewer's arithmetic is written once against an arithmetic policy type:
//   Policy::Extended                      a value in the extended format,
//                                         made from a double exactly, with + - * /
//   Policy::round(Extended) -> double     the store to a double, unchecked
//   Policy::store(Extended) -> double     the store to a double, checked
//   Policy::check_stored(double)          the check for a value stored with round,
//                                         for use where the operands were finite
#pragma once

#include <cmath>
#include <limits>

enum class ArithmeticTrap {
    invalid_operation,
    overflow,
};

// Writes the run-time error report for trap to stderr and ends the process
// with status 128 plus the trap's number. The display is left as it is.
[[noreturn]] void report_arithmetic_trap(ArithmeticTrap trap);

// Makes sure the x87 control word asks for a 64-bit significand, round to
// nearest and every exception masked; traps are detected by checking results.
void prepare_x87();

#if defined(__FAST_MATH__)
#error "fast-math reorders and shortens floating-point expressions; build without it"
#endif

#if defined(__i386__) || defined(__x86_64__)

static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 extended format (64-bit significand)");
static_assert(std::numeric_limits<long double>::max_exponent == 16384,
              "long double must have the x87 extended exponent range");

// The hardware x87, through long double.
struct X87Hardware {
    using Extended = long double;

    static double round(Extended value) { return static_cast<double>(value); }

    // No NaN ever enters the arithmetic (the reader cannot produce one), so a
    // stored NaN is the result of an invalid operation; an infinity is an
    // overflow only when the extended value itself was finite.
    static double store(Extended value) {
        const double stored = static_cast<double>(value);
        if (!std::isfinite(stored) && !std::isinf(value)) [[unlikely]] {
            check_stored(stored);
        }
        return stored;
    }

    static void check_stored(double stored) {
        if (!std::isfinite(stored)) [[unlikely]] {
            report_arithmetic_trap(std::isnan(stored) ? ArithmeticTrap::invalid_operation
                                                      : ArithmeticTrap::overflow);
        }
    }
};

#else
#error "this build needs the x87 extended format (x86 or x86-64 with GCC or Clang)"
#endif
