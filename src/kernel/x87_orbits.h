// The coprocessor's escape-time loop for many points at once: several
// independent points interleaved in one loop, so that the coprocessor works
// on one point's operations while another's wait for their results (its
// multiplications and additions take several cycles each, and every
// iteration of one point waits for the one before). Each point's iteration is
// the viewer's loop evaluated with X87Hardware, operation for operation: the
// same expressions (escape_iteration.h), each rounded to a double once, when
// stored, the same escape test and the same limit. The interleaving only
// puts the operations of different points side by side, and no value of one
// point ever enters another's, so every point's zr, zi, m and count are
// bit for bit those of the one-point loop.
#pragma once

#include "kernel/soft_orbits.h"

#include <cstdint>

#if MANDELVIEW_X87

// How many points the loop interleaves.
inline constexpr int x87_interleaved_points = 4;

// The orbits of the n points (cx[i], cy[i]), each ended as the viewer's loop
// with X87Hardware ends it, without its final check of m: ends[i] for point
// i, as soft_orbits.h has them.
void x87_escape_orbits(const double* cx, const double* cy, int n, std::int16_t limit,
                       SoftOrbitEnd* ends);

#endif
