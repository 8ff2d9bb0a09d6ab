// 128-bit unsigned integers as two 64-bit halves: the working width of the
// software extended arithmetic (a 64-bit significand with 64 bits below it).
#pragma once

#include <bit>
#include <cstdint>

struct Wide {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

constexpr bool operator==(Wide a, Wide b) {
    return a.hi == b.hi && a.lo == b.lo;
}

// a * b in full, from four 32 x 32 -> 64 products: for hosts without a
// 128-bit integer type.
constexpr Wide multiply_wide_portable(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a_lo = a & 0xFFFFFFFFu;
    const std::uint64_t a_hi = a >> 32;
    const std::uint64_t b_lo = b & 0xFFFFFFFFu;
    const std::uint64_t b_hi = b >> 32;
    const std::uint64_t low = a_lo * b_lo;
    const std::uint64_t cross_1 = a_hi * b_lo;
    const std::uint64_t cross_2 = a_lo * b_hi;
    const std::uint64_t high = a_hi * b_hi;
    const std::uint64_t middle = (low >> 32) + (cross_1 & 0xFFFFFFFFu) + (cross_2 & 0xFFFFFFFFu);
    return {high + (cross_1 >> 32) + (cross_2 >> 32) + (middle >> 32),
            (middle << 32) | (low & 0xFFFFFFFFu)};
}

constexpr Wide multiply_wide(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    return multiply_wide_portable(a, b);
#endif
}

constexpr Wide add_wide(Wide a, Wide b) {
    const std::uint64_t lo = a.lo + b.lo;
    return {a.hi + b.hi + (lo < a.lo), lo};
}

// a - b for a >= b.
constexpr Wide subtract_wide(Wide a, Wide b) {
    return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo};
}

// v >> n, with every bit shifted out ORed into bit 0, so that a rounding
// later still sees that something non-zero was below.
constexpr Wide shift_right_jamming(Wide v, int n) {
    if (n <= 0) {
        return v;
    }
    if (n < 64) {
        const bool lost = (v.lo << (64 - n)) != 0;
        return {v.hi >> n, (v.hi << (64 - n)) | (v.lo >> n) | lost};
    }
    if (n < 128) {
        const std::uint64_t lost_hi = n == 64 ? 0 : v.hi << (128 - n);
        return {0, (v.hi >> (n - 64)) | ((lost_hi | v.lo) != 0)};
    }
    return {0, (v.hi | v.lo) != 0};
}

// v << n for 0 <= n < 128.
constexpr Wide shift_left_wide(Wide v, int n) {
    if (n == 0) {
        return v;
    }
    if (n < 64) {
        return {(v.hi << n) | (v.lo >> (64 - n)), v.lo << n};
    }
    return {v.lo << (n - 64), 0};
}

// The number of leading zero bits; 128 for zero.
constexpr int leading_zeros_wide(Wide v) {
    return v.hi != 0 ? std::countl_zero(v.hi) : 64 + std::countl_zero(v.lo);
}
