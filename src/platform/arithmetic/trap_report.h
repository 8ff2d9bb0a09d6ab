// The run-time error report of an arithmetic trap.
#pragma once

enum class ArithmeticTrap {
    invalid_operation,
    overflow,
};

// Ends the process with status 128 plus the trap's number, through
// end_process: the picture is left as it is, and the report follows on
// standard error.
[[noreturn]] void report_arithmetic_trap(ArithmeticTrap trap);
