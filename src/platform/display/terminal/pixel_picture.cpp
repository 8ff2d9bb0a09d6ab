/*
 * Keeps the terminal's picture in step with the screen by sending again the vertical strips that
 * changed. mark_pixel_column flags strips, and an update encodes the flagged ones the scan allows,
 * slice by slice, into a string for the caller to write. A redraw refits the picture, flags every
 * strip and goes through the same path. The placed flags and the list of last sent strips record
 * what was handed out for the terminal, and removal and the clean-up after cut-off output rely on
 * them, so the strings must be written in the order they were made.
 */
#include "platform/display/terminal/pixel_picture.h"

#include "platform/display/sequences.h"
#include "platform/display/terminal/kitty.h"
#include "platform/display/terminal/sixel.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

using namespace sequences;

// The id depends on the strip's index alone, so a strip keeps its id until the picture is fitted
// anew.
std::uint32_t image_id(const PixelPicture& picture, std::size_t index) {
    return picture.first_image_id + static_cast<std::uint32_t>(index);
}

// Whether the scan has reached, and whether it has finished, every screen
// column of strip: columns go from the left, each from the bottom row up to 0.
bool scan_reached(const PixelStrip& strip, const ScanPosition& scan) {
    return scan.column >= strip.first_column;
}

bool scan_finished(const PixelStrip& strip, const ScanPosition& scan) {
    // A strip showing columns 20 to 39 is finished once the scan is at column 39, row 0, or at
    // column 40 or later.
    return scan.column > strip.last_column || (scan.column == strip.last_column && scan.row == 0);
}

// Whether every pixel of strip is black, from the screen pixels it samples
// rather than its own many: each sampled column and row once.
bool strip_is_black(const PixelPicture& picture, const Screen& screen, const PixelStrip& strip) {
    const PixelGeometry& geometry = picture.geometry;
    std::vector<int> rows;
    for (int y = 0; y < geometry.height; ++y) {
        // Sampled rows never decrease as y grows, so comparing with the last one is enough to drop
        // repeats: a picture 480 pixels high leaves 200 rows to look at.
        if (const int row = screen_row_of(geometry, y); rows.empty() || rows.back() != row) {
            rows.push_back(row);
        }
    }
    int previous_column = -1;
    for (int x = strip.x; x < strip.x + strip.width; ++x) {
        const int column = screen_column_of(geometry, x);
        if (column == previous_column) {
            continue;
        }
        previous_column = column;
        for (const int row : rows) {
            // Colours are compared, not indices, because any palette entry may be black.
            if (screen.dac[screen.at(column, row)] != DacColour{0, 0, 0}) {
                return false;
            }
        }
    }
    return true;
}

// The rows of a slice: as many as pixels_per_slice allows, in whole six-pixel
// bands (a sixel image is made of them), one band at least.
int rows_per_slice(int width) {
    constexpr int band = 6;
    // For a strip 240 pixels wide, 65536 / 240 is 273 rows, rounded down to 45 bands, or 270 rows.
    // Only the image's last slice may then end inside a band.
    return std::max(pixels_per_slice / std::max(width, 1) / band * band, band);
}

// A strip's image, made a slice of rows at a time into image: the sixel's
// way or the kitty protocol's. False when interrupted before it was complete.
bool make_strip_image(std::string& image, const PixelPicture& picture, const Screen& screen,
                      std::size_t index, Interrupted interrupted) {
    const PixelStrip& strip = picture.strips[index];
    const PixelGeometry& geometry = picture.geometry;
    // Just one of the two is filled, and the choice below tests which. Both streams are given the
    // screen's own palette.
    std::optional<SixelStream> sixel;
    std::optional<KittyStream> kitty;
    if (picture.graphics == TerminalGraphics::kitty) {
        std::optional<KittyCells> cells;
        // Without a known pixel size the terminal is told to scale the image to the strip's cells,
        // so that neighbouring strips still meet.
        if (geometry.sized_by_cells) {
            cells = KittyCells{strip.cells, geometry.rows};
        }
        kitty.emplace(strip.width, geometry.height, screen.dac, image_id(picture, index), cells);
    } else {
        sixel.emplace(strip.width, geometry.height, screen.dac);
    }
    const int slice = rows_per_slice(strip.width);
    for (int first_row = 0; first_row < geometry.height; first_row += slice) {
        // Asked before the first slice too, so a signal already waiting costs no encoding. What
        // image holds by then is incomplete and must be thrown away.
        if (interrupted != nullptr && interrupted()) {
            return false;
        }
        const int rows = std::min(slice, geometry.height - first_row);
        const std::vector<std::uint8_t> pixels =
            strip_rows(picture, screen, strip, first_row, rows);
        if (kitty) {
            kitty->add_rows(pixels, image);
        } else {
            sixel->add_rows(pixels, image);
        }
    }
    if (kitty) {
        kitty->finish(image);
    } else {
        sixel->finish(image);
    }
    return true;
}

