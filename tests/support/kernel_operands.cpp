#include "support/kernel_operands.h"

#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/policies.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

int uniform(OperandRng& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

double uniform_real(OperandRng& rng, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
}

bool coin(OperandRng& rng) {
    return (rng() & 1) != 0;
}

double sign(OperandRng& rng) {
    return coin(rng) ? 1.0 : -1.0;
}

// A 53-bit significand with its top bit set, in patterns that reach carries
// and sticky bits: random, with long runs of ones or zeros, with a single low
// bit, or a power of two (whose gap below is half the gap above).
std::uint64_t significand_bits(OperandRng& rng) {
    const std::uint64_t top = std::uint64_t{1} << 52;
    const std::uint64_t all = (top << 1) - 1;
    switch (uniform(rng, 0, 5)) {
    case 5:
        return top;
    case 0:
    case 1:
        return (rng() & all) | top;
    case 2: { // ones below some position
        const int run = uniform(rng, 1, 52);
        return ((rng() << run) & all) | top | ((std::uint64_t{1} << run) - 1);
    }
    case 3: { // zeros below some position, then a one
        const int run = uniform(rng, 1, 51);
        return ((((rng() & all) | top) >> run) << run) |
               (std::uint64_t{1} << uniform(rng, 0, run - 1));
    }
    default:
        return top | (std::uint64_t{1} << uniform(rng, 0, 51));
    }
}

// A double of some pattern with an exponent in a range, either sign.
double random_double(OperandRng& rng, int min_exponent, int max_exponent) {
    const int exponent = uniform(rng, min_exponent, max_exponent);
    return std::ldexp(static_cast<double>(significand_bits(rng)), exponent - 52) * sign(rng);
}

double random_subnormal(OperandRng& rng) {
    const std::uint64_t fraction = (rng() >> uniform(rng, 12, 63)) | 1;
    return double_from_bits(fraction | (coin(rng) ? std::uint64_t{1} << 63 : 0));
}

// Any double but a NaN, from its bits.
double random_bits(OperandRng& rng) {
    for (;;) {
        const double d = double_from_bits(rng());
        if (!std::isnan(d)) {
            return d;
        }
    }
}

double nudged(OperandRng& rng, double value, int max_steps) {
    for (int step = uniform(rng, 0, max_steps); step > 0; --step) {
        value = std::nextafter(value, coin(rng) ? HUGE_VAL : -HUGE_VAL);
    }
    return value;
}

// The distance from v to the midpoint between v and its neighbour above or
// below: half a gap, exact (a neighbour's difference is a double).
double half_gap_towards(double v, bool up) {
    return (std::nextafter(v, up ? HUGE_VAL : -HUGE_VAL) - v) / 2;
}

struct Pair {
    double hi;
    double lo;
};

// a * b and a + b as the double nearest and the rest (exact in the normal range).
Pair exact_product(double a, double b) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
}

Pair exact_sum(double a, double b) {
    const double s = a + b;
    const double b_part = s - a;
    return {s, (a - (s - b_part)) + (b - b_part)};
}

// An offset from a midpoint of the size of the x87's rounding bound for a
// value of the given magnitude: within the bound, near it, or beyond it.
double offset_near_bound(OperandRng& rng, double magnitude) {
    switch (uniform(rng, 0, 5)) {
    case 0:
        return 0.0;
    case 1: // far inside: the 64-bit rounding snaps to the midpoint
        return std::ldexp(magnitude, -uniform(rng, 66, 90)) * sign(rng);
    default:
        return std::ldexp(magnitude, -64) * uniform_real(rng, -4.0, 4.0);
    }
}

// The double next to whose midpoint a value v of the squares is to land: v
// itself, or the power of two nearest it, where the midpoint below lies at
// half the distance of the one above.
double midpoint_centre(OperandRng& rng, double v) {
    if (v == 0 || uniform(rng, 0, 2) != 0) {
        return v;
    }
    return std::ldexp(v > 0 ? 1.0 : -1.0, std::ilogb(v * 1.4142135623730951));
}

