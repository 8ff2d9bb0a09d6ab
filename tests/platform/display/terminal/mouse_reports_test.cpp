#include "platform/display/terminal/mouse_reports.h"

#include <gtest/gtest.h>

namespace {

using Kind = TerminalInput::Kind;

TEST(TerminalMouseReports, ReportsAreTakenInOrderUpToTheFirstKey) {
    struct Case {
        std::string bytes;
        bool final;
        std::vector<TerminalInput> taken;
        std::string left;
    };
    const Case cases[] = {
        {"\x1b[<0;10;5M\x1b[<32;12;6M\x1b[<0;14;7m",
         false,
         {{Kind::press, 9, 4}, {Kind::drag, 11, 5}, {Kind::release, 13, 6}},
         ""},
        {"\x1b[<64;1;1M\x1b[<65;2;3M",
         false,
         {{Kind::wheel_in, 0, 0}, {Kind::wheel_out, 1, 2}},
         ""},
        // Modifiers change nothing; other buttons are nothing.
        {"\x1b[<16;3;3M\x1b[<2;3;3M\x1b[<1;3;3m",
         false,
         {{Kind::press, 2, 2}, {Kind::other, 2, 2}, {Kind::other, 2, 2}},
         ""},
        {"\x1b[<128;1;1M\x1b[<129;1;1M\x1b[1;3D\x1b[1;3C+-",
         false,
         {{Kind::back, 0, 0},
          {Kind::forward, 0, 0},
          {Kind::back},
          {Kind::forward},
          {Kind::zoom_in},
          {Kind::zoom_out}},
         ""},
        // A key ends the taking; what follows it stays.
        {"\x1b[<0;1;1Mq\x1b[<64;1;1M", false, {{Kind::press, 0, 0}, {Kind::key}}, "\x1b[<64;1;1M"},
        // A report cut off waits for the rest, unless no more comes.
        {"\x1b[<0;12", false, {}, "\x1b[<0;12"},
        {"\x1b[<0;12", true, {{Kind::key}}, "[<0;12"},
        {"\x1b", false, {}, "\x1b"},
        {"\x1b", true, {{Kind::key}}, ""},
        {"\x1b[1;3", false, {}, "\x1b[1;3"},
        // Not a report: the Escape is the key.
        {"\x1b[<0;x;1M", false, {{Kind::key}}, "[<0;x;1M"},
        {"\x1b[A", false, {{Kind::key}}, "[A"},
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        EXPECT_EQ(take_terminal_input(bytes, c.final), c.taken) << c.bytes.substr(1);
        EXPECT_EQ(bytes, c.left) << c.bytes.substr(1);
    }
}

TEST(TerminalMouseReports, ACellShowsThePixelAtItsMiddle) {
    // 160 x 60 cells at cell 10, 2: two pixels a cell across, 3.33 rows a cell down.
    const CellGeometry cells{160, 60, 10, 2};
    EXPECT_EQ(pixel_of_cell(cells, 10, 2), (PicturePixel{1, 1}));
    EXPECT_EQ(pixel_of_cell(cells, 169, 61), (PicturePixel{319, 198}));
    EXPECT_EQ(pixel_of_cell(cells, 90, 32), (PicturePixel{161, 101}));
    EXPECT_FALSE(pixel_of_cell(cells, 9, 2));
    EXPECT_FALSE(pixel_of_cell(cells, 170, 2));
    EXPECT_FALSE(pixel_of_cell(cells, 10, 62));
    // 640 x 480 pixels in cells of 8 x 16 from cell 20, 1.
    PixelGeometry pixels;
    pixels.width = 640;
    pixels.height = 480;
    pixels.left = 20;
    pixels.top = 1;
    EXPECT_EQ(pixel_of_cell(pixels, 20, 1), (PicturePixel{2, 3}));
    EXPECT_EQ(pixel_of_cell(pixels, 99, 30), (PicturePixel{318, 196}));
    EXPECT_FALSE(pixel_of_cell(pixels, 100, 1));
}

} // namespace
