#include "platform/soft_escape_kernel.h"

#include "platform/fpu.h"
#include "platform/soft_extended.h"
#include "platform/wide_integer.h"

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

constexpr int zero_exponent = -(1 << 20);
constexpr std::uint64_t half = std::uint64_t{1} << 63;

// Rounds the 128-bit significand of (value / 2^127) * 2^exponent, normalised,
// to 64 bits, to nearest with ties to even.
Unpacked round_to_extended(bool negative, int exponent, Wide significand) {
    std::uint64_t kept = significand.hi;
    if (significand.lo > half || (significand.lo == half && (kept & 1) != 0)) {
        ++kept;
        if (kept == 0) {
            kept = half;
            ++exponent;
        }
    }
    return {kept, exponent, negative};
}

// a * b in the extended format.
Unpacked multiply(Unpacked a, Unpacked b) {
    const Wide product = multiply_wide(a.significand, b.significand);
    const bool top_set = (product.hi >> 63) != 0;
    const Wide normalised =
        top_set ? product : Wide{(product.hi << 1) | (product.lo >> 63), product.lo << 1};
    Unpacked result = round_to_extended(a.negative != b.negative,
                                        a.exponent + b.exponent + (top_set ? 1 : 0), normalised);
    if (result.significand == 0) {
        result.exponent = zero_exponent;
    }
    return result;
}

// a + b in the extended format. Clears ok where the alignment would shift
// bits of the smaller operand out of 128 bits without making it negligible.
Unpacked add(Unpacked a, Unpacked b, bool& ok) {
    const bool swap =
        a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand);
    const Unpacked big = swap ? b : a;
    const Unpacked small = swap ? a : b;
    const int distance = big.exponent - small.exponent;
    // Below half of the larger one's last place, even of the place below it
    // when that is a power of two: the sum rounds to the larger one.
    if (distance > 65) {
        return big;
    }
    if (distance > 63) {
        ok = false;
        return big;
    }
    const Wide big_wide{big.significand >> 1, big.significand << 63};
    const Wide small_unshifted{small.significand >> 1, small.significand << 63};
    const Wide small_wide{small_unshifted.hi >> distance,
                          (small_unshifted.hi << 1 << (63 - distance)) |
                              (small_unshifted.lo >> distance)};
    const Wide sum = big.negative == small.negative ? add_wide(big_wide, small_wide)
                                                    : subtract_wide(big_wide, small_wide);
    if (sum.hi == 0 && sum.lo == 0) {
        return {0, zero_exponent, big.negative && small.negative};
    }
    const int shift = leading_zeros_wide(sum);
    return round_to_extended(big.negative, big.exponent + 1 - shift, shift_left_wide(sum, shift));
}

// The store of an extended value to a double, rounded to 53 bits. Clears ok
// for results outside the normal doubles (subnormal or overflowing).
Unpacked store(Unpacked v, bool& ok) {
    if (v.significand == 0) {
        return v;
    }
    std::uint64_t kept = v.significand >> 11;
    const std::uint64_t rest = v.significand << 53;
    int exponent = v.exponent;
    if (rest > half || (rest == half && (kept & 1) != 0)) {
        ++kept;
        if (kept == std::uint64_t{1} << 53) {
            kept >>= 1;
            ++exponent;
        }
    }
    if (exponent < -1022 || exponent > 1023) {
        ok = false;
    }
    return {kept << 11, exponent, v.negative};
}

// A double as an unpacked value; false for subnormals, infinities and NaNs.
bool unpack_double(double value, Unpacked& out) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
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
        return std::bit_cast<double>(sign);
    }
    const auto biased = static_cast<std::uint64_t>(v.exponent + 1023);
    return std::bit_cast<double>(sign | (biased << 52) |
                                 ((v.significand >> 11) & ((std::uint64_t{1} << 52) - 1)));
}

Unpacked negated(Unpacked v) {
    v.negative = !v.negative;
    return v;
}

// One iteration operation by operation, for the values the fast one declines.
double general_m(double zr, double zi) {
    using X = SoftExtended;
    return X87Software::round(X(zr) * X(zr) + X(zi) * X(zi));
}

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
            Unpacked zr_squared = multiply(zr, zr);
            Unpacked zi_squared = multiply(zi, zi);
            Unpacked m{};
            bool m_normal = false;
            bool moved = false;
            while (z.k < limit) {
                bool ok = true;
                const Unpacked difference = add(zr_squared, negated(zi_squared), ok);
                const Unpacked next_zr = store(add(difference, c_re, ok), ok);
                Unpacked twice_product = multiply(zr, zi);
                twice_product.exponent += 1;
                const Unpacked next_zi = store(add(twice_product, c_im, ok), ok);
                const Unpacked next_zr_squared = multiply(next_zr, next_zr);
                const Unpacked next_zi_squared = multiply(next_zi, next_zi);
                bool next_m_normal = true;
                const Unpacked next_m =
                    store(add(next_zr_squared, next_zi_squared, next_m_normal), next_m_normal);
                // m may be subnormal (it is only compared); an overflow must trap.
                if (!ok || (!next_m_normal && next_m.exponent > 0)) {
                    break;
                }
                z.k = static_cast<std::int16_t>(z.k + 1);
                moved = true;
                zr = next_zr;
                zi = next_zi;
                zr_squared = next_zr_squared;
                zi_squared = next_zi_squared;
                m = next_m;
                m_normal = next_m_normal;
                if (m.significand != 0 && m.exponent >= 2) {
                    break;
                }
            }
            if (moved) {
                z.zr = pack_double(zr);
                z.zi = pack_double(zi);
                z.m = m_normal ? pack_double(m) : general_m(z.zr, z.zi);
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
