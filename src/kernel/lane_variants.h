// The builds of the exact-doubles fast path for the instruction sets of this
// host: vectors of 8 doubles with fused multiply-add and the guards in mask
// registers (x86-64 with AVX-512 F, DQ and VL), of 4 doubles with fused
// multiply-add (x86-64 with AVX2 and FMA), of 2 doubles with fused multiply-add (AArch64), and of 2
// doubles with Dekker's splitting for the exact products (any other host, and x86-64 processors
// without FMA). Each gives the same bits; the fastest one the processor runs is chosen once, when
// the software arithmetic is first used.
#pragma once

#include "kernel/soft_orbits.h"

#include <cstdint>
#include <span>

// One iteration of the fast path, for the tests: zr' and zi', valid when
// answered; of the values the iteration starts from, whether the escape test
// takes m to be below 4 without asking the operations, and m, valid when
// m_answered.
struct LaneIterationResult {
    double zr;
    double zi;
    bool answered;
    bool surely_below_four;
    double m;
    bool m_answered;
};

// One sum of two doubles stored to a double, valid when answered.
struct LaneSumResult {
    double stored;
    bool answered;
};

struct LaneVariant {
    const char* name;
    int points_at_once;
    bool (*available)(); // whether this processor can run it
    SoftIterationShare (*escape_orbits)(const double* cx, const double* cy, int n,
                                        std::int16_t limit, SoftOrbitEnd* ends);
    void (*iterate)(const double* zr, const double* zi, const double* cx, const double* cy, int n,
                    LaneIterationResult* out);
    // The same with every rule for z near zero in every vector, which the
    // shortcut of iterate must equal to the bit.
    void (*iterate_every_rule)(const double* zr, const double* zi, const double* cx,
                               const double* cy, int n, LaneIterationResult* out);
    void (*add)(const double* x, const double* y, int n, LaneSumResult* out);
};

// Every variant built into the program, the portable one first.
std::span<const LaneVariant> lane_variants();

// The variant the software arithmetic runs with.
const LaneVariant& chosen_lane_variant();
