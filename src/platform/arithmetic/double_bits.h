// A double's IEEE 754 bits and back. The compiler's own builtin, which
// std::bit_cast is made of, so that standard libraries without std::bit_cast
// (the web edition's) build the same code.
#pragma once

#include <cstdint>

static_assert(sizeof(double) == sizeof(std::uint64_t));

constexpr std::uint64_t bits_of(double value) {
    return __builtin_bit_cast(std::uint64_t, value);
}

constexpr double double_from_bits(std::uint64_t bits) {
    return __builtin_bit_cast(double, bits);
}
