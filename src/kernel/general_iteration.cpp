/*
 * Computes each value with UnpackedExtended first and again with SoftExtended only where
 * store_unpacked declines, while the orbit loop alternates the iteration and m, starting from z =
 * 0.
 */
#include "kernel/general_iteration.h"

#include "kernel/escape_iteration.h"
#include "platform/arithmetic/policies.h"
#include "platform/arithmetic/soft_extended.h"
#include "platform/arithmetic/unpacked_extended.h"

#include <cstdint>

SoftZ soft_general_iteration(double zr, double zi, double cx, double cy) {
    using U = UnpackedExtended;
    // Both parts read the old zr, since neither result replaces it before both are done.
    const UnpackedStored next_zr = store_unpacked(next_real_part<U>(zr, zi, cx));
    const UnpackedStored next_zi = store_unpacked(next_imaginary_part<U>(zr, zi, cy));
    if (!next_zr.declined && !next_zi.declined) [[likely]] {
        return {next_zr.value, next_zi.value};
    }
    // One declined part sends both through SoftExtended.
    return {X87Software::round(next_real_part<SoftExtended>(zr, zi, cx)),
            X87Software::round(next_imaginary_part<SoftExtended>(zr, zi, cy))};
}

double soft_general_m(double zr, double zi) {
    const UnpackedStored m = store_unpacked(squared_magnitude<UnpackedExtended>(zr, zi));
    if (!m.declined) [[likely]] {
        return m.value;
    }
    return X87Software::round(squared_magnitude<SoftExtended>(zr, zi));
}

SoftOrbitEnd soft_general_orbit(double cx, double cy, std::int16_t limit,
                                SoftIterationShare& share) {
    SoftOrbitEnd z{0, 0.0, 0.0, 0.0};
    // A NaN m fails this comparison and ends the orbit too. With c = 3 and limit 10, the first
    // pass stores zr = 3 and m = 9, so k ends at 1.
    while (z.m < escape_bound && z.k < limit) {
        z.k = static_cast<std::int16_t>(z.k + 1);
        const SoftZ next = soft_general_iteration(z.zr, z.zi, cx, cy);
        z.zr = next.zr;
        z.zi = next.zi;
        z.m = soft_general_m(z.zr, z.zi);
    }
    share.iterations += z.k;
    share.by_operations += z.k;
    return z;
}