// zr' = zr^2 - zi^2 + cx lying near a midpoint between doubles: either cx
// dominates and zr^2 - zi^2 is about half its last place, or the squares
// dominate and cx moves their difference next to a midpoint.
// zr' = zr^2 + cx lying near a midpoint between subnormals: cx a multiple
// of the smallest subnormal, zr^2 about half of it more, give or take the
// bound, which the x87's last rounding reaches here (its 64 bits end above
// the last bits of zr^2).
KernelOperands real_part_near_subnormal_midpoint(OperandRng& rng) {
    // In units of the smallest subnormal, 2^-1074 = (2^-537)^2.
    const double cx_units = static_cast<double>(rng() >> uniform(rng, 12, 40));
    const double square_units =
        (static_cast<double>(uniform(rng, 0, 1 << 20)) + 0.5) + offset_near_bound(rng, cx_units);
    return {std::sqrt(square_units) * 0x1p-537 * sign(rng), 0.0,
            cx_units * DBL_TRUE_MIN * sign(rng), random_double(rng, -3, 1)};
}

// zr^2 - zi^2 + cx next to a midpoint between subnormals, with squares far
// larger than the result, whose 64-bit roundings can carry the x87's value
// across the midpoint: zr = 2^-512 (1 + p 2^-52) and zi = 2^-512 (1 + q 2^-52)
// with q = p - 1 make zr^2 - zi^2 exactly half the smallest subnormal plus
// (p + q) 2^-1128, which p sets to between 0 and about three times the bound.
KernelOperands real_part_cancelling_near_subnormal_midpoint(OperandRng& rng) {
    const auto p = static_cast<double>(
        std::uniform_int_distribution<std::int64_t>(1, std::int64_t{3} << 40)(rng));
    const double zr = 0x1p-512 * (1.0 + p * 0x1p-52);
    const double zi = 0x1p-512 * (1.0 + (p - 1.0) * 0x1p-52);
    const double cx = static_cast<double>(rng() >> uniform(rng, 30, 50)) * DBL_TRUE_MIN;
    return {zr * sign(rng), zi * sign(rng), cx, random_double(rng, -3, 1)};
}

KernelOperands real_part_near_midpoint(OperandRng& rng) {
    switch (uniform(rng, 0, 7)) {
    case 0:
        return real_part_near_subnormal_midpoint(rng);
    case 1:
        return real_part_cancelling_near_subnormal_midpoint(rng);
    default:
        break;
    }
    if (coin(rng)) {
        const double cx = random_double(rng, -8, 1);
        const double target =
            half_gap_towards(cx, coin(rng)) + offset_near_bound(rng, std::abs(cx));
        // zr^2 - zi^2 = target to 2^-52 of the squares, which are a few times
        // target: far finer than the offset.
        const double other = std::sqrt(std::abs(target)) * uniform_real(rng, 0, 2) * sign(rng);
        const double zr = target >= 0 ? std::sqrt(target + other * other) * sign(rng) : other;
        const double zi = target >= 0 ? other : std::sqrt(other * other - target) * sign(rng);
        return {zr, zi, cx, random_double(rng, -8, 1)};
    }
    const double zr = random_double(rng, -6, 0);
    const double zi = random_double(rng, -6, 0);
    const Pair a = exact_product(zr, zr);
    const Pair b = exact_product(zi, zi);
    const Pair d = exact_sum(a.hi, -b.hi);
    const double lo = d.lo + (a.lo - b.lo);
    const double centre = midpoint_centre(rng, d.hi);
    const double cx = (((centre - d.hi) + half_gap_towards(centre, coin(rng))) - lo) +
                      offset_near_bound(rng, a.hi + b.hi + 2 * std::abs(d.hi));
    return {zr, zi, cx, random_double(rng, -8, 1)};
}

// zi' = 2 zr zi + cy lying near a midpoint between subnormals: zi and cy a
// few thousand times the smallest subnormal, zr the double nearest the
// factor that puts 2 zr zi on a midpoint, so that 2 zr zi misses it by about
// 2^-53 of itself, the size of the x87's rounding bound there.
KernelOperands imaginary_part_near_subnormal_midpoint(OperandRng& rng) {
    const int zi_units = uniform(rng, 1, 4000);
    const int half_units = 2 * uniform(rng, 0, 8000) + 1;
    const double zr = static_cast<double>(half_units) / (4.0 * zi_units) * sign(rng);
    const double zi = zi_units * DBL_TRUE_MIN * sign(rng);
    const double cy = uniform(rng, -4000, 4000) * DBL_TRUE_MIN;
    return {zr, zi, random_double(rng, -3, 1), cy};
}

