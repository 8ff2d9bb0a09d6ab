// A reader of what a program sends to a terminal that shows pixels, written
// apart from the program: it follows cursor moves and screen clears, decodes
// each sixel image with libsixel's decoder and each kitty graphics command with
// a parser of its own and zlib, and composes what the terminal would show.
// Whatever breaks the protocols' rules is noted in errors.
#pragma once

#include "support/xwd_image.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KittyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, row-major
};

struct KittyPlacement {
    int column = 0;
    int row = 0;
    int cell_columns = 0; // 0: the image's own size
    int cell_rows = 0;
    long order = 0; // later placements are drawn over earlier ones
};

// What a sixel image painted: its colour registers, as numbers.
inline constexpr int no_register = -1;

struct PixelTerminal {
    int columns = 80;
    int rows = 24;
    int cell_width = 10;
    int cell_height = 20;
    int cursor_column = 0; // -1: unknown (after text or an image)
    int cursor_row = 0;
    bool black_background = false;
    // The sixel layer: columns * cell_width by rows * cell_height.
    RgbImage sixels;
    std::vector<int> sixel_registers;
    std::map<std::uint32_t, KittyImage> images;
    std::map<std::uint32_t, KittyPlacement> placements; // by image id
    long placements_made = 0;
    int sixel_images = 0;
    int kitty_transmissions = 0;
    int kitty_deletions = 0;
    std::vector<std::string> errors;
    // An escape sequence not yet complete, and a kitty image not yet complete.
    std::string pending;
    std::map<std::string, std::string> chunked_keys;
    std::string chunked_payload;
    bool in_chunks = false;
};

// A pixel of the sixel layer never painted, and one cleared to black (by a
// screen clear in the black background that "ESC [ 48;5;16 m" sets).
inline constexpr std::uint32_t unpainted = 0xFF000000;
inline constexpr std::uint32_t cleared_black = 0xFE000000;

PixelTerminal make_pixel_terminal(int columns, int rows, int cell_width, int cell_height);

// Takes bytes the terminal received, in any pieces.
void feed_pixel_terminal(PixelTerminal& terminal, std::string_view bytes);

// The sixel layer with every kitty placement drawn over it, in the order they
// were made; a placement given in cells is scaled to them (nearest neighbour).
RgbImage composed_view(const PixelTerminal& terminal);

// base64 back to bytes; nullopt for anything that is not base64 with padding.
std::optional<std::string> decode_base64(std::string_view text);
