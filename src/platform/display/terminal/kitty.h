// Images in the kitty graphics protocol: an image of palette indices as 24-bit
// pixels, zlib-compressed, base64-encoded and cut into the chunks the protocol
// allows, transmitted and placed at the cursor by an id of the program's own.
// Every command asks for no reply (q=2): a reply would arrive on the terminal's
// input, where the program waits for a key.
#pragma once

#include "platform/display/vga_palette.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The terminal cells an image is scaled to, when the program does not know the
// cells' size in pixels.
struct KittyCells {
    int columns = 0;
    int rows = 0;
};

// The image of width x height palette indices (row-major) in dac's colours,
// transmitted as image id and placed (placement 1) at the cursor, which does
// not move. An image already there under id is replaced, with its placement.
// Empty when the image cannot be compressed.
std::string encode_kitty_image(std::span<const std::uint8_t> indices, int width, int height,
                               const DacPalette& dac, std::uint32_t id,
                               std::optional<KittyCells> cells);

// Deletes image id, its placements and its data.
std::string encode_kitty_delete(std::uint32_t id);

// Base64 with padding, as the protocol's payload is sent.
std::string base64(std::span<const std::uint8_t> bytes);
