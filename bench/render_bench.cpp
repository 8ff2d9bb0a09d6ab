// render_view on the offscreen screen with each arithmetic (the coprocessor,
// and the software one chosen by NO87), against the plainest loop that does
// the same arithmetic, in nanoseconds per iteration of z <- z^2 + c. The
// software arithmetic operation by operation, without its own loop, is there
// for comparison.
#include "platform/arithmetic/fpu.h"
#include "platform/display/display.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/screen.h"
#include "viewer/raster_scan.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

constexpr ViewBounds example_view{-2.0, 1.5, -1.25, 1.25};
constexpr ViewBounds inside_view{-0.1, 0.1, -0.1, 0.1};
// Every point escapes in its first iteration: the picture is all per-point
// overhead (the scan's steps, the checks, the plotting), hardly any iteration.
constexpr ViewBounds outside_view{2.0, 3.0, 2.0, 3.0};

// The iterations of a picture, counted with the kernel's own loop.
std::int64_t picture_iterations(const ViewBounds& bounds) {
    using X = SoftExtended;
    std::int64_t iterations = 0;
    const double dx = X87Software::round((X(bounds.max_x) - X(bounds.min_x)) / X(320.0));
    const double dy = X87Software::round((X(bounds.max_y) - X(bounds.min_y)) / X(200.0));
    double x = X87Software::round(X(bounds.min_x) - X(dx));
    for (int i = 0; i < 320; ++i) {
        x = X87Software::round(X(dx) + X(x));
        double y = X87Software::round(X(bounds.min_y) - X(dy));
        for (int j = 199; j >= 0; --j) {
            y = X87Software::round(X(dy) + X(y));
            iterations += soft_escape_count(x, y, 255);
        }
    }
    return iterations;
}

#if MANDELVIEW_X87
// The same picture written as plainly as it can be: long double expressions,
// a cast to double at each assignment, no checks, no display. Returns the
// iterations the picture cost.
[[gnu::noinline]] std::int64_t plain_long_double_loop(const ViewBounds& bounds,
                                                      std::uint8_t* pixels) {
    using X = long double;
    std::int64_t iterations = 0;
    const double dx = static_cast<double>((X(bounds.max_x) - X(bounds.min_x)) / X(320.0));
    const double dy = static_cast<double>((X(bounds.max_y) - X(bounds.min_y)) / X(200.0));
    double x = static_cast<double>(X(bounds.min_x) - X(dx));
    for (int i = 0; i < 320; ++i) {
        x = static_cast<double>(X(dx) + X(x));
        double y = static_cast<double>(X(bounds.min_y) - X(dy));
        for (int j = 199; j >= 0; --j) {
            y = static_cast<double>(X(dy) + X(y));
            double zr = 0, zi = 0, m = 0;
            int k = 0;
            while (m < 4.0 && k < 255) {
                ++k;
                const double t = zr;
                zr = static_cast<double>(X(zr) * X(zr) - X(zi) * X(zi) + X(x));
                zi = static_cast<double>(X(t) * X(zi) * X(2.0) + X(y));
                m = static_cast<double>(X(zr) * X(zr) + X(zi) * X(zi));
            }
            iterations += k;
            if (k < 255) {
                pixels[j * 320 + i] = static_cast<std::uint8_t>(k);
            }
        }
    }
    return iterations;
}
#endif

void report_per_iteration(benchmark::State& state, const ViewBounds& bounds) {
    const auto iterations = static_cast<double>(picture_iterations(bounds));
    // Seconds per iteration of z <- z^2 + c, printed with its SI prefix (ns).
    state.counters["time_per_iteration"] = benchmark::Counter(
        iterations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["iterations_per_picture"] = iterations;
}

void render_view_offscreen(benchmark::State& state, ViewBounds bounds, bool no87) {
    choose_arithmetic(no87);
    start_display({.backend = &offscreen_backend()});
    set_video_mode(MODE_256);
    for (auto _ : state) {
        render_view(bounds, 320, 200, 255);
        benchmark::DoNotOptimize(current_screen().pixels.data());
    }
    set_video_mode(MODE_RESTORE);
    report_per_iteration(state, bounds);
}

void by_operations(benchmark::State& state, ViewBounds bounds) {
    start_display({.backend = &offscreen_backend()});
    set_video_mode(MODE_256);
    for (auto _ : state) {
        render_view_with<X87Software>(bounds, 320, 200, 255);
        benchmark::DoNotOptimize(current_screen().pixels.data());
    }
    set_video_mode(MODE_RESTORE);
    report_per_iteration(state, bounds);
}

BENCHMARK_CAPTURE(render_view_offscreen, example_software, example_view, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_view_offscreen, all_inside_software, inside_view, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_view_offscreen, all_outside_software, outside_view, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(by_operations, example, example_view)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(by_operations, all_inside, inside_view)->Unit(benchmark::kMillisecond);

#if MANDELVIEW_X87
void plain_loop(benchmark::State& state, ViewBounds bounds) {
    static std::uint8_t pixels[320 * 200];
    for (auto _ : state) {
        plain_long_double_loop(bounds, pixels);
        benchmark::DoNotOptimize(pixels);
    }
    report_per_iteration(state, bounds);
}

BENCHMARK_CAPTURE(render_view_offscreen, example_hardware, example_view, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_view_offscreen, all_inside_hardware, inside_view, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_view_offscreen, all_outside_hardware, outside_view, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plain_loop, example, example_view)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plain_loop, all_inside, inside_view)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
