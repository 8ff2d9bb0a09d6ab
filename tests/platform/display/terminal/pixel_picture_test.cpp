/*
 * Runs the pixel picture encoder against a model terminal and compares what the terminal then
 * shows with the VGA screen, for kitty and sixel alike. A PixelPicture carries the state between
 * calls: the geometry and strips for a terminal size, and marks for strips that still have to be
 * sent. A redraw takes the terminal size and starts the picture, marking a column after plotting
 * makes its strip due, an update sends strips that are due, and a removal deletes the kitty
 * images. The encoders return strings and change the picture, so each string has to reach the
 * terminal in the order it was made.
 */
#include "platform/display/terminal/pixel_picture.h"
#include "support/offscreen_render.h"
#include "support/pixel_terminal.h"
#include "support/scaled_picture.h"

#include <gtest/gtest.h>

namespace {

// Rendered at the first call and then shared by the tests, so it must not be changed; tests that
// draw copy its pixels into a screen of their own.
const Screen& example_picture() {
    static const Screen screen = render_offscreen({-2, 1.5, -1.25, 1.25});
    return screen;
}

// The palette has to be set even for a black screen, because the comparisons turn indices into RGB
// through the screen's own dac.
Screen cleared_screen() {
    Screen screen;
    screen.dac = vga_default_palette();
    return screen;
}

// Sixel colour registers take percentages while kitty images carry 8-bit values, so the expected
// RGB value of the same palette entry depends on the protocol.
std::uint32_t colour_for(TerminalGraphics protocol, const DacColour& colour) {
    return protocol == TerminalGraphics::sixel ? sixel_rgb(colour) : palette_rgb(colour);
}

// The pixels of the terminal outside the picture that are painted, and those of
// the picture that differ from screen.
struct Comparison {
    int outside_painted = 0;
    int inside_differing = 0;
};

// Works on the composed view of the terminal, a copy that may be altered here. The picture must
// already have the geometry the terminal was drawn with, as that decides which pixels count as
// inside.
Comparison compare(const PixelTerminal& terminal, const PixelPicture& picture,
                   const Screen& screen) {
    RgbImage view = composed_view(terminal);
    const PixelGeometry& g = picture.geometry;
    // The geometry gives the place in cells. At 80 x 24 cells of 10 x 20 pixels the picture starts
    // at cell 24, 5, which is pixel 240, 100.
    const int left = g.left * g.cell_width;
    const int top = g.top * g.cell_height;
    Comparison result;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            const bool inside = x >= left && x < left + g.width && y >= top && y < top + g.height;
            std::uint32_t& pixel = view.pixels[static_cast<std::size_t>(y) * view.width + x];
            // Adds 1 for a pixel outside the picture that holds neither the untouched background
            // nor the black of a clear.
            result.outside_painted += !inside && pixel != unpainted && pixel != cleared_black;
            // Black strips are not sent as images, so the cleared background shows in their place.
            // It counts as black here, while a pixel that was never painted keeps its own value.
            if (pixel == cleared_black) {
                pixel = 0;
            }
        }
    }
    result.inside_differing =
        pixels_differing(view, left, top, screen, g.width, g.height,
                         [&](const DacColour& c) { return colour_for(picture.graphics, c); });
    return result;
}

struct ProtocolCase {
    const char* name;
    TerminalGraphics graphics;
    TerminalSize size;
};

// Covers whole multiples and a picture of 240 x 180, smaller than the 320 x 240 screen, where some
// screen columns and rows have no picture pixel of their own.
const ProtocolCase protocol_cases[] = {
    {"kitty, once", TerminalGraphics::kitty, {80, 24, 800, 480}},
    {"kitty, twice, cells of 8 x 17", TerminalGraphics::kitty, {100, 40, 800, 680}},
    {"kitty, smaller than once", TerminalGraphics::kitty, {30, 10, 300, 200}},
    {"sixel, once", TerminalGraphics::sixel, {80, 24, 800, 480}},
    {"sixel, three times", TerminalGraphics::sixel, {120, 40, 1200, 800}},
    {"sixel, smaller than once", TerminalGraphics::sixel, {30, 10, 300, 200}},
};