// zi' = 2 zr zi + cy lying near a midpoint, in the same two ways.
KernelOperands imaginary_part_near_midpoint(OperandRng& rng) {
    const double cx = random_double(rng, -8, 1);
    if (uniform(rng, 0, 3) == 0) {
        return imaginary_part_near_subnormal_midpoint(rng);
    }
    if (coin(rng)) {
        const double cy = random_double(rng, -8, 1);
        const double target =
            half_gap_towards(cy, coin(rng)) + offset_near_bound(rng, std::abs(cy));
        const double zr = random_double(rng, -4, 0);
        return {zr, target / (2 * zr), cx, cy};
    }
    const double zr = random_double(rng, -6, 0);
    const double zi = random_double(rng, -6, 0);
    const Pair p = exact_product(2 * zr, zi);
    const double centre = midpoint_centre(rng, p.hi);
    const double cy = (((centre - p.hi) + half_gap_towards(centre, coin(rng))) - p.lo) +
                      offset_near_bound(rng, 4 * std::abs(p.hi));
    return {zr, zi, cx, cy};
}

// The iteration's own values: c in the plane, z after a number of
// iterations operation by operation.
KernelOperands plane_orbit(OperandRng& rng) {
    using X = SoftExtended;
    const double cx = uniform_real(rng, -2.2, 0.8);
    const double cy = uniform_real(rng, -1.3, 1.3);
    double zr = 0.0;
    double zi = 0.0;
    for (int step = uniform(rng, 0, 40); step > 0; --step) {
        const double m = X87Software::round(X(zr) * X(zr) + X(zi) * X(zi));
        if (!(m < 4.0)) {
            break;
        }
        const double t = zr;
        zr = X87Software::round(X(zr) * X(zr) - X(zi) * X(zi) + X(cx));
        zi = X87Software::round(X(t) * X(zi) * X(2.0) + X(cy));
    }
    return {zr, zi, cx, cy};
}

double special_value(OperandRng& rng) {
    switch (uniform(rng, 0, 9)) {
    case 0:
        return 0.0 * sign(rng);
    case 1:
        return HUGE_VAL * sign(rng);
    case 2:
        return -0.0;
    case 3:
        return DBL_MAX * sign(rng);
    case 4:
        return DBL_MIN * sign(rng);
    case 5:
        return DBL_TRUE_MIN * sign(rng);
    case 6:
        return 0x1p-550 * sign(rng);
    case 7:
        return 2.0 * sign(rng);
    default:
        return random_double(rng, -3, 1);
    }
}

} // namespace

