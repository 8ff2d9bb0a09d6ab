// The iteration by the operations of the extended format, for what the fast
// path in exact doubles declines: escape_iteration.h's expressions on values
// held unpacked (unpacked_extended.h), and through the SoftExtended operations
// wherever those decline. Either gives the bits of the loop evaluated with
// X87Software, from any doubles.
#pragma once

#include "kernel/soft_orbits.h"

#include <cstdint>

struct SoftZ {
    double zr;
    double zi;
};

// One iteration: zr' and zi' as the kernel stores them, from any doubles.
SoftZ soft_general_iteration(double zr, double zi, double cx, double cy);

// m = zr^2 + zi^2 as the kernel stores it.
double soft_general_m(double zr, double zi);

// The whole orbit of one point through the operations, its iterations added
// to share.
SoftOrbitEnd soft_general_orbit(double cx, double cy, std::int16_t limit,
                                SoftIterationShare& share);