// The divisions drop any remainder, so the pixel size should be a whole multiple of the cell
// counts, as 800 / 80 = 10 and 480 / 24 = 20. Zero columns or rows would divide by zero.
PixelTerminal terminal_for(const TerminalSize& size) {
    return make_pixel_terminal(size.columns, size.rows, size.pixel_width / size.columns,
                               size.pixel_height / size.rows);
}

TEST(PixelPicture, ARedrawShowsTheWholePictureInItsPlace) {
    for (const ProtocolCase& c : protocol_cases) {
        SCOPED_TRACE(c.name);
        // Made without a size: the redraw below is given the real one and works out geometry and
        // strips from it.
        PixelPicture picture = make_pixel_picture({}, c.graphics, 100);
        PixelTerminal terminal = terminal_for(c.size);
        feed_pixel_terminal(terminal,
                            encode_pixel_redraw(picture, c.size, example_picture(), std::nullopt));
        EXPECT_EQ(terminal.errors, std::vector<std::string>{});
        const Comparison result = compare(terminal, picture, example_picture());
        EXPECT_EQ(result.inside_differing, 0);
        EXPECT_EQ(result.outside_painted, 0);
        // Nothing is left to send.
        EXPECT_EQ(encode_pixel_update(picture, example_picture(), std::nullopt, true), "");
    }
}

// Plots screen's pixels onto drawn in the scan's order, with an update (only
// finished strips) every columns_between_looks columns, and a last one after
// the scan, as the terminal display does.
std::string scan_with_updates(PixelPicture& picture, Screen& drawn, const Screen& screen,
                              int columns_between_looks, std::vector<std::string>* updates) {
    std::string sent;
    for (int column = 0; column < screen_width; ++column) {
        for (int row = screen_height - 1; row >= 0; --row) {
            // Black pixels are skipped without marking their column, so drawn has to start out
            // cleared. A strip that is black throughout is never marked here.
            if (screen.at(column, row) == 0) {
                continue;
            }
            drawn.pixels[row * screen_width + column] = screen.at(column, row);
            mark_pixel_column(picture, column);
            // Looks at most once per chosen column, in the middle of it. With 7 columns between
            // looks that is at columns 0, 7, 14 and so on, except where the pixel at row 100 is
            // black and was skipped above.
            if (column % columns_between_looks == 0 && row == 100) {
                // The scan position tells the encoder which strips are complete; with the last
                // argument false, the strip being scanned is held back.
                std::string update =
                    encode_pixel_update(picture, drawn, ScanPosition{column, row}, false);
                if (updates && !update.empty()) {
                    updates->push_back(update);
                }
                sent += update;
            }
        }
    }
    // Without a scan position all strips count as finished, so this sends the last ones, which no
    // look during the scan could.
    sent += encode_pixel_update(picture, drawn, std::nullopt, false);
    return sent;
}

TEST(PixelPicture, TheScanSendsEachStripOnceWhenItIsFinished) {
    for (const ProtocolCase& c : protocol_cases) {
        SCOPED_TRACE(c.name);
        PixelPicture picture = make_pixel_picture({}, c.graphics, 100);
        Screen drawn = cleared_screen();
        PixelTerminal terminal = terminal_for(c.size);
        feed_pixel_terminal(terminal, encode_pixel_redraw(picture, c.size, drawn, std::nullopt));
        EXPECT_EQ(terminal.sixel_images + terminal.kitty_transmissions, 0) << "all black";

        std::vector<std::string> updates;
        const std::string sent = scan_with_updates(picture, drawn, example_picture(), 7, &updates);
        EXPECT_GT(updates.size(), 3u) << "drawn as it is computed";
        feed_pixel_terminal(terminal, sent);
        EXPECT_EQ(terminal.errors, std::vector<std::string>{});
        const Comparison result = compare(terminal, picture, example_picture());
        EXPECT_EQ(result.inside_differing, 0);
        EXPECT_EQ(result.outside_painted, 0);
        // One image per strip over the whole scan: a strip sent twice would raise the sum, a
        // forgotten one lower it. Each case uses one protocol, so the other counter stays at 0.
        EXPECT_EQ(terminal.sixel_images + terminal.kitty_transmissions,
                  static_cast<int>(picture.strips.size()));
    }
}

