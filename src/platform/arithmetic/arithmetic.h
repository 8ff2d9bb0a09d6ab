// The arithmetic of a run: the x87 coprocessor where the build has it, or the
// software extended format, chosen once at start-up. Both give the same bits
// (policies.h has the two as the types the viewer's arithmetic is written
// against).
#pragma once

// The build says whether it has the hardware path: 1 on x86 with GCC or Clang
// unless configured with -DMANDELVIEW_X87=OFF, else 0 (the arithmetic
// library's public compile definition).
#if !defined(MANDELVIEW_X87)
#error "MANDELVIEW_X87 is the arithmetic library's compile definition: link it"
#endif

// Makes sure the x87 control word asks for a 64-bit significand, round to
// nearest and every exception masked; traps are detected by checking results.
// Does nothing in a build without the hardware path.
void prepare_x87();

enum class ArithmeticPath {
    hardware, // the x87 coprocessor
    software, // the software extended format
};

// Records the arithmetic of this run, once at start-up: software when the
// environment holds a NO87 entry or the build has no hardware path.
void choose_arithmetic(bool no87);
ArithmeticPath chosen_arithmetic();

// The arithmetic's start: prepare_x87, then choose_arithmetic.
void start_arithmetic(bool no87);
