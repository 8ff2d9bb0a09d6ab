// The screen as a PNG file's bytes, through libpng.
#include "platform/display/png_encoder.h"

#include <array>
#include <csetjmp>
#include <new>
#include <png.h>

namespace {

struct PngRows {
    std::array<png_bytep, screen_height> rows;
    std::array<png_color, 256> palette;
};

PngRows png_rows_of(const Screen& screen) {
    PngRows out{};
    for (int row = 0; row < screen_height; ++row) {
        out.rows[row] = const_cast<png_bytep>(&screen.pixels[row * screen_width]);
    }
    for (std::size_t index = 0; index < out.palette.size(); ++index) {
        out.palette[index] = {dac_to_8bit(screen.dac[index].red),
                              dac_to_8bit(screen.dac[index].green),
                              dac_to_8bit(screen.dac[index].blue)};
    }
    return out;
}

// libpng's own reports would be lines of their own on stderr: an error is
// taken over silently, and a warning is dropped.
[[noreturn]] void on_png_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngBytes*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended) {
        png_error(png, "out of memory");
    }
}

void flush_nothing(png_structp) {}

// The whole image in memory, so that what is written to a file is one short
// series of writes, whichever way it is written. libpng reports errors by
// longjmp; nothing with a destructor lives in this frame, so the jump leaves
// no object behind.
bool encode_png(PngRows& data, PngBytes& out) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_png_bytes, flush_nothing);
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, data.palette.data(), static_cast<int>(data.palette.size()));
    png_write_info(png, info);
    png_write_image(png, data.rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool encode_indexed_png(const Screen& screen, PngBytes& png) {
    PngRows data = png_rows_of(screen);
    png.reserve(16 * 1024);
    return encode_png(data, png);
}
