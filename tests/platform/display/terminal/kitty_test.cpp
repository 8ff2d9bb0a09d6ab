/*
 * Checks the kitty graphics encoder by a round trip: palette indices go through
 * encode_kitty_image, the bytes are fed to an emulated pixel terminal, and the tests read back its
 * images, placements and errors. Images and placements are looked up by the id given to the
 * encoder. The cursor must be placed before the image bytes arrive, since that is where the image
 * is put. The base64 functions are tested directly against known pairs.
 */
#include "platform/display/terminal/kitty.h"
#include "support/pixel_terminal.h"
#include "support/whole_images.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Kitty, Base64AsTheStandardGivesIt) {
    // The plain side is a std::string so that the last case can hold a zero byte, with its length
    // given as 3.
    const std::pair<std::string, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64(bytes_of(plain)), encoded) << encoded;
        EXPECT_EQ(decode_base64(encoded), plain) << encoded;
    }
    // Malformed input gives no value: three characters are not a whole group of four, and padding
    // may not stand before a data character.
    EXPECT_EQ(decode_base64("Zg="), std::nullopt);
    EXPECT_EQ(decode_base64("Z=g="), std::nullopt);
}

// Feeds an image to the reader at the cursor position column, row.
PixelTerminal shown(const std::string& bytes, int column = 2, int row = 1) {
    PixelTerminal terminal = make_pixel_terminal(80, 24, 10, 20);
    // The escape sequence counts from 1, the placements from 0: column 2, row 1 is sent as 2;3H.
    feed_pixel_terminal(terminal,
                        "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H");
    feed_pixel_terminal(terminal, bytes);
    return terminal;
}

TEST(Kitty, AnImageArrivesWholeInItsColoursAtTheCursor) {
    struct Case {
        const char* name;
        int width, height;
        bool noisy; // random indices: little to compress, many chunks
    };
    const Case cases[] = {
        {"one pixel", 1, 1, false},
        {"a strip of the picture", 20, 240, false},
        {"noise over several chunks", 64, 200, true},
    };
    const DacPalette& dac = vga_default_palette();
    // The fixed seed gives the same noise on every run.
    std::mt19937 random(14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(c.width) * c.height);
        for (std::size_t at = 0; at < indices.size(); ++at) {
            // Without noise, each index repeats for seven pixels; the strip's 4800 pixels run past
            // index 255 and wrap, so every palette entry is used.
            indices[at] = static_cast<std::uint8_t>(c.noisy ? random() : at / 7 % 256);
        }
        const std::string bytes = encode_kitty_image(indices, c.width, c.height, dac, 4242, {});
        const PixelTerminal terminal = shown(bytes);
        EXPECT_EQ(terminal.errors, std::vector<std::string>{});
        ASSERT_EQ(terminal.images.count(4242), 1u);
        const KittyImage& image = terminal.images.at(4242);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        for (std::size_t at = 0; at < indices.size(); ++at) {
            const DacColour colour = dac[indices[at]];
            const std::uint32_t rgb = dac_to_8bit(colour.red) << 16 |
                                      dac_to_8bit(colour.green) << 8 | dac_to_8bit(colour.blue);
            ASSERT_EQ(image.pixels[at], rgb) << at;
        }
        const KittyPlacement& placement = terminal.placements.at(4242);
        EXPECT_EQ(placement.column, 2);
        EXPECT_EQ(placement.row, 1);
        EXPECT_EQ(placement.cell_columns, 0);
        if (c.noisy) {
            // Each graphics command holds two escapes, one opening it and one in its terminator,
            // so two chunks would give only four.
            EXPECT_GT(std::count(bytes.begin(), bytes.end(), '\x1b'), 4) << "several chunks";
        }
    }
}

TEST(Kitty, AnImageGivenInCellsAndReplacedByItsId) {
    const DacPalette& dac = vga_default_palette();
    std::vector<std::uint8_t> first(16 * 12, 1);
    std::vector<std::uint8_t> second(8 * 6, 4);
    PixelTerminal terminal = shown(encode_kitty_image(first, 16, 12, dac, 7, KittyCells{3, 2}));
    // The same id at 5;9H, which is column 8, row 4 from 0: the new size and place must replace
    // the old ones, leaving one image.
    feed_pixel_terminal(terminal, "\x1b[5;9H" + encode_kitty_image(second, 8, 6, dac, 7, {}));
    EXPECT_EQ(terminal.errors, std::vector<std::string>{});
    ASSERT_EQ(terminal.images.size(), 1u);
    EXPECT_EQ(terminal.images.at(7).width, 8);
    EXPECT_EQ(terminal.placements.at(7).column, 8);
    EXPECT_EQ(terminal.placements.at(7).row, 4);

    // A fresh terminal, because the first image's placement in cells has been replaced above.
    PixelTerminal in_cells = shown(encode_kitty_image(first, 16, 12, dac, 9, KittyCells{3, 2}));
    EXPECT_EQ(in_cells.placements.at(9).cell_columns, 3);
    EXPECT_EQ(in_cells.placements.at(9).cell_rows, 2);
}

TEST(Kitty, DeletionTakesTheImageAndItsDataOnly) {
    const DacPalette& dac = vga_default_palette();
    std::vector<std::uint8_t> pixels(4, 2);
    // Two images differing only in id, so the deletion must go by id.
    PixelTerminal terminal = shown(encode_kitty_image(pixels, 2, 2, dac, 11, {}) +
                                   encode_kitty_image(pixels, 2, 2, dac, 12, {}));
    feed_pixel_terminal(terminal, encode_kitty_delete(11));
    EXPECT_EQ(terminal.errors, std::vector<std::string>{});
    EXPECT_EQ(terminal.images.count(11), 0u);
    EXPECT_EQ(terminal.placements.count(11), 0u);
    EXPECT_EQ(terminal.images.count(12), 1u);
}

} // namespace
