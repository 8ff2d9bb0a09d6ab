#include "kernel/soft_orbits.h"

#include "kernel/escape_iteration.h"
#include "kernel/lane_variants.h"
#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/policies.h"
#include "platform/arithmetic/soft_extended.h"
#include "platform/arithmetic/wide_integer.h"

#include <cstdint>

namespace {

// A value of the iteration, unpacked: (significand / 2^63) * 2^exponent with
// the significand normalised, or zero (significand 0 and an exponent far below
// any other, so that it always loses the alignment of an addition).
struct Unpacked {
    std::uint64_t significand;
    int exponent;
    bool negative;
};

// A square: the same without a sign.
struct Square {
    std::uint64_t significand;
    int exponent;
};

constexpr int zero_exponent = -(1 << 20);
constexpr std::uint64_t half = std::uint64_t{1} << 63;

// The operations of one iteration in the extended format, its values held
// unpacked between them. The helpers below are inlined into the iteration,
// and choose with conditional values rather than branches wherever the choice
// depends on the data: an orbit's values change sign and order from one
// iteration to the next, and a mispredicted branch costs more than computing
// both sides.

// The 128-bit significand hi:lo, normalised, rounded to its top 64 bits, to
// nearest with ties to even; carry is 1 when it rounded up to the next power
// of two.
struct Rounded {
    std::uint64_t significand;
    int carry;
};

[[gnu::always_inline]] inline Rounded round_to_64_bits(std::uint64_t hi, std::uint64_t lo) {
    std::uint64_t kept = hi + (lo >> 63);
    const bool carried = kept < hi;
    // Exactly half way: one up, then back to the even one of the two.
    kept &= ~static_cast<std::uint64_t>(lo == half);
    return {kept | (static_cast<std::uint64_t>(carried) << 63), carried ? 1 : 0};
}

// The product of two significands, rounded; its exponent is the sum of the
// operands' plus the returned adjustment.
[[gnu::always_inline]] inline Rounded multiply_significands(std::uint64_t a, std::uint64_t b,
                                                            int& adjust) {
    const Wide product = multiply_wide(a, b);
    // In [2^126, 2^128): at most one place to normalise.
    const bool top_set = (product.hi >> 63) != 0;
    const std::uint64_t hi = top_set ? product.hi : (product.hi << 1) | (product.lo >> 63);
    const std::uint64_t lo = top_set ? product.lo : product.lo << 1;
    const Rounded rounded = round_to_64_bits(hi, lo);
    adjust = (top_set ? 1 : 0) + rounded.carry;
    return rounded;
}

[[gnu::always_inline]] inline Square square(Unpacked v) {
    int adjust = 0;
    const Rounded rounded = multiply_significands(v.significand, v.significand, adjust);
    const int exponent = rounded.significand == 0 ? zero_exponent : 2 * v.exponent + adjust;
    return {rounded.significand, exponent};
}

[[gnu::always_inline]] inline Unpacked multiply(Unpacked a, Unpacked b) {
    int adjust = 0;
    const Rounded rounded = multiply_significands(a.significand, b.significand, adjust);
    const int exponent =
        rounded.significand == 0 ? zero_exponent : a.exponent + b.exponent + adjust;
    return {rounded.significand, exponent, a.negative != b.negative};
}

// Rounds a non-zero sum hi:lo of two significands placed one bit below the
// top of 128 bits, the larger one with the given exponent.
[[gnu::always_inline]] inline Unpacked normalise_and_round(bool negative, int exponent,
                                                           std::uint64_t hi, std::uint64_t lo) {
    if (hi == 0) [[unlikely]] { // 64 or more bits cancelled
        const int shift = std::countl_zero(lo);
        const Rounded rounded = round_to_64_bits(lo << shift, 0);
        return {rounded.significand, exponent - 63 - shift + rounded.carry, negative};
    }
    // A sum, or a difference of operands more than one place apart, moves by
    // at most one place; only a cancelling difference needs the count.
    const int shift = (hi >> 62) != 0 ? static_cast<int>((hi >> 63) ^ 1) : std::countl_zero(hi);
    const std::uint64_t normal_hi = (hi << shift) | ((lo >> 1) >> (63 - shift));
    const Rounded rounded = round_to_64_bits(normal_hi, lo << shift);
    return {rounded.significand, exponent + 1 - shift + rounded.carry, negative};
}

// a + b, or a - b when subtract is set, of magnitudes in the extended format,
// with the sign of the larger one. Clears ok where the alignment would shift
// bits of the smaller one out of 128 bits without making it negligible.
[[gnu::always_inline]] inline Unpacked add_magnitudes(std::uint64_t a, int a_exponent,
                                                      bool a_negative, std::uint64_t b,
                                                      int b_exponent, bool b_negative,
                                                      bool subtract, bool& ok) {
    const bool swap = a_exponent < b_exponent || (a_exponent == b_exponent && a < b);
    const std::uint64_t big = swap ? b : a;
    const std::uint64_t small = swap ? a : b;
    const int big_exponent = swap ? b_exponent : a_exponent;
    const bool negative = swap ? b_negative : a_negative;
    const int distance = big_exponent - (swap ? a_exponent : b_exponent);
    if (distance > 63) [[unlikely]] {
        // Below half of the larger one's last place, even of the place below
        // it when that is a power of two: the sum rounds to the larger one.
        ok = ok && distance > 65;
        return {big, big_exponent, negative};
    }
    // One bit below the top of 128 bits, which leaves room for a carry; the
    // smaller one loses no bit in its shift of at most 63.
    const std::uint64_t big_hi = big >> 1;
    const std::uint64_t big_lo = big << 63;
    const std::uint64_t small_hi = (small >> 1) >> distance;
    const std::uint64_t small_lo = small << (63 - distance);
    const std::uint64_t sum_lo = big_lo + small_lo;
    const std::uint64_t sum_hi = big_hi + small_hi + (sum_lo < big_lo ? 1 : 0);
    const std::uint64_t difference_lo = big_lo - small_lo;
    const std::uint64_t difference_hi = big_hi - small_hi - (big_lo < small_lo ? 1 : 0);
    const std::uint64_t hi = subtract ? difference_hi : sum_hi;
    const std::uint64_t lo = subtract ? difference_lo : sum_lo;
    if ((hi | lo) == 0) [[unlikely]] { // an exact zero: +0 unless both were -0
        return {0, zero_exponent, a_negative && b_negative};
    }
    return normalise_and_round(negative, big_exponent, hi, lo);
}

// a + b in the extended format.
[[gnu::always_inline]] inline Unpacked add(Unpacked a, Unpacked b, bool& ok) {
    return add_magnitudes(a.significand, a.exponent, a.negative, b.significand, b.exponent,
                          b.negative, a.negative != b.negative, ok);
}

// zr^2 - zi^2 in the extended format.
[[gnu::always_inline]] inline Unpacked difference(Square a, Square b, bool& ok) {
    return add_magnitudes(a.significand, a.exponent, false, b.significand, b.exponent, true, true,
                          ok);
}

// A double as an unpacked value, a subnormal one normalised; false for
// infinities and NaNs.
bool unpack_double(double value, Unpacked& out) {
    const auto bits = bits_of(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const bool negative = (bits >> 63) != 0;
    if (biased == 0x7FF) {
        return false;
    }
    if (biased == 0) {
        if (fraction == 0) {
            out = {0, zero_exponent, negative};
            return true;
        }
        // fraction * 2^-1074, with its top bit moved to bit 63.
        const int shift = std::countl_zero(fraction);
        out = {fraction << shift, -1011 - shift, negative};
        return true;
    }
    out = {(fraction << 11) | half, biased - 1023, negative};
    return true;
}

// The store of an extended value to a double, to nearest with ties to even:
// to 53 bits, and below the normal range to the fixed last place of the
// subnormals. Clears ok for a result beyond the double range (an overflow,
// which the SoftExtended operations report).
double store_double(Unpacked v, bool& ok) {
    const std::uint64_t sign = v.negative ? std::uint64_t{1} << 63 : 0;
    if (v.significand == 0) {
        return double_from_bits(sign);
    }
    // The significand's bits below the double's last place: 11 in the normal
    // range and one more for each binade below it.
    const int below_normal = v.exponent < -1022 ? -1022 - v.exponent : 0;
    if (below_normal > 53) { // less than half the smallest subnormal
        return double_from_bits(sign);
    }
    const int dropped = 11 + below_normal;
    const std::uint64_t kept = dropped == 64 ? 0 : v.significand >> dropped;
    const std::uint64_t rest = dropped == 64 ? v.significand : v.significand << (64 - dropped);
    std::uint64_t rounded = kept + ((rest > half || (rest == half && (kept & 1) != 0)) ? 1 : 0);
    if (below_normal > 0) {
        // A subnormal's bits are its fraction; a carry into bit 52 makes the
        // smallest normal double, exactly as its bits say.
        return double_from_bits(sign | rounded);
    }
    int exponent = v.exponent;
    if ((rounded >> 53) != 0) {
        rounded >>= 1;
        ++exponent;
    }
    if (exponent > 1023) {
        ok = false;
        return double_from_bits(sign | (std::uint64_t{0x7FF} << 52));
    }
    return double_from_bits(sign | (static_cast<std::uint64_t>(exponent + 1023) << 52) |
                            (rounded & ((std::uint64_t{1} << 52) - 1)));
}

// One iteration in the unpacked format; false where it cannot follow the
// operations: a non-finite operand, an overflow, or a sum whose smaller
// operand would lose bits to the 128-bit alignment.
bool unpacked_iteration(double zr, double zi, double cx, double cy, SoftZ& out) {
    Unpacked r{};
    Unpacked i{};
    Unpacked c_re{};
    Unpacked c_im{};
    if (!unpack_double(zr, r) || !unpack_double(zi, i) || !unpack_double(cx, c_re) ||
        !unpack_double(cy, c_im)) {
        return false;
    }
    bool ok = true;
    const Unpacked next_zr = add(difference(square(r), square(i), ok), c_re, ok);
    Unpacked twice_product = multiply(r, i);
    twice_product.exponent += 1;
    const Unpacked next_zi = add(twice_product, c_im, ok);
    out.zr = store_double(next_zr, ok);
    out.zi = store_double(next_zi, ok);
    return ok;
}

bool unpacked_m(double zr, double zi, double& m) {
    Unpacked r{};
    Unpacked i{};
    if (!unpack_double(zr, r) || !unpack_double(zi, i)) {
        return false;
    }
    bool ok = true;
    const Square a = square(r);
    const Square b = square(i);
    m = store_double(add_magnitudes(a.significand, a.exponent, false, b.significand, b.exponent,
                                    false, false, ok),
                     ok);
    return ok;
}

} // namespace

SoftZ soft_general_iteration(double zr, double zi, double cx, double cy) {
    SoftZ next{};
    if (unpacked_iteration(zr, zi, cx, cy, next)) {
        return next;
    }
    return {X87Software::round(next_real_part<SoftExtended>(zr, zi, cx)),
            X87Software::round(next_imaginary_part<SoftExtended>(zr, zi, cy))};
}

double soft_general_m(double zr, double zi) {
    double m = 0.0;
    if (unpacked_m(zr, zi, m)) {
        return m;
    }
    return X87Software::round(squared_magnitude<SoftExtended>(zr, zi));
}

SoftOrbitEnd soft_general_orbit(double cx, double cy, std::int16_t limit,
                                SoftIterationShare& share) {
    SoftOrbitEnd z{0, 0.0, 0.0, 0.0};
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
