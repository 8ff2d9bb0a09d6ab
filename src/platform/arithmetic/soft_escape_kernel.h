// The escape-time loop in the software extended format, as one routine: the
// values stay unpacked from step to step, the squares of zr and zi that make
// up |z|^2 are reused for the next zr, and the doubling is a step of the
// exponent. Iterations whose values leave the range of normal doubles go
// through the operation-by-operation arithmetic instead.
#pragma once

#include <cstdint>

// Where the iteration of one point stopped: its count and the last values of
// zr, zi and m, as the loop stored them.
struct SoftOrbitEnd {
    std::int16_t k;
    double zr;
    double zi;
    double m;
};

// The loop of soft_escape_count without the final check of m.
SoftOrbitEnd soft_escape_orbit(double cx, double cy, std::int16_t limit);

// The iteration count of the point (cx, cy), from 1 to limit, with the trap of
// an overflow reported as the kernel evaluated with X87Software reports it.
std::int16_t soft_escape_count(double cx, double cy, std::int16_t limit);
