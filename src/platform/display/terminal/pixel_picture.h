// What a terminal that shows pixels shows of the screen: the picture's place,
// its strips, and which of them may differ from what the terminal shows. Each
// strip goes out as one image (sixel, or a kitty image of its own id that
// replaces the strip's earlier one), made a slice of rows at a time.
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
    // The largest multiple of 320 x 240 the picture may take.
    int largest_scale = largest_pixel_scale;
    std::vector<PixelStrip> strips;
    // Per screen column, the first strip that shows it; a column whose pixels
    // a strip boundary splits is shown by the next strip too.
    std::vector<std::int16_t> strip_of_column;
    // Strips that may differ from what the terminal shows.
    std::vector<bool> marked;
    // Strips that have an image on the terminal; the others show the black the
    // terminal was cleared to.
    std::vector<bool> placed;
    // The strips whose images the last update or redraw sent.
    std::vector<int> last_sent;
};

// Whether what is being made should stop at the next slice: a signal waits to
// be acted on. nullptr: never.
using Interrupted = bool (*)();

// How many pixels a slice of a strip's image holds at most: about 2 ms of
// encoding, the costlier protocol's (sixel).
inline constexpr int pixels_per_slice = 1 << 16;

// A picture fitted to terminal, just cleared: nothing shown, nothing marked.
PixelPicture make_pixel_picture(const TerminalSize& terminal, TerminalGraphics graphics,
                                std::uint32_t first_image_id,
                                int largest_scale = largest_pixel_scale);

// Screen pixel column has a new index somewhere: marks the strips that show it.
void mark_pixel_column(PixelPicture& picture, int column);

// The palette indices of rows first_row to first_row + rows - 1 of a strip at
// the picture's scale, row-major.
std::vector<std::uint8_t> strip_rows(const PixelPicture& picture, const Screen& screen,
                                     const PixelStrip& strip, int first_row, int rows);

// One update: each marked strip that the scan has finished (every marked strip
// when scan is nullopt) goes out and counts as shown. With unfinished_too, the
// marked strips the scan has reached but not finished go out as well, as far as
// they are drawn, and stay marked. Empty when there is nothing to send. Where
// interrupted says so between two slices, the update ends with the strips made
// so far; the strip it was making stays marked and unsent.
std::string encode_pixel_update(PixelPicture& picture, const Screen& screen,
                                std::optional<ScanPosition> scan, bool unfinished_too,
                                Interrupted interrupted = nullptr);

// The whole picture from scratch, for the switch to the picture and after the
// terminal has changed under it: this program's kitty images deleted, the
// cursor hidden, the terminal cleared to black, and every strip the scan has
// reached sent as far as it is drawn (or as interrupted allows: the others stay
// marked). picture is fitted anew to terminal.
std::string encode_pixel_redraw(PixelPicture& picture, const TerminalSize& terminal,
                                const Screen& screen, std::optional<ScanPosition> scan,
                                Interrupted interrupted = nullptr);

// Takes the picture off the terminal's images: the kitty images deleted (a
// sixel goes with the text when the screen is cleared). Nothing counts as
// shown afterwards.
std::string encode_pixel_removal(PixelPicture& picture);

// After output that the terminal may have taken only in part: a kitty
// transmission cut off between its chunks ended, and the images of the last
// update deleted, since they may be incomplete. Nothing for sixel, whose image
// a cut ends as a string. What the terminal shows is unknown afterwards: a
// redraw follows before anything more is drawn.
std::string encode_pixel_cut_short(const PixelPicture& picture);

// The terminal's own colours and the cursor at the start of the parking row.
std::string encode_pixel_park(const PixelPicture& picture);
