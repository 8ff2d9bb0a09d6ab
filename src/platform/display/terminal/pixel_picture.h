// What a terminal that shows pixels shows of the screen: the picture's place,
// its strips, and which of them may differ from what the terminal shows. Each
// strip goes out as one image (sixel, or a kitty image of its own id that
// replaces the strip's earlier one).
#pragma once

#include "platform/display/screen.h"
#include "platform/display/terminal/graphics.h"
#include "platform/display/terminal/pixel_geometry.h"
#include "platform/display/terminal/scan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PixelPicture {
    TerminalSize terminal;
    PixelGeometry geometry;
    // Sixel or kitty.
    TerminalGraphics graphics = TerminalGraphics::sixel;
    // Kitty images are strip ids from this one on.
    std::uint32_t first_image_id = 1;
    std::vector<PixelStrip> strips;
    // Per screen column, the first strip that shows it; a column whose pixels
    // a strip boundary splits is shown by the next strip too.
    std::vector<std::int16_t> strip_of_column;
    // Strips that may differ from what the terminal shows.
    std::vector<bool> marked;
    // Strips that have an image on the terminal; the others show the black the
    // terminal was cleared to.
    std::vector<bool> placed;
};

// A picture fitted to terminal, just cleared: nothing shown, nothing marked.
PixelPicture make_pixel_picture(const TerminalSize& terminal, TerminalGraphics graphics,
                                std::uint32_t first_image_id);

// Screen pixel column has a new index somewhere: marks the strips that show it.
void mark_pixel_column(PixelPicture& picture, int column);

// The palette indices of a strip at the picture's scale, row-major.
std::vector<std::uint8_t> strip_pixels(const PixelPicture& picture, const Screen& screen,
                                       const PixelStrip& strip);

// One update: each marked strip that the scan has finished (every marked strip
// when scan is nullopt) goes out and counts as shown. With unfinished_too, the
// marked strips the scan has reached but not finished go out as well, as far as
// they are drawn, and stay marked. Empty when there is nothing to send.
std::string encode_pixel_update(PixelPicture& picture, const Screen& screen,
                                std::optional<ScanPosition> scan, bool unfinished_too);

// The whole picture from scratch, for the switch to the picture and after the
// terminal has changed under it: this program's kitty images deleted, the
// cursor hidden, the terminal cleared to black, and every strip the scan has
// reached sent as far as it is drawn. picture is fitted anew to terminal.
std::string encode_pixel_redraw(PixelPicture& picture, const TerminalSize& terminal,
                                const Screen& screen, std::optional<ScanPosition> scan);

// Takes the picture off the terminal's images: the kitty images deleted (a
// sixel goes with the text when the screen is cleared). Nothing counts as
// shown afterwards.
std::string encode_pixel_removal(PixelPicture& picture);

// The terminal's own colours and the cursor at the start of the parking row.
std::string encode_pixel_park(const PixelPicture& picture);