std::vector<KernelOperandKind> kernel_operand_kinds() {
    return {
        {"whole_range",
         [](OperandRng& rng) {
             return KernelOperands{random_bits(rng), random_bits(rng), random_bits(rng),
                                   random_bits(rng)};
         },
         0.0},
        {"kernel_doubles",
         [](OperandRng& rng) {
             return KernelOperands{random_double(rng, -30, 0), random_double(rng, -30, 0),
                                   random_double(rng, -30, 1), random_double(rng, -30, 1)};
         },
         0.9},
        {"plane_orbits", plane_orbit, 0.95},
        // Squares and products of operands 2^-40 to 2^4 in size.
        {"products",
         [](OperandRng& rng) {
             const double zr = random_double(rng, -40, 1);
             const double zi = coin(rng) ? zr : random_double(rng, -40, 1);
             return KernelOperands{zr, zi, random_double(rng, -40, 1), random_double(rng, -40, 1)};
         },
         0.8},
        // zr * zi with 65 significant bits: a tie in the 64-bit rounding.
        {"tie_product",
         [](OperandRng& rng) {
             const double odd = std::ldexp(static_cast<double>(significand_bits(rng) | 1),
                                           -52 - uniform(rng, 0, 3));
             const double near_one = 1.0 + std::ldexp(1.0, -uniform(rng, 11, 13));
             const double zr = coin(rng) ? odd : near_one * sign(rng);
             const double zi = coin(rng) ? near_one * sign(rng) : odd;
             return KernelOperands{zr, zi, random_double(rng, -4, 1), random_double(rng, -4, 1)};
         },
         0.5},
        // zr^2 - zi^2 exactly half of the last 64-bit place of cx.
        {"tie_sum",
         [](OperandRng& rng) {
             const double cx = random_double(rng, -20, 1);
             // A power of two with an even exponent is the square of a double.
             int place = std::ilogb(cx) - 64 + uniform(rng, -1, 1);
             place -= place & 1;
             const double zr = std::ldexp(1.0, place / 2);
             return KernelOperands{zr, coin(rng) ? 0.0 : zr * 0.5, cx, random_double(rng, -20, 1)};
         },
         0.5},
        // Values 60 to 140 binary places apart: zi against zr, c against z.
        {"far_apart",
         [](OperandRng& rng) {
             const double zr = random_double(rng, -10, 1);
             const double zi =
                 std::ldexp(random_double(rng, 0, 0), std::ilogb(zr) - uniform(rng, 30, 70));
             const double cx = coin(rng) ? std::ldexp(random_double(rng, 0, 0),
                                                      2 * std::ilogb(zr) - uniform(rng, 60, 140))
                                         : random_double(rng, -10, 1);
             const double cy = std::ldexp(random_double(rng, 0, 0),
                                          std::ilogb(zr) + std::ilogb(zi) - uniform(rng, 60, 140));
             return coin(rng) ? KernelOperands{zr, zi, cx, cy} : KernelOperands{zi, zr, cx, cy};
         },
         0.5},
        // |zr| close to |zi|, and c close to minus the rest: most bits cancel.
        {"cancellation",
         [](OperandRng& rng) {
             const double zr = random_double(rng, -20, 1);
             const double zi = nudged(rng, zr * sign(rng), 40);
             const Pair a = exact_product(zr, zr);
             const Pair b = exact_product(zi, zi);
             const Pair p = exact_product(2 * zr, zi);
             const double cx = coin(rng) ? nudged(rng, b.hi - a.hi, 4) : random_double(rng, -20, 1);
             const double cy = coin(rng) ? nudged(rng, -p.hi, 4) : random_double(rng, -20, 1);
             return KernelOperands{zr, zi, cx, cy};
         },
         0.0},
        // Subnormal operands, and results among the subnormals.
        {"subnormal",
         [](OperandRng& rng) {
             switch (uniform(rng, 0, 3)) {
             case 0: // all subnormal
                 return KernelOperands{random_subnormal(rng), random_subnormal(rng),
                                       random_subnormal(rng), random_subnormal(rng)};
             case 1: // next to the real axis, subnormal distances
                 return KernelOperands{random_double(rng, -3, 0), random_subnormal(rng),
                                       random_double(rng, -3, 0), random_subnormal(rng)};
             case 2: // squares near the smallest doubles
                 return KernelOperands{
                     random_double(rng, -545, -505), random_double(rng, -545, -505),
                     coin(rng) ? random_subnormal(rng) : 0.0, random_double(rng, -1060, -1000)};
             default: // sums landing among the subnormals
                 return KernelOperands{
                     random_double(rng, -520, -510), random_double(rng, -520, -510),
                     random_double(rng, -1022, -1015), random_double(rng, -1022, -1015)};
             }
         },
         0.0},
        // |z| around 2^-550, where the tiny rule starts, with c of any size.
        {"tiny",
         [](OperandRng& rng) {
             const auto near_threshold = [&rng] {
                 return coin(rng) ? random_double(rng, -560, -540)
                                  : nudged(rng, 0x1p-550 * sign(rng), 2);
             };
             const double c_choices[] = {random_subnormal(rng), random_double(rng, -1022, -900),
                                         random_double(rng, -3, 1), 0.0 * sign(rng)};
             return KernelOperands{near_threshold(), near_threshold(),
                                   c_choices[uniform(rng, 0, 3)], c_choices[uniform(rng, 0, 3)]};
         },
         0.2},
        // Squares near the largest double, and c far out.
        {"overflow_threshold",
         [](OperandRng& rng) {
             return KernelOperands{random_double(rng, 505, 512), random_double(rng, 505, 512),
                                   random_double(rng, 490, 1023), random_double(rng, 490, 1023)};
         },
         0.0},
        // |z| = 2 give or take a few doubles: m at 4 or just below.
        {"escape_boundary",
         [](OperandRng& rng) {
             const double angle = uniform_real(rng, 0, 6.283185307179586);
             return KernelOperands{nudged(rng, 2 * std::cos(angle), 3),
                                   nudged(rng, 2 * std::sin(angle), 3), random_double(rng, -6, 1),
                                   random_double(rng, -6, 1)};
         },
         0.9},
        // zi and cy zeros of either sign.
        {"real_axis",
         [](OperandRng& rng) {
             const double zr = coin(rng) ? random_double(rng, -30, 1) : 0.0 * sign(rng);
             const double cx = coin(rng) ? random_double(rng, -30, 1) : 0.0 * sign(rng);
             return KernelOperands{zr, 0.0 * sign(rng), cx, 0.0 * sign(rng)};
         },
         0.3},
        // Zeros, infinities and the ends of the ranges, anywhere. (No NaN: the
        // reader cannot produce one, and none arises before a trap.)
        {"special",
         [](OperandRng& rng) {
             return KernelOperands{special_value(rng), special_value(rng), special_value(rng),
                                   special_value(rng)};
         },
         0.0},
        // The fast path's boundary: zr' or zi' within a few times the bound
        // of a midpoint between doubles.
        {"fast_path_boundary",
         [](OperandRng& rng) {
             return coin(rng) ? real_part_near_midpoint(rng) : imaginary_part_near_midpoint(rng);
         },
         0.1},
    };
}

