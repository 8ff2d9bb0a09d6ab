// The escape-time loop in software, with the counts, the last values and the
// traps of the kernel evaluated operation by operation with X87Software, for
// many points at once: the iterations go through plain double arithmetic
// where that provably gives the x87's bits (exact_iteration.h), in vector
// lanes (lanes.h), and through the operations of the extended format
// (general_iteration.h) everywhere else.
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

// How many iterations a computation made, and how many of them the
// operations made because the fast path declined them.
struct SoftIterationShare {
    std::int64_t iterations = 0;
    std::int64_t by_operations = 0;
};

// The orbits of the n points (cx[i], cy[i]), each ended as the kernel's loop
// ends it, without the final check of m: ends[i] for point i.
SoftIterationShare soft_escape_orbits(const double* cx, const double* cy, int n, std::int16_t limit,
                                      SoftOrbitEnd* ends);

// The loop of soft_escape_count without the final check of m.
SoftOrbitEnd soft_escape_orbit(double cx, double cy, std::int16_t limit);

// The iteration count of the point (cx, cy), from 1 to limit, with the trap of
// an overflow reported as the kernel evaluated with X87Software reports it.
std::int16_t soft_escape_count(double cx, double cy, std::int16_t limit);