// Appends strip index, its earlier image deleted first (terminals differ on
// whether an image sent again under its id takes over its old placement). A
// strip never placed that is all black is left as the terminal shows it, cleared
// to black. False when interrupted: nothing of it is appended.
bool append_strip(std::string& out, PixelPicture& picture, const Screen& screen, std::size_t index,
                  Interrupted interrupted) {
    // Success without output: the caller clears the mark of a finished strip as if it had been
    // sent. A strip with an image must go out even when black, to cover what is there.
    if (!picture.placed[index] && strip_is_black(picture, screen, picture.strips[index])) {
        return true;
    }
    // Built apart from out, so that an interruption leaves neither half an image nor a deletion in
    // it, and the strip's earlier image stays.
    std::string image;
    if (!make_strip_image(image, picture, screen, index, interrupted)) {
        return false;
    }
    if (picture.placed[index] && picture.graphics == TerminalGraphics::kitty) {
        out += encode_kitty_delete(image_id(picture, index));
    }
    picture.placed[index] = true;
    picture.last_sent.push_back(static_cast<int>(index));
    const PixelGeometry& geometry = picture.geometry;
    out += cursor_to(geometry.left + picture.strips[index].first_cell, geometry.top);
    out += image;
    return true;
}

// Appends the strips an update sends (see encode_pixel_update).
void append_due_strips(std::string& out, PixelPicture& picture, const Screen& screen,
                       std::optional<ScanPosition> scan, bool unfinished_too,
                       Interrupted interrupted) {
    const std::size_t before = out.size();
    std::vector<int> sent_before = std::move(picture.last_sent);
    // A moved-from vector's contents are unspecified, so it is emptied before strips are added.
    picture.last_sent.clear();
    for (std::size_t index = 0; index < picture.strips.size(); ++index) {
        if (!picture.marked[index]) {
            continue;
        }
        const PixelStrip& strip = picture.strips[index];
        const bool finished = !scan || scan_finished(strip, *scan);
        // scan is dereferenced only when finished is false, which implies that it has a value.
        if (finished || (unfinished_too && scan_reached(strip, *scan))) {
            if (!append_strip(out, picture, screen, index, interrupted)) {
                // This strip and the later ones keep their marks and wait for another update.
                break;
            }
            picture.marked[index] = !finished;
        }
    }
    // An update that sent nothing keeps the earlier list, so encode_pixel_cut_short can still
    // delete the images of the last output that had any.
    if (out.size() == before) {
        picture.last_sent = std::move(sent_before);
    }
}

} // namespace

PixelPicture make_pixel_picture(const TerminalSize& terminal, TerminalGraphics graphics,
                                std::uint32_t first_image_id, int largest_scale) {
    PixelPicture picture;
    picture.terminal = terminal;
    picture.geometry = fit_pixel_picture(terminal, largest_scale);
    picture.graphics = graphics;
    picture.first_image_id = first_image_id;
    picture.largest_scale = largest_scale;
    picture.strips = pixel_strips(picture.geometry);
    picture.strip_of_column.assign(screen_width, -1);
    // Goes from the last strip to the first so that the first one wins a shared column. Columns
    // outside every strip's range keep -1: in a picture 160 pixels wide, pixel x shows column 2x +
    // 1, so column 0 has no strip.
    for (std::size_t index = picture.strips.size(); index-- > 0;) {
        const PixelStrip& strip = picture.strips[index];
        for (int column = strip.first_column; column <= strip.last_column; ++column) {
            picture.strip_of_column[column] = static_cast<std::int16_t>(index);
        }
    }
    picture.marked.assign(picture.strips.size(), false);
    picture.placed.assign(picture.strips.size(), false);
    return picture;
}

