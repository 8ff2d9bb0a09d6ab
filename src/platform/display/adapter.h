// The display adapters the video services can report, by their adapter codes,
// and the names MANDELVIEW_ADAPTER gives them.
#pragma once

#include "platform/process/settings.h"

#include <array>
#include <cstdint>

inline constexpr std::int16_t ADAPTER_MONO = 1;
inline constexpr std::int16_t ADAPTER_CGA = 2; // also the default: no display at all
inline constexpr std::int16_t ADAPTER_EGA = 4;
inline constexpr std::int16_t ADAPTER_VGA = 8;
inline constexpr std::int16_t ADAPTER_MCGA = 16;
inline constexpr std::int16_t ADAPTER_HERCULES = 32;

inline constexpr std::array<NamedCode, 6> adapter_names = {{
    {"vga", ADAPTER_VGA},
    {"mcga", ADAPTER_MCGA},
    {"ega", ADAPTER_EGA},
    {"cga", ADAPTER_CGA},
    {"mono", ADAPTER_MONO},
    {"hercules", ADAPTER_HERCULES},
}};

// Whether an adapter with this code offers the 320 x 200 mode with 256 colours.
constexpr bool offers_mode_256(std::int16_t adapter_code) {
    return adapter_code == ADAPTER_VGA || adapter_code == ADAPTER_MCGA;
}