TEST(PixelPicture, AStripInProgressGoesOutAsFarAsItIsDrawnAndAgainWhenFinished) {
    for (const ProtocolCase& c : protocol_cases) {
        SCOPED_TRACE(c.name);
        // Made with the real size, unlike in the tests above, because the strips are needed before
        // anything is sent.
        PixelPicture picture = make_pixel_picture(c.size, c.graphics, 100);
        const PixelStrip strip = picture.strips[1];
        // With a single screen column in the strip, the rest of the scan would not reach a further
        // column of it.
        ASSERT_LT(strip.first_column, strip.last_column);
        // The scan half way up the strip's first column.
        Screen drawn = cleared_screen();
        for (int column = 0; column <= strip.first_column; ++column) {
            // Columns to the left are complete. The strip's first column is drawn from the bottom
            // row 239 up to row 100 only.
            const int lowest = column == strip.first_column ? 100 : 0;
            for (int row = screen_height - 1; row >= lowest; --row) {
                drawn.pixels[row * screen_width + column] = example_picture().at(column, row);
                mark_pixel_column(picture, column);
            }
        }
        const ScanPosition scan{strip.first_column, 100};
        PixelTerminal terminal = terminal_for(c.size);
        // A second picture clears the terminal, so the marks just set on the first one are not
        // touched by a redraw.
        PixelPicture opened = make_pixel_picture({}, c.graphics, 100);
        feed_pixel_terminal(terminal,
                            encode_pixel_redraw(opened, c.size, cleared_screen(), std::nullopt));
        feed_pixel_terminal(terminal, encode_pixel_update(picture, drawn, scan, false));
        const int finished_only = terminal.sixel_images + terminal.kitty_transmissions;
        EXPECT_EQ(finished_only, 1) << "strip 0";
        // The same screen and scan position again, but now the unfinished strip may go out too.
        // Strip 0 must not be repeated, so the total rises from 1 to 2.
        feed_pixel_terminal(terminal, encode_pixel_update(picture, drawn, scan, true));
        EXPECT_EQ(terminal.sixel_images + terminal.kitty_transmissions, 2) << "strip 1 in part";
        EXPECT_EQ(compare(terminal, picture, drawn).inside_differing, 0);
        EXPECT_TRUE(picture.marked[1]) << "still to be sent whole";

        // The rest of the scan.
        Screen whole = drawn;
        // Takes over the pixels alone, so the palette stays the one that drawn was sent with.
        whole.pixels = example_picture().pixels;
        // Starts at the strip's first column again, as that one was only half drawn.
        for (int column = strip.first_column; column < screen_width; ++column) {
            mark_pixel_column(picture, column);
        }
        feed_pixel_terminal(terminal, encode_pixel_update(picture, whole, std::nullopt, false));
        EXPECT_EQ(terminal.errors, std::vector<std::string>{});
        EXPECT_EQ(compare(terminal, picture, whole).inside_differing, 0);
        // The strip sent in part had its image deleted before the whole one.
        EXPECT_EQ(terminal.kitty_deletions, c.graphics == TerminalGraphics::kitty ? 1 : 0);
    }
}

