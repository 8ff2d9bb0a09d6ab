// The arithmetic policies: the types the viewer's arithmetic is written
// against, one per way of computing it. Every operation is done as the x87
// does it, with a 64-bit significand and the extended exponent range, rounded
// to nearest, and each value is rounded to a double once, when it is stored.
// Invalid operation and overflow end the process with the run-time arithmetic
// report. The coprocessor itself (through long double) and the software
// extended format (soft_extended.h) give the same bits.
//
// A policy gives:
//   Policy::Extended                      a value in the extended format,
//                                         made from a double exactly, with + - * /
//   Policy::round(Extended) -> double     the store to a double, unchecked
//   Policy::store(Extended) -> double     the store to a double, checked
//   Policy::check_stored(double)          the check for a value stored with round,
//                                         for use where the operands were finite
#pragma once

#include "platform/arithmetic/arithmetic.h"
#include "platform/arithmetic/fast_extended.h"
#include "platform/arithmetic/soft_extended.h"
#include "platform/arithmetic/trap_report.h"
#include "platform/process/interruption_point.h"

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__FAST_MATH__)
#error "fast-math reorders and shortens floating-point expressions; build without it"
#endif

// A stored value that is not finite although its operands were: a NaN comes
// from an invalid operation (the reader cannot produce one), an infinity from
// an overflow.
//
// The kernel of either path ends each point of the picture here, after the
// point's last iteration, so this is also the drawing's interruption point: a
// signal is acted on within one point however few pixels the view plots.
inline void check_stored_double(double stored) {
    interruption_point();
    if (!std::isfinite(stored)) [[unlikely]] {
        report_arithmetic_trap(std::isnan(stored) ? ArithmeticTrap::invalid_operation
                                                  : ArithmeticTrap::overflow);
    }
}

#if MANDELVIEW_X87

#if !defined(__i386__) && !defined(__x86_64__)
#error "the x87 path needs an x86 host; configure with -DMANDELVIEW_X87=OFF"
#endif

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

    static void check_stored(double stored) { check_stored_double(stored); }
};

#endif

// The exceptions a software store reports: invalid operation first, then
// overflow, whether raised in the extended format or at the store.
inline double checked_soft_store(SoftStored stored) {
    if ((stored.flags & (soft_invalid | soft_overflow)) != 0) [[unlikely]] {
        report_arithmetic_trap((stored.flags & soft_invalid) != 0
                                   ? ArithmeticTrap::invalid_operation
                                   : ArithmeticTrap::overflow);
    }
    return stored.value;
}

// The software extended format, operation by operation. Each value carries the
// exceptions raised in computing it, and the checked store reports them.
// Division by zero cannot arise here (the only divisors are the step
// constants) and has no report of its own.
struct X87Software {
    using Extended = SoftExtended;

    static double round(Extended value) { return soft_store_double(value).value; }
    static double store(Extended value) { return checked_soft_store(soft_store_double(value)); }
    static void check_stored(double stored) { check_stored_double(stored); }
};

// The software arithmetic as a run uses it, with the same bits and traps as
// X87Software: the scan's sums of two doubles through the exact-doubles fast
// path (FastExtended). The viewer's escape-time kernel takes this policy for
// the software kernel of src/kernel/, which computes the points of a column
// together.
struct X87SoftwareKernel {
    using Extended = FastExtended;

    static double round(const Extended& value) { return fast_store_double(value).value; }
    static double store(const Extended& value) {
        return checked_soft_store(fast_store_double(value));
    }
    static void check_stored(double stored) { check_stored_double(stored); }
};
