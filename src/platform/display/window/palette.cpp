/*
 * Converts the palette entry by entry and keeps the order, so a colour number picks the same
 * colour in both tables.
 */
#include "platform/display/window/palette.h"

ArgbPalette argb_palette(const DacPalette& dac) {
    ArgbPalette argb{};
    for (std::size_t index = 0; index < argb.size(); ++index) {
        const DacColour& colour = dac[index];
        argb[index] = 0xFF000000u | std::uint32_t{dac_to_8bit(colour.red)} << 16 |
                      std::uint32_t{dac_to_8bit(colour.green)} << 8 |
                      std::uint32_t{dac_to_8bit(colour.blue)};
    }
    return argb;
}