TEST(PixelPicture, ARedrawAtAnotherSizeLeavesNoImageOfTheOldOne) {
    // Both sizes have cells of 10 x 20 pixels, so the positions of the smaller picture still fit
    // the model terminal. The picture shrinks from 960 x 720 to 320 x 240, and anything left
    // around it would count as painted outside.
    const TerminalSize before{120, 40, 1200, 800};
    const TerminalSize after{80, 24, 800, 480};
    for (const TerminalGraphics protocol : {TerminalGraphics::kitty, TerminalGraphics::sixel}) {
        SCOPED_TRACE(protocol == TerminalGraphics::kitty ? "kitty" : "sixel");
        PixelPicture picture = make_pixel_picture({}, protocol, 100);
        // One terminal throughout, as large as the larger picture: the model
        // keeps its pixel size, the program is told the new one.
        PixelTerminal terminal = terminal_for(before);
        feed_pixel_terminal(terminal,
                            encode_pixel_redraw(picture, before, example_picture(), std::nullopt));
        feed_pixel_terminal(terminal,
                            encode_pixel_redraw(picture, after, example_picture(), std::nullopt));
        EXPECT_EQ(terminal.errors, std::vector<std::string>{});
        const Comparison result = compare(terminal, picture, example_picture());
        EXPECT_EQ(result.inside_differing, 0);
        EXPECT_EQ(result.outside_painted, 0);
        if (protocol == TerminalGraphics::kitty) {
            // Compared with the strips of the new size: an image left from the larger picture
            // would make the count too high.
            EXPECT_EQ(terminal.images.size(), picture.strips.size());
        }
    }
}

TEST(PixelPicture, TheRemovalDeletesExactlyTheKittyImagesShown) {
    const TerminalSize size{80, 24, 800, 480};
    PixelPicture picture = make_pixel_picture({}, TerminalGraphics::kitty, 500);
    // Only the right half drawn: the left strips stay black and unsent.
    Screen screen = cleared_screen();
    // Column 160 is the middle of the 320, and the test relies on a strip boundary falling there,
    // so that exactly half the strips have something to show.
    for (int column = 160; column < screen_width; ++column) {
        for (int row = 0; row < screen_height; ++row) {
            screen.pixels[row * screen_width + column] = example_picture().at(column, row);
        }
    }
    PixelTerminal terminal = terminal_for(size);
    feed_pixel_terminal(terminal, encode_pixel_redraw(picture, size, screen, std::nullopt));
    EXPECT_EQ(terminal.images.size(), picture.strips.size() / 2);
    // An image's id is the base id plus the index of its strip. With 16 strips, the first one of
    // the right half would have id 508.
    EXPECT_EQ(terminal.images.begin()->first, 500 + picture.strips.size() / 2);
    feed_pixel_terminal(terminal, encode_pixel_removal(picture));
    EXPECT_EQ(terminal.errors, std::vector<std::string>{});
    EXPECT_TRUE(terminal.images.empty());
    EXPECT_EQ(terminal.kitty_deletions, static_cast<int>(picture.strips.size() / 2));
    // The first removal also clears the picture's record of shown images, so a second call has
    // nothing to delete.
    EXPECT_EQ(encode_pixel_removal(picture), "") << "deleted once";

    PixelPicture sixels = make_pixel_picture({}, TerminalGraphics::sixel, 500);
    // The text is not needed; the call is made for its effect on the picture. Sixel pixels have no
    // ids by which to delete them, so the removal stays empty even after a redraw.
    encode_pixel_redraw(sixels, size, screen, std::nullopt);
    EXPECT_EQ(encode_pixel_removal(sixels), "");
}

TEST(PixelPicture, TheCursorWaitsUnderThePicture) {
    PixelPicture picture = make_pixel_picture({80, 24, 800, 480}, TerminalGraphics::sixel, 1);
    // Rows count from 0 here: top 5 plus 12 rows gives 17, the first row below the picture. The
    // escape sequence counts from 1 and therefore says 18.
    EXPECT_EQ(parking_row(picture.terminal, picture.geometry.top, picture.geometry.rows), 17);
    EXPECT_EQ(encode_pixel_park(picture), "\x1b[0m\x1b[18H");
    // The picture fills rows 0 to 23 of 25, so the cursor goes to row 24, the bottom line that the
    // geometry leaves free.
    PixelPicture full = make_pixel_picture({64, 25, 640, 500}, TerminalGraphics::kitty, 1);
    EXPECT_EQ(parking_row(full.terminal, full.geometry.top, full.geometry.rows), 24);
}

} // namespace
