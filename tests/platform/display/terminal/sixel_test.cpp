/*
 * Checks the sixel encoder from both ends: the conversion of six-bit colour levels to percents,
 * then whole images. Each image is encoded, fed to an emulated pixel terminal and compared pixel
 * by pixel with the indices and palette it was made from. The encoded bytes are also searched
 * directly for their colour definitions, which the decoded picture alone would not show to be
 * repeated.
 */
#include "platform/display/terminal/sixel.h"
#include "support/pixel_terminal.h"
#include "support/scaled_picture.h"
#include "support/whole_images.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <vector>

namespace {

TEST(Sixel, PercentsOfTheSixBitLevels) {
    // Percents are level * 100 / 63 to the nearest whole: 1 gives 1.59, so 2, and 62 gives 98.41,
    // so 98.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 2}, {21, 33}, {42, 67}, {62, 98}, {63, 100}};
    for (auto [level, percent] : cases) {
        EXPECT_EQ(dac_to_percent(static_cast<std::uint8_t>(level)), percent) << level;
    }
    // Each of the 64 levels keeps a percent of its own.
    std::set<int> percents;
    for (int level = 0; level < 64; ++level) {
        percents.insert(dac_to_percent(static_cast<std::uint8_t>(level)));
    }
    EXPECT_EQ(percents.size(), 64u);
}

TEST(Sixel, AnImageDecodesToItsIndicesInTheirColours) {
    struct Case {
        const char* name;
        int width, height;
    };
    // Heights that fill the last six-pixel band and that do not.
    const Case cases[] = {{"one pixel", 1, 1},
                          {"a band and one row", 5, 7},
                          {"a strip of the picture", 20, 240},
                          {"every colour", 256, 13}};
    const DacPalette& dac = vga_default_palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(c.width) * c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The index changes every four rows, so colours also change inside a six-row band.
                // At width 256 the cast wraps: x = 253, y = 4 gives 256, stored as 0.
                indices[y * c.width + x] = static_cast<std::uint8_t>(x + 3 * (y / 4));
            }
        }
        const std::string bytes = encode_sixel_image(indices, c.width, c.height, dac);
        ASSERT_FALSE(bytes.empty());
        PixelTerminal terminal = make_pixel_terminal(80, 30, 10, 20);
        // Row 2, column 4 in cells of 10 x 20 puts the image's corner at pixel (30, 20), the
        // offsets used below.
        feed_pixel_terminal(terminal, "\x1b[2;4H" + bytes);
        EXPECT_EQ(terminal.errors, std::vector<std::string>{});
        EXPECT_EQ(terminal.sixel_images, 1);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t index = indices[y * c.width + x];
                const std::size_t at =
                    static_cast<std::size_t>(20 + y) * terminal.sixels.width + 30 + x;
                // Registers are compared besides colours because several palette entries are the
                // same black, such as 248 and 255.
                ASSERT_EQ(terminal.sixel_registers[at], index) << x << ", " << y;
                ASSERT_EQ(terminal.sixels.pixels[at], sixel_rgb(dac[index])) << x << ", " << y;
            }
        }
        // Nothing past the image.
        EXPECT_EQ(terminal.sixel_registers[20 * terminal.sixels.width + 30 + c.width], no_register);
        EXPECT_EQ(terminal.sixel_registers[(20 + c.height) * terminal.sixels.width + 30],
                  no_register);

        // Each register the image uses is defined once, and no other.
        std::set<int> used(indices.begin(), indices.end());
        const std::regex definition("#([0-9]+);2;");
        // A multiset keeps repeats, so a register defined twice fails the comparison with the used
        // ones.
        std::multiset<int> defined;
        for (auto match = std::sregex_iterator(bytes.begin(), bytes.end(), definition);
             match != std::sregex_iterator(); ++match) {
            defined.insert(std::stoi((*match)[1]));
        }
        EXPECT_EQ(defined, std::multiset<int>(used.begin(), used.end()));
    }
}

} // namespace
