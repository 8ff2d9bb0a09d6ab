// The terminal display's pictures in pixels: the bytes and the encoding time
// of the whole example picture for each protocol at 80 x 24 and 200 x 60 cells
// of 10 x 20 pixels, and of the last update, the one that completes the
// picture once the drawing ends; and the largest strip there is (one of 3840 x
// 2880 pixels), with its longest slice, the most a signal waits for.
#include "platform/display/terminal/pixel_picture.h"
#include "support/offscreen_render.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

const Screen& example_picture() {
    static const Screen screen = render_offscreen({-2, 1.5, -1.25, 1.25});
    return screen;
}

TerminalSize size_for(std::int64_t columns) {
    return columns == 80 ? TerminalSize{80, 24, 800, 480} : TerminalSize{200, 60, 2000, 1200};
}

TerminalGraphics graphics_for(std::int64_t code) {
    return code == 0 ? TerminalGraphics::kitty : TerminalGraphics::sixel;
}

void BM_WholePicture(benchmark::State& state) {
    const TerminalSize size = size_for(state.range(1));
    std::size_t bytes = 0;
    for (auto _ : state) {
        PixelPicture picture = make_pixel_picture({}, graphics_for(state.range(0)), 1);
        const std::string out = encode_pixel_redraw(picture, size, example_picture(), std::nullopt);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The scan has finished every column but the last: its strip goes out when the
// drawing ends.
void BM_LastUpdate(benchmark::State& state) {
    const TerminalSize size = size_for(state.range(1));
    PixelPicture picture = make_pixel_picture({}, graphics_for(state.range(0)), 1);
    encode_pixel_redraw(picture, size, example_picture(), std::nullopt);
    std::size_t bytes = 0;
    for (auto _ : state) {
        mark_pixel_column(picture, screen_width - 1);
        const std::string out =
            encode_pixel_update(picture, example_picture(), std::nullopt, false);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Between two slices: the time since the last.
struct Slices {
    static inline std::chrono::steady_clock::time_point last{};
    static inline std::chrono::steady_clock::duration longest{};

    static bool look() {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
        return false;
    }
};

// A terminal of one column and two lines that claims 65535 x 65535 pixels:
// one cell of the largest picture, one strip.
void BM_LargestStrip(benchmark::State& state) {
    std::size_t bytes = 0;
    Slices::longest = {};
    for (auto _ : state) {
        PixelPicture picture = make_pixel_picture({}, graphics_for(state.range(0)), 1);
        Slices::last = std::chrono::steady_clock::now();
        const std::string out = encode_pixel_redraw(picture, {1, 2, 65535, 65535},
                                                    example_picture(), std::nullopt, Slices::look);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["longest_slice_ms"] =
        std::chrono::duration<double, std::milli>(Slices::longest).count();
}

// Protocol (0 kitty, 1 sixel) and terminal width in cells.
BENCHMARK(BM_WholePicture)
    ->ArgNames({"sixel", "columns"})
    ->ArgsProduct({{0, 1}, {80, 200}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastUpdate)
    ->ArgNames({"sixel", "columns"})
    ->ArgsProduct({{0, 1}, {80, 200}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestStrip)->ArgName("sixel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
