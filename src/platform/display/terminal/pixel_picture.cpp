#include "platform/display/terminal/pixel_picture.h"

#include "platform/display/sequences.h"
#include "platform/display/terminal/kitty.h"
#include "platform/display/terminal/sixel.h"

#include <algorithm>
#include <string_view>

namespace {

using namespace sequences;

// A strip's palette indices on their way to the terminal as one image.
struct StripImage {
    std::span<const std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    const DacPalette& dac;
    std::uint32_t id = 0;
    // The cells the terminal scales it to, where it gave no pixel size.
    std::optional<KittyCells> cells;
};

// How strips become images, the sixel's way or the kitty protocol's.
struct StripImages {
    // The image, drawn at the cursor.
    std::string (*image)(const StripImage& strip) = nullptr;
    // Takes the image of an id off the terminal; nullptr where an image goes
    // with the text when the screen is cleared.
    std::string (*remove)(std::uint32_t id) = nullptr;
};

std::string sixel_image(const StripImage& strip) {
    return encode_sixel_image(strip.pixels, strip.width, strip.height, strip.dac);
}

std::string kitty_image(const StripImage& strip) {
    return encode_kitty_image(strip.pixels, strip.width, strip.height, strip.dac, strip.id,
                              strip.cells);
}

constexpr StripImages sixel_images = {.image = sixel_image};
constexpr StripImages kitty_images = {.image = kitty_image, .remove = encode_kitty_delete};

const StripImages& images_of(const PixelPicture& picture) {
    return picture.graphics == TerminalGraphics::kitty ? kitty_images : sixel_images;
}

std::uint32_t image_id(const PixelPicture& picture, std::size_t index) {
    return picture.first_image_id + static_cast<std::uint32_t>(index);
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
    // The strip's earlier image goes first: terminals differ on whether an
    // image sent again under its id takes over its old placement.
    const StripImages& images = images_of(picture);
    if (picture.placed[index] && images.remove != nullptr) {
        out += images.remove(image_id(picture, index));
        picture.placed[index] = false;
    }
    std::optional<KittyCells> cells;
    if (geometry.sized_by_cells) {
        cells = KittyCells{strip.cells, geometry.rows};
    }
    const std::string image = images.image(
        {pixels, strip.width, geometry.height, screen.dac, image_id(picture, index), cells});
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

PixelPicture make_pixel_picture(const TerminalSize& terminal, TerminalGraphics graphics,
                                std::uint32_t first_image_id) {
    PixelPicture picture;
    picture.terminal = terminal;
    picture.geometry = fit_pixel_picture(terminal);
    picture.graphics = graphics;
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
    picture = make_pixel_picture(terminal, picture.graphics, picture.first_image_id);
    std::fill(picture.marked.begin(), picture.marked.end(), true);
    append_due_strips(out, picture, screen, scan, true);
    out += end_update;
    return out;
}

std::string encode_pixel_removal(PixelPicture& picture) {
    std::string out;
    const StripImages& images = images_of(picture);
    if (images.remove == nullptr) {
        return out; // the images go with the text when the screen is cleared
    }
    for (std::size_t index = 0; index < picture.placed.size(); ++index) {
        if (picture.placed[index]) {
            out += images.remove(image_id(picture, index));
            picture.placed[index] = false;
        }
    }
    return out;
}

std::string encode_pixel_park(const PixelPicture& picture) {
    std::string out(reset_colours);
    out += cursor_to(0, parking_row(picture.terminal, picture.geometry.top, picture.geometry.rows));
    return out;
}
