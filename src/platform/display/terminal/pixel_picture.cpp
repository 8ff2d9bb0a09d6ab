#include "platform/display/terminal/pixel_picture.h"

#include "platform/display/terminal/kitty.h"
#include "platform/display/terminal/sequences.h"
#include "platform/display/terminal/sixel.h"

#include <algorithm>
#include <string_view>

namespace {

using namespace sequences;

// Black from the xterm colours beyond the first 16, which themes leave alone.
constexpr std::string_view black_background = "\x1b[0;48;5;16m";

std::string cursor_to(int column, int row) {
    return std::string(csi) + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// Whether the scan has reached, and whether it has finished, every screen
// column of strip: columns go from the left, each from the bottom row up to 0.
bool scan_reached(const PixelStrip& strip, const ScanPosition& scan) {
    return scan.column >= strip.first_column;
}

bool scan_finished(const PixelStrip& strip, const ScanPosition& scan) {
    return scan.column > strip.last_column || (scan.column == strip.last_column && scan.row == 0);
}

void append_strip(std::string& out, PixelPicture& picture, const Screen& screen,
                  std::size_t index) {
    const PixelStrip& strip = picture.strips[index];
    const PixelGeometry& geometry = picture.geometry;
    const std::vector<std::uint8_t> pixels = strip_pixels(picture, screen, strip);
    const auto black = [&](std::uint8_t colour) {
        return screen.dac[colour] == DacColour{0, 0, 0};
    };
    if (!picture.placed[index] && std::ranges::all_of(pixels, black)) {
        return; // the terminal was cleared to black: it shows this strip already
    }
    std::string image;
    if (picture.protocol == PictureProtocol::kitty) {
        const std::uint32_t id = picture.first_image_id + static_cast<std::uint32_t>(index);
        // The strip's earlier image goes first: terminals differ on whether an
        // image sent again under its id takes over its old placement.
        if (picture.placed[index]) {
            out += encode_kitty_delete(id);
            picture.placed[index] = false;
        }
        std::optional<KittyCells> cells;
        if (geometry.sized_by_cells) {
            cells = KittyCells{strip.cells, geometry.rows};
        }
        image = encode_kitty_image(pixels, strip.width, geometry.height, screen.dac, id, cells);
    } else {
        image = encode_sixel_image(pixels, strip.width, geometry.height, screen.dac);
    }
    if (!image.empty()) {
        picture.placed[index] = true;
        out += cursor_to(geometry.left + strip.first_cell, geometry.top);
        out += image;
    }
}

// Appends the strips an update sends (see encode_pixel_update).
void append_due_strips(std::string& out, PixelPicture& picture, const Screen& screen,
                       std::optional<ScanPosition> scan, bool unfinished_too) {
    for (std::size_t index = 0; index < picture.strips.size(); ++index) {
        if (!picture.marked[index]) {
            continue;
        }
        const PixelStrip& strip = picture.strips[index];
        const bool finished = !scan || scan_finished(strip, *scan);
        if (finished || (unfinished_too && scan_reached(strip, *scan))) {
            append_strip(out, picture, screen, index);
            picture.marked[index] = !finished;
        }
    }
}

} // namespace

PixelPicture make_pixel_picture(const TerminalSize& terminal, PictureProtocol protocol,
                                std::uint32_t first_image_id) {
    PixelPicture picture;
    picture.terminal = terminal;
    picture.geometry = fit_pixel_picture(terminal);
    picture.protocol = protocol;
    picture.first_image_id = first_image_id;
    picture.strips = pixel_strips(picture.geometry);
    picture.strip_of_column.assign(screen_width, -1);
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

void mark_pixel_column(PixelPicture& picture, int column) {
    const int first = picture.strip_of_column[column];
    if (first < 0) {
        return;
    }
    picture.marked[first] = true;
    const std::size_t next = static_cast<std::size_t>(first) + 1;
    if (next < picture.strips.size() && picture.strips[next].first_column == column) {
        picture.marked[next] = true;
    }
}

std::vector<std::uint8_t> strip_pixels(const PixelPicture& picture, const Screen& screen,
                                       const PixelStrip& strip) {
    const PixelGeometry& geometry = picture.geometry;
    std::vector<int> columns(static_cast<std::size_t>(strip.width));
    for (int x = 0; x < strip.width; ++x) {
        columns[x] = screen_column_of(geometry, strip.x + x);
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(strip.width) * geometry.height);
    auto out = pixels.begin();
    for (int y = 0; y < geometry.height; ++y) {
        const std::uint8_t* row = &screen.pixels[screen_row_of(geometry, y) * screen_width];
        for (const int column : columns) {
            *out++ = row[column];
        }
    }
    return pixels;
}

std::string encode_pixel_update(PixelPicture& picture, const Screen& screen,
                                std::optional<ScanPosition> scan, bool unfinished_too) {
    std::string strips;
    append_due_strips(strips, picture, screen, scan, unfinished_too);
    if (strips.empty()) {
        return {};
    }
    std::string out(begin_update);
    out += strips;
    out += end_update;
    return out;
}

std::string encode_pixel_redraw(PixelPicture& picture, const TerminalSize& terminal,
                                const Screen& screen, std::optional<ScanPosition> scan) {
    std::string out(begin_update);
    out += encode_pixel_removal(picture);
    out += hide_cursor;
    out += black_background;
    out += clear_screen;
    picture = make_pixel_picture(terminal, picture.protocol, picture.first_image_id);
    std::fill(picture.marked.begin(), picture.marked.end(), true);
    append_due_strips(out, picture, screen, scan, true);
    out += end_update;
    return out;
}

std::string encode_pixel_removal(PixelPicture& picture) {
    std::string out;
    // A sixel goes with the text when the screen is cleared.
    for (std::size_t index = 0; index < picture.placed.size(); ++index) {
        if (picture.placed[index] && picture.protocol == PictureProtocol::kitty) {
            out += encode_kitty_delete(picture.first_image_id + static_cast<std::uint32_t>(index));
            picture.placed[index] = false;
        }
    }
    return out;
}

int pixel_parking_row(const PixelPicture& picture) {
    return std::min(picture.geometry.top + picture.geometry.rows, picture.terminal.rows - 1);
}

std::string encode_pixel_park(const PixelPicture& picture) {
    std::string out(reset_colours);
    out += cursor_to(0, pixel_parking_row(picture));
    return out;
}
