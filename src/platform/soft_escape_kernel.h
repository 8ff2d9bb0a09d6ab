// The escape-time loop in the software extended format, as one routine: the
// values stay unpacked from step to step, the squares of zr and zi that make
// up |z|^2 are reused for the next zr, and the doubling is a step of the
// exponent. Iterations whose values leave the range of normal doubles go
// through the operation-by-operation arithmetic instead.
#pragma once

#include <cstdint>

// The iteration count of the point (cx, cy), from 1 to limit, with the trap of
// an overflow reported as the kernel evaluated with X87Software reports it.
std::int16_t soft_escape_count(double cx, double cy, std::int16_t limit);
