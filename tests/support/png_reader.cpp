/*
 * Reads PNG files through two libpng interfaces. read_indexed_png keeps the stored rows, palette
 * and header values, and libpng reports its errors there by a longjmp to one cleanup block;
 * read_rgba_png lets libpng convert the picture to 8-bit channels and checks return values
 * instead. Both turn a failed read into nullopt, and is_snapshot rests on the first.
 */
#include "support/png_reader.h"

#include <cstdio>
#include <png.h>
#include <utility>

namespace {
// A fixed bound lets the table of row pointers be allocated before the height is known.
constexpr std::size_t max_rows = 1024;
}

std::optional<IndexedImage> read_indexed_png(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Everything that must be freed after a longjmp is made before setjmp.
    auto* image = new IndexedImage;
    auto* rows = new std::array<png_bytep, max_rows>;
    // A libpng error comes back here with a non-zero value. The pointers used for cleanup are not
    // changed between setjmp and such a jump, so they still hold their values.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        delete image;
        delete rows;
        return std::nullopt;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image->width = static_cast<int>(png_get_image_width(png, info));
    image->height = static_cast<int>(png_get_image_height(png, info));
    image->bit_depth = png_get_bit_depth(png, info);
    image->colour_type = png_get_color_type(png, info);
    image->interlace = png_get_interlace_type(png, info);
    png_colorp colours = nullptr;
    int colour_count = 0;
    if (png_get_PLTE(png, info, &colours, &colour_count) != 0) {
        for (int i = 0; i < colour_count; ++i) {
            image->palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
        }
    }
    if (image->height > static_cast<int>(max_rows)) {
        // Does not return: it jumps to the cleanup above. A height of exactly 1024 still passes.
        png_error(png, "too many rows for this reader");
    }
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    // Sized before the row addresses are taken, since a later resize could move the buffer. No
    // transformation is asked for, so an 8-bit palette image has one byte per pixel.
    image->indices.resize(row_bytes * static_cast<std::size_t>(image->height));
    for (int row = 0; row < image->height; ++row) {
        (*rows)[static_cast<std::size_t>(row)] =
            &image->indices[row_bytes * static_cast<std::size_t>(row)];
    }
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    // The contents are moved out before the heap object is deleted.
    IndexedImage result = std::move(*image);
    delete image;
    delete rows;
    return result;
}

std::optional<RgbaImage> read_rgba_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB in a little-endian word
    RgbaImage result;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    // The size depends on the format, so the format must be set first.
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    result.pixels.resize(bytes.size() / 4);
    for (std::size_t i = 0; i < result.pixels.size(); ++i) {
        // Shifts build the same word on any byte order: blue 0x10, green 0x20, red 0x30, alpha
        // 0xFF give 0xFF302010.
        result.pixels[i] = static_cast<std::uint32_t>(bytes[4 * i]) |
                           static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                           static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                           static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
    }
    return result;
}

bool is_snapshot(const std::string& path) {
    const auto image = read_indexed_png(path);
    // One byte for each of 320 x 200 pixels makes 64000.
    return image && image->indices.size() == 64000u;
}