std::vector<SumOperandKind> sum_operand_kinds() {
    return {
        {"whole_range",
         [](OperandRng& rng) {
             return SumOperands{random_bits(rng), random_bits(rng)};
         },
         0.0},
        // A coordinate and a step, as the scan adds them.
        {"scan_steps",
         [](OperandRng& rng) {
             const double x = random_double(rng, -30, 2);
             const double step =
                 std::ldexp(random_double(rng, 0, 0), std::ilogb(x) - uniform(rng, 1, 60));
             return coin(rng) ? SumOperands{x, step} : SumOperands{step, x};
         },
         0.95},
        // y about half the last place of x: the sum's 64 bits land on a
        // midpoint between doubles, or just beside it.
        {"double_rounding",
         [](OperandRng& rng) {
             const double x = random_double(rng, -1000, 1000);
             const double y =
                 half_gap_towards(x, coin(rng)) + std::ldexp(std::abs(x), -uniform(rng, 65, 80)) *
                                                      sign(rng) * (coin(rng) ? 1.0 : 0.0);
             return SumOperands{x, y};
         },
         0.0},
        {"fast_path_boundary",
         [](OperandRng& rng) {
             const double x = random_double(rng, -60, 60);
             return SumOperands{x, half_gap_towards(x, coin(rng)) +
                                       offset_near_bound(rng, std::abs(x))};
         },
         0.1},
        {"cancellation",
         [](OperandRng& rng) {
             const double x = random_double(rng, -60, 60);
             return SumOperands{x, -nudged(rng, x, 1000)};
         },
         0.9},
        {"far_apart",
         [](OperandRng& rng) {
             const double x = random_double(rng, -60, 60);
             return SumOperands{
                 x, std::ldexp(random_double(rng, 0, 0), std::ilogb(x) - uniform(rng, 50, 140))};
         },
         0.5},
        {"subnormal",
         [](OperandRng& rng) {
             return coin(rng) ? SumOperands{random_subnormal(rng), random_subnormal(rng)}
                              : SumOperands{random_double(rng, -1022, -1010),
                                            random_double(rng, -1022, -1010)};
         },
         0.0},
        // Sums around the largest double and half a last place beyond it.
        {"overflow_threshold",
         [](OperandRng& rng) {
             const double x = nudged(rng, DBL_MAX, 3) * sign(rng);
             const double y =
                 std::ldexp(1.0 + std::ldexp(uniform_real(rng, -1, 1), -uniform(rng, 1, 60)), 970) *
                 (x > 0 ? 1.0 : -1.0) * (coin(rng) ? 1.0 : -1.0);
             return SumOperands{x, y};
         },
         0.0},
        {"special",
         [](OperandRng& rng) {
             return SumOperands{special_value(rng), special_value(rng)};
         },
         0.0},
    };
}
