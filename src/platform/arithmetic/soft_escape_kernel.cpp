#include "platform/arithmetic/soft_escape_kernel.h"

#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/fpu.h"
#include "platform/arithmetic/soft_extended.h"
#include "platform/arithmetic/wide_integer.h"

#include <algorithm>
#include <bit>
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

// The helpers below are inlined into the loop, and choose with conditional
// values rather than branches wherever the choice depends on the data: an
// orbit's values change sign and order from one iteration to the next, and a
// mispredicted branch costs more than computing both sides.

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

// The store of an extended value to a double, rounded to 53 bits. Clears ok
// for results outside the normal doubles (subnormal or overflowing).
[[gnu::always_inline]] inline Unpacked store(Unpacked v, bool& ok) {
    std::uint64_t kept = (v.significand >> 11) + ((v.significand >> 10) & 1);
    // Exactly half way: back to the even one of the two.
    kept &= ~static_cast<std::uint64_t>((v.significand & 0x7FF) == 0x400);
    const std::uint64_t carried = kept >> 53;
    kept >>= carried;
    const int exponent = v.exponent + static_cast<int>(carried);
    const bool normal = static_cast<unsigned>(exponent + 1022) <= 2045;
    ok = ok && (normal || v.significand == 0);
    return {kept << 11, exponent, v.negative};
}

// Whether m, zr^2 + zi^2 stored to a double, reaches 4.
[[gnu::always_inline]] inline bool reaches_four(Square a, Square b, bool& ok) {
    const Unpacked m = store(add_magnitudes(a.significand, a.exponent, false, b.significand,
                                            b.exponent, false, false, ok),
                             ok);
    return m.exponent >= 2;
}

// A double as an unpacked value; false for subnormals, infinities and NaNs.
bool unpack_double(double value, Unpacked& out) {
    const auto bits = bits_of(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const bool negative = (bits >> 63) != 0;
    if (biased == 0 && fraction == 0) {
        out = {0, zero_exponent, negative};
        return true;
    }
    if (biased == 0 || biased == 0x7FF) {
        return false;
    }
    out = {(fraction << 11) | half, biased - 1023, negative};
    return true;
}

double pack_double(Unpacked v) {
    const std::uint64_t sign = v.negative ? std::uint64_t{1} << 63 : 0;
    if (v.significand == 0) {
        return double_from_bits(sign);
    }
    const auto biased = static_cast<std::uint64_t>(v.exponent + 1023);
    return double_from_bits(sign | (biased << 52) |
                            ((v.significand >> 11) & ((std::uint64_t{1} << 52) - 1)));
}

// m operation by operation, from the stored zr and zi.
double general_m(double zr, double zi) {
    using X = SoftExtended;
    return X87Software::round(X(zr) * X(zr) + X(zi) * X(zi));
}

// One iteration operation by operation, for the values the loop above declines.
SoftOrbitEnd general_iteration(SoftOrbitEnd z, double cx, double cy) {
    using X = SoftExtended;
    const double t = z.zr;
    z.zr = X87Software::round(X(z.zr) * X(z.zr) - X(z.zi) * X(z.zi) + X(cx));
    z.zi = X87Software::round(X(t) * X(z.zi) * X(2.0) + X(cy));
    z.m = X87Software::round(X(z.zr) * X(z.zr) + X(z.zi) * X(z.zi));
    return z;
}

} // namespace

SoftOrbitEnd soft_escape_orbit(double cx, double cy, std::int16_t limit) {
    SoftOrbitEnd z{0, 0.0, 0.0, 0.0};
    Unpacked c_re{};
    Unpacked c_im{};
    const bool c_fits = unpack_double(cx, c_re) && unpack_double(cy, c_im);
    while (z.m < 4.0 && z.k < limit) {
        Unpacked zr{};
        Unpacked zi{};
        if (c_fits && unpack_double(z.zr, zr) && unpack_double(z.zi, zi)) {
            // zr^2 and zi^2 make up m and then the next zr.
            Square zr_squared = square(zr);
            Square zi_squared = square(zi);
            bool moved = false;
            bool escaped = false;
            while (z.k < limit) {
                bool ok = true;
                const Unpacked next_zr =
                    store(add(difference(zr_squared, zi_squared, ok), c_re, ok), ok);
                Unpacked twice_product = multiply(zr, zi);
                twice_product.exponent += 1;
                const Unpacked next_zi = store(add(twice_product, c_im, ok), ok);
                const Square next_zr_squared = square(next_zr);
                const Square next_zi_squared = square(next_zi);
                // With both squares below 1, m is below 2 whatever its rounding.
                const int larger = std::max(next_zr_squared.exponent, next_zi_squared.exponent);
                if (larger >= 0) [[unlikely]] {
                    if (larger >= 1022) {
                        break; // m may overflow: the operations report it
                    }
                    escaped = reaches_four(next_zr_squared, next_zi_squared, ok);
                }
                if (!ok) {
                    escaped = false;
                    break;
                }
                z.k = static_cast<std::int16_t>(z.k + 1);
                moved = true;
                zr = next_zr;
                zi = next_zi;
                zr_squared = next_zr_squared;
                zi_squared = next_zi_squared;
                if (escaped) {
                    break;
                }
            }
            if (moved) {
                z.zr = pack_double(zr);
                z.zi = pack_double(zi);
                z.m = general_m(z.zr, z.zi);
            }
            if (!(z.m < 4.0 && z.k < limit)) {
                break;
            }
        }
        z.k = static_cast<std::int16_t>(z.k + 1);
        z = general_iteration(z, cx, cy);
    }
    return z;
}

std::int16_t soft_escape_count(double cx, double cy, std::int16_t limit) {
    const SoftOrbitEnd end = soft_escape_orbit(cx, cy, limit);
    X87Software::check_stored(end.m);
    return end.k;
}
