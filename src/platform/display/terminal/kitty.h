// Images in the kitty graphics protocol: an image of palette indices as 24-bit
// pixels, zlib-compressed, base64-encoded and cut into the chunks the protocol
// allows, transmitted and placed at the cursor by an id of the program's own.
// Every command asks for no reply (q=2): a reply would arrive on the terminal's
// input, where the program waits for a key.
#pragma once

#include "platform/display/vga_palette.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The terminal cells an image is scaled to, when the program does not know the
// cells' size in pixels.
struct KittyCells {
    int columns = 0;
    int rows = 0;
};

// One image made a few rows at a time, so that no single step of a large image
// costs much and only the rows at hand, zlib's window and the chunk being cut
// are in memory: transmitted as image id and placed (placement 1) at the
// cursor, which does not move. An image already there under id is replaced,
// with its placement. Where zlib cannot compress (its memory ran out),
// std::bad_alloc is thrown.
class KittyStream {
  public:
    KittyStream(int width, int height, const DacPalette& dac, std::uint32_t id,
                std::optional<KittyCells> cells);
    ~KittyStream();
    KittyStream(const KittyStream&) = delete;
    KittyStream& operator=(const KittyStream&) = delete;

    // Appends the chunks the rows complete to out. rows holds whole rows of
    // the image's width, row-major, in order.
    void add_rows(std::span<const std::uint8_t> rows, std::string& out);

    // Appends the last chunks: the image is complete.
    void finish(std::string& out);

  private:
    struct Compressor;
    void compress(std::span<const std::uint8_t> rgb, bool last);
    void append_chunks(std::string& out, bool last);

    int width_;
    int height_;
    const DacPalette& dac_;
    std::uint32_t id_;
    std::optional<KittyCells> cells_;
    bool first_chunk_sent_ = false;
    // Compressed bytes not yet cut into chunks.
    std::vector<std::uint8_t> pending_;
    std::unique_ptr<Compressor> compressor_;
};

// Deletes image id, its placements and its data.
std::string encode_kitty_delete(std::uint32_t id);

// Ends a transmission that was cut off between its chunks, as a last, empty
// chunk: the terminal then drops the image instead of taking the next command
// for more of it. Where no transmission was under way, it is one that carries
// nothing, and is dropped as well.
std::string encode_kitty_transmission_end();

// Base64 with padding, as the protocol's payload is sent.
std::string base64(std::span<const std::uint8_t> bytes);
