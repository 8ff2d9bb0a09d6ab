/*
 * Sends single points through the same many-point call as whole batches, so both run in the lane
 * variant chosen for this processor. Only soft_escape_count checks the final m, after the orbit
 * has ended.
 */
#include "kernel/soft_orbits.h"

#include "kernel/lane_variants.h"
#include "platform/arithmetic/policies.h"

#include <cstdint>

SoftIterationShare soft_escape_orbits(const double* cx, const double* cy, int n, std::int16_t limit,
                                      SoftOrbitEnd* ends) {
    return chosen_lane_variant().escape_orbits(cx, cy, n, limit, ends);
}

SoftOrbitEnd soft_escape_orbit(double cx, double cy, std::int16_t limit) {
    SoftOrbitEnd end{};
    soft_escape_orbits(&cx, &cy, 1, limit, &end);
    return end;
}

std::int16_t soft_escape_count(double cx, double cy, std::int16_t limit) {
    const SoftOrbitEnd end = soft_escape_orbit(cx, cy, limit);
    X87Software::check_stored(end.m);
    return end.k;
}
