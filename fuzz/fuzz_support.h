// What the fuzz targets share: the check that ends a run when a property does
// not hold (libFuzzer then keeps the input), and a reader that turns the fuzz
// bytes into small choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

inline void require(bool holds, std::string_view what) {
    if (!holds) {
        std::fprintf(stderr, "property does not hold: %.*s\n", static_cast<int>(what.size()),
                     what.data());
        std::abort();
    }
}

// The fuzz bytes as a stream of choices; past the end every choice is 0.
struct FuzzBytes {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;

    bool empty() const { return position >= bytes.size(); }

    std::uint8_t byte() { return empty() ? 0 : bytes[position++]; }

    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int taken = 0; taken < count; taken += 8) {
            value = value << 8 | byte();
        }
        return count >= 32 ? value : value & ((std::uint32_t{1} << count) - 1);
    }

    // A value from low to high, both included.
    int in_range(int low, int high) {
        const auto span = static_cast<std::uint32_t>(high - low) + 1;
        const std::uint32_t raw = span <= 256 ? byte() : bits(16);
        return low + static_cast<int>(raw % span);
    }

    bool flag() { return (byte() & 1) != 0; }
};
