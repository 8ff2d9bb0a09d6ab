// The screen as a PNG file's bytes, through the Windows Imaging Component:
// the system's own PNG encoder, given the 8-bit indexed pixel format and the
// palette, into a stream in memory.
#include "platform/display/png_encoder.h"
#include "platform/display/windows_com.h"

#include <array>
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

namespace {

// COM for this thread while the image is made, where it was not there yet.
struct ComForThisThread {
    bool started = false;
    ComForThisThread() {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        started = result == S_OK || result == S_FALSE;
    }
    ~ComForThisThread() {
        if (started) {
            CoUninitialize();
        }
    }
};

std::array<WICColor, 256> colours_of(const Screen& screen) {
    std::array<WICColor, 256> colours{};
    for (std::size_t index = 0; index < colours.size(); ++index) {
        const DacColour& colour = screen.dac[index];
        colours[index] = 0xFF000000u | WICColor{dac_to_8bit(colour.red)} << 16 |
                         WICColor{dac_to_8bit(colour.green)} << 8 |
                         WICColor{dac_to_8bit(colour.blue)};
    }
    return colours;
}

bool encode_into(IStream* stream, const Screen& screen) {
    Held<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(factory.out())))) {
        return false;
    }
    Held<IWICBitmapEncoder> encoder;
    if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) ||
        FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache))) {
        return false;
    }
    Held<IWICBitmapFrameEncode> frame;
    if (FAILED(encoder->CreateNewFrame(frame.out(), nullptr)) ||
        FAILED(frame->Initialize(nullptr)) || FAILED(frame->SetSize(screen_width, screen_height))) {
        return false;
    }
    // The encoder says which format it takes instead where it cannot take
    // this one: then the image would not be the indices themselves.
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
    if (FAILED(frame->SetPixelFormat(&format)) ||
        !IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) {
        return false;
    }
    Held<IWICPalette> palette;
    std::array<WICColor, 256> colours = colours_of(screen);
    if (FAILED(factory->CreatePalette(palette.out())) ||
        FAILED(palette->InitializeCustom(colours.data(), static_cast<UINT>(colours.size()))) ||
        FAILED(frame->SetPalette(palette.pointer))) {
        return false;
    }
    auto* pixels = const_cast<BYTE*>(screen.pixels.data());
    return SUCCEEDED(frame->WritePixels(screen_height, screen_width,
                                        static_cast<UINT>(screen.pixels.size()), pixels)) &&
           SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

} // namespace

bool encode_indexed_png(const Screen& screen, PngBytes& png) {
    const ComForThisThread com;
    Held<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out())) ||
        !encode_into(stream.pointer, screen)) {
        return false;
    }
    HGLOBAL memory = nullptr;
    if (FAILED(GetHGlobalFromStream(stream.pointer, &memory))) {
        return false;
    }
    STATSTG status{};
    if (FAILED(stream->Stat(&status, STATFLAG_NONAME))) {
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(memory));
    if (bytes == nullptr) {
        return false;
    }
    png.assign(bytes, bytes + status.cbSize.QuadPart);
    GlobalUnlock(memory);
    return true;
}