// column must lie within the screen's width; it is used as an index unchecked.
void mark_pixel_column(PixelPicture& picture, int column) {
    const int first = picture.strip_of_column[column];
    if (first < 0) {
        return;
    }
    picture.marked[first] = true;
    const std::size_t next = static_cast<std::size_t>(first) + 1;
    // At three times the size with 8-pixel cells, strips are 64 pixels wide. Pixels 63 and 64 both
    // show column 21, so a change there marks strips 0 and 1.
    if (next < picture.strips.size() && picture.strips[next].first_column == column) {
        picture.marked[next] = true;
    }
}

std::vector<std::uint8_t> strip_rows(const PixelPicture& picture, const Screen& screen,
                                     const PixelStrip& strip, int first_row, int rows) {
    const PixelGeometry& geometry = picture.geometry;
    // The column lookup is the same for every row, so its divisions are done once per strip pixel
    // rather than once per picture pixel.
    std::vector<int> columns(static_cast<std::size_t>(strip.width));
    for (int x = 0; x < strip.width; ++x) {
        columns[x] = screen_column_of(geometry, strip.x + x);
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(strip.width) * rows);
    auto out = pixels.begin();
    for (int y = first_row; y < first_row + rows; ++y) {
        const std::uint8_t* row = &screen.pixels[screen_row_of(geometry, y) * screen_width];
        for (const int column : columns) {
            *out++ = row[column];
        }
    }
    return pixels;
}

std::string encode_pixel_update(PixelPicture& picture, const Screen& screen,
                                std::optional<ScanPosition> scan, bool unfinished_too,
                                Interrupted interrupted) {
    // Collected apart from the update's opening and closing sequences, so that an update with no
    // strips returns an empty string rather than a bare pair of them.
    std::string strips;
    append_due_strips(strips, picture, screen, scan, unfinished_too, interrupted);
    if (strips.empty()) {
        return {};
    }
    std::string out(begin_update);
    out += strips;
    out += end_update;
    return out;
}

std::string encode_pixel_redraw(PixelPicture& picture, const TerminalSize& terminal,
                                const Screen& screen, std::optional<ScanPosition> scan,
                                Interrupted interrupted) {
    std::string out(begin_update);
    // Must come before the picture is fitted anew: the ids to delete follow from the old placed
    // flags, which the new picture starts without.
    out += encode_pixel_removal(picture);
    out += hide_cursor;
    out += black_background;
    out += clear_screen;
    picture = make_pixel_picture(terminal, picture.graphics, picture.first_image_id,
                                 picture.largest_scale);
    // Strips the scan has not reached are marked as well, and stay so until a later update finds
    // them due.
    std::fill(picture.marked.begin(), picture.marked.end(), true);
    append_due_strips(out, picture, screen, scan, true, interrupted);
    out += end_update;
    return out;
}

std::string encode_pixel_removal(PixelPicture& picture) {
    std::string out;
    if (picture.graphics != TerminalGraphics::kitty) {
        return out; // the images go with the text when the screen is cleared
    }
    for (std::size_t index = 0; index < picture.placed.size(); ++index) {
        if (picture.placed[index]) {
            out += encode_kitty_delete(image_id(picture, index));
            // Cleared at once, so a second call returns nothing and the next image of this strip
            // is sent without a deletion.
            picture.placed[index] = false;
        }
    }
    return out;
}

std::string encode_pixel_cut_short(const PixelPicture& picture) {
    std::string out;
    if (picture.graphics != TerminalGraphics::kitty) {
        return out;
    }
    // Has to precede the deletions, since a terminal still waiting for chunks would take the next
    // command for more of the image.
    out += encode_kitty_transmission_end();
    for (const int index : picture.last_sent) {
        out += encode_kitty_delete(image_id(picture, static_cast<std::size_t>(index)));
    }
    return out;
}

std::string encode_pixel_park(const PixelPicture& picture) {
    std::string out(reset_colours);
    // The row follows from the terminal size the picture was fitted to, not from a size the
    // terminal has taken since.
    out += cursor_to(0, parking_row(picture.terminal, picture.geometry.top, picture.geometry.rows));
    return out;
}
