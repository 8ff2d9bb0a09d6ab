// png_reader.h on Windows, through the Windows Imaging Component's decoder
// (there is no libpng for mingw-w64): an indexed image is one whose decoder
// gives the 8-bit indexed format, read with its palette and indices as they
// are.
#include "platform/console/windows_io.h"
#include "platform/display/windows_com.h"
#include "support/png_reader.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

namespace {

// What decode() opens for one file. The factory is kept with the rest because read_indexed_png
// needs it again to make a palette; the size and format count only when decode() returned true.
struct Decoded {
    Held<IWICImagingFactory> factory;
    Held<IWICBitmapDecoder> decoder;
    Held<IWICBitmapFrameDecode> frame;
    UINT width = 0;
    UINT height = 0;
    WICPixelFormatGUID format{};
};

bool decode(const std::string& path, Decoded& decoded) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(decoded.factory.out())))) {
        return false;
    }
    GUID container{};
    // Each step needs the one before it, and the chain stops at the first that fails. The
    // container check turns down other formats that the component can decode too, such as BMP or
    // JPEG.
    return SUCCEEDED(decoded.factory->CreateDecoderFromFilename(
               widened(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
               decoded.decoder.out())) &&
           SUCCEEDED(decoded.decoder->GetContainerFormat(&container)) &&
           IsEqualGUID(container, GUID_ContainerFormatPng) &&
           SUCCEEDED(decoded.decoder->GetFrame(0, decoded.frame.out())) &&
           SUCCEEDED(decoded.frame->GetSize(&decoded.width, &decoded.height)) &&
           SUCCEEDED(decoded.frame->GetPixelFormat(&decoded.format));
}

} // namespace

std::optional<IndexedImage> read_indexed_png(const std::string& path) {
    Decoded decoded;
    // Palettes of 1, 2 or 4 bits have formats of their own and are turned down as true colour is,
    // so the bit depth of 8 set below holds.
    if (!decode(path, decoded) || !IsEqualGUID(decoded.format, GUID_WICPixelFormat8bppIndexed)) {
        return std::nullopt;
    }
    IndexedImage image;
    image.width = static_cast<int>(decoded.width);
    image.height = static_cast<int>(decoded.height);
    image.bit_depth = 8;
    image.colour_type = 3; // palette, as PNG numbers it
    Held<IWICPalette> palette;
    UINT count = 0;
    if (FAILED(decoded.factory->CreatePalette(palette.out())) ||
        FAILED(decoded.frame->CopyPalette(palette.pointer)) ||
        FAILED(palette->GetColorCount(&count))) {
        return std::nullopt;
    }
    std::vector<WICColor> colours(count);
    palette->GetColors(count, colours.data(), &count);
    // A WICColor is 0xAARRGGBB: 0xFFFFA040 becomes red 0xFF, green 0xA0 and blue 0x40, and its
    // alpha is dropped.
    for (const WICColor colour : colours) {
        image.palette.push_back({static_cast<std::uint8_t>(colour >> 16),
                                 static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour)});
    }
    // Widened before multiplying, so that the product is not cut to 32 bits where size_t has 64.
    image.indices.resize(static_cast<std::size_t>(decoded.width) * decoded.height);
    // No rectangle means the whole frame. The stride equals the width, one byte for each index, so
    // the rows follow each other without padding.
    if (FAILED(decoded.frame->CopyPixels(nullptr, decoded.width,
                                         static_cast<UINT>(image.indices.size()),
                                         image.indices.data()))) {
        return std::nullopt;
    }
    return image;
}

// Looks at the format and the size alone: 320 x 200 indices make the 64000.
bool is_snapshot(const std::string& path) {
    const auto image = read_indexed_png(path);
    return image && image->width == 320 && image->height == 200 && image->indices.size() == 64000;
}

std::optional<RgbaImage> read_rgba_png(const std::string& path) {
    Decoded decoded;
    if (!decode(path, decoded)) {
        return std::nullopt;
    }
    Held<IWICBitmapSource> converted;
    // Converts from whatever format the file has, so an indexed PNG can be read this way too.
    if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, decoded.frame.pointer,
                                      converted.out()))) {
        return std::nullopt;
    }
    RgbaImage image;
    image.width = static_cast<int>(decoded.width);
    image.height = static_cast<int>(decoded.height);
    image.pixels.resize(static_cast<std::size_t>(decoded.width) * decoded.height);
    // Four bytes a pixel, in the order blue, green, red, alpha. Read as a little-endian 32-bit
    // number that is 0xAARRGGBB, so the low 24 bits are the plain colour.
    if (FAILED(converted->CopyPixels(nullptr, decoded.width * 4,
                                     static_cast<UINT>(image.pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(image.pixels.data())))) {
        return std::nullopt;
    }
    return image;
}
