// render_view on the offscreen screen with each arithmetic (the coprocessor,
// and the software one chosen by NO87), with 1, 2, 4 and a thread per
// processor (threads:0) computing the points, on five views: the prompt's
// example, one entirely inside the set, a deep one on the boundary (counts
// from 97 to 172), one whose coordinates are all subnormal and one entirely
// outside it; timed by the wall clock, in nanoseconds per iteration of
// z <- z^2 + c and in iterations per second per core (per thread computing),
// with the share of the iterations the exact-doubles fast path answered. The
// software path's lanes of each instruction set the processor runs, the
// software arithmetic operation by operation and the plainest long double
// loop are there for comparison, and so is the coprocessor's one-point loop,
// which the scan ran before it computed points ahead. So is the yardstick of
// every exact kernel: the plainest loop in doubles, in the widest vectors the
// processor has, which does not give the x87's bits (its counts differ from
// the program's near the boundary) and shows what the iteration costs
// without the proof.
#include "kernel/columns_ahead.h"
#include "kernel/lane_variants.h"
#include "kernel/scan_axis.h"
#include "platform/arithmetic/policies.h"
#include "platform/display/display.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/screen.h"
#include "platform/process/system.h"
#include "viewer/raster_scan.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

struct NamedView {
    const char* name;
    ViewBounds bounds;
};

const NamedView views[] = {
    {"example", {-2.0, 1.5, -1.25, 1.25}},
    {"all_inside", {-0.1, 0.1, -0.1, 0.1}},
    {"deep_boundary",
     {-0.10109636384642, -0.10109636384482, 0.95628651080856857, 0.95628651080971143}},
    {"subnormal", {-1e-310, 1e-310, -1e-310, 1e-310}},
    // Every point escapes in its first iteration: the picture is all
    // per-point overhead (the scan's steps, the checks, the plotting).
    {"all_outside", {2.0, 3.0, 2.0, 3.0}},
};

// The points of a picture, column by column, as the scan computes them.
std::vector<std::vector<double>> picture_columns(const ViewBounds& bounds, double& x_first) {
    using Axis = ScanAxis<X87Software, AxisStore::unchecked>;
    const double dx = Axis::step(bounds.min_x, bounds.max_x, 320.0);
    const double dy = Axis::step(bounds.min_y, bounds.max_y, 200.0);
    double xs[320];
    Axis::samples_after(Axis::before_first(bounds.min_x, dx), dx, 320, xs);
    std::vector<std::vector<double>> columns;
    for (const double x : xs) {
        std::vector<double> column(1 + 200, x);
        Axis::samples_after(Axis::before_first(bounds.min_y, dy), dy, 200, column.data() + 1);
        columns.push_back(column);
    }
    x_first = columns.front().front();
    return columns;
}

// The picture's orbits with the lanes of one variant: how many iterations,
// and how many of them the operations made.
SoftIterationShare picture_share(const LaneVariant& variant, const ViewBounds& bounds) {
    double unused = 0;
    SoftIterationShare total;
    std::vector<double> cx(200);
    std::vector<SoftOrbitEnd> ends(200);
    for (const std::vector<double>& column : picture_columns(bounds, unused)) {
        std::fill(cx.begin(), cx.end(), column[0]);
        const SoftIterationShare share =
            variant.escape_orbits(cx.data(), column.data() + 1, 200, 255, ends.data());
        total.iterations += share.iterations;
        total.by_operations += share.by_operations;
    }
    return total;
}

// The iterations of a picture per second and per core, for cores computing.
void report_per_core(benchmark::State& state, double iterations, int cores) {
    state.counters["iterations_per_second_per_core"] =
        benchmark::Counter(iterations / cores, benchmark::Counter::kIsIterationInvariantRate);
}

void report_per_iteration(benchmark::State& state, const ViewBounds& bounds, int cores = 1) {
    const SoftIterationShare share = picture_share(chosen_lane_variant(), bounds);
    const auto iterations = static_cast<double>(share.iterations);
    // Seconds per iteration of z <- z^2 + c, printed with its SI prefix (ns).
    state.counters["time_per_iteration"] = benchmark::Counter(
        iterations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    report_per_core(state, iterations, cores);
    state.counters["iterations_per_picture"] = iterations;
    state.counters["fast_path_share"] =
        1.0 - static_cast<double>(share.by_operations) / static_cast<double>(share.iterations);
}

void render_view_offscreen(benchmark::State& state, const NamedView* view, bool no87) {
    choose_arithmetic(no87);
    const int threads = static_cast<int>(state.range(0));
    choose_threads(threads);
    start_display({.backend = &offscreen_backend()});
    set_video_mode(MODE_256);
    for (auto _ : state) {
        render_view(view->bounds, 320, 200, 255);
        benchmark::DoNotOptimize(current_screen().pixels.data());
    }
    set_video_mode(MODE_RESTORE);
    choose_threads(0);
    report_per_iteration(state, view->bounds, threads > 0 ? threads : usable_processors());
    state.SetLabel(no87 ? chosen_lane_variant().name : "x87");
}

// The orbits of a picture's points in the lanes of one instruction set,
// without the scan and the screen.
void lane_variant_picture(benchmark::State& state, const LaneVariant* variant,
                          const NamedView* view) {
    double unused = 0;
    const std::vector<std::vector<double>> columns = picture_columns(view->bounds, unused);
    std::vector<double> cx(200);
    std::vector<SoftOrbitEnd> ends(200);
    for (auto _ : state) {
        for (const std::vector<double>& column : columns) {
            std::fill(cx.begin(), cx.end(), column[0]);
            variant->escape_orbits(cx.data(), column.data() + 1, 200, 255, ends.data());
            benchmark::DoNotOptimize(ends.data());
        }
    }
    const SoftIterationShare share = picture_share(*variant, view->bounds);
    state.counters["time_per_iteration"] = benchmark::Counter(
        static_cast<double>(share.iterations),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    report_per_core(state, static_cast<double>(share.iterations), 1);
    state.counters["fast_path_share"] =
        1.0 - static_cast<double>(share.by_operations) / static_cast<double>(share.iterations);
}

void by_operations(benchmark::State& state, const NamedView* view) {
    start_display({.backend = &offscreen_backend()});
    set_video_mode(MODE_256);
    for (auto _ : state) {
        render_view_with<X87Software>(view->bounds, 320, 200, 255);
        benchmark::DoNotOptimize(current_screen().pixels.data());
    }
    set_video_mode(MODE_RESTORE);
    report_per_iteration(state, view->bounds);
}

#if MANDELVIEW_X87
// The coprocessor's policy under another name, which the scan does not
// compute ahead: its one-point loop, point by point on the scan's thread.
struct X87OnePointLoop : X87Hardware {};

void one_point_loop(benchmark::State& state, const NamedView* view) {
    start_display({.backend = &offscreen_backend()});
    set_video_mode(MODE_256);
    for (auto _ : state) {
        render_view_with<X87OnePointLoop>(view->bounds, 320, 200, 255);
        benchmark::DoNotOptimize(current_screen().pixels.data());
    }
    set_video_mode(MODE_RESTORE);
    report_per_iteration(state, view->bounds);
}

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

void plain_loop(benchmark::State& state, const NamedView* view) {
    static std::uint8_t pixels[320 * 200];
    for (auto _ : state) {
        plain_long_double_loop(view->bounds, pixels);
        benchmark::DoNotOptimize(pixels);
    }
    report_per_iteration(state, view->bounds);
}
#endif

// The plainest escape-time loop in doubles, vectors of Width points at a
// time: no proof, no x87 bits, every operation rounded to a double. Returns
// the iterations it made (one per point and step until it escaped or reached
// the limit, as the program counts them).
template <typename V, typename M>
[[gnu::always_inline]] inline std::int64_t plain_double_column(double x, const double* ys,
                                                               int rows) {
    constexpr int Width = sizeof(V) / sizeof(double);
    std::int64_t iterations = 0;
    for (int first = 0; first < rows; first += Width) {
        V cy{};
        for (int l = 0; l < Width; ++l) {
            cy[l] = ys[std::min(first + l, rows - 1)];
        }
        const V cx = V{} + x;
        V zr{};
        V zi{};
        V k{};
        M going = M{} - 1;
        for (int step = 0; step < 255; ++step) {
            const V t = zr * zr - zi * zi + cx;
            zi = zr * zi * 2.0 + cy;
            zr = t;
            k += (V)((M)(V{} + 1.0) & going);
            going &= (M)(zr * zr + zi * zi < 4.0);
            bool any = false;
            for (int l = 0; l < Width; ++l) {
                any |= going[l] != 0;
            }
            if (!any) {
                break;
            }
        }
        for (int l = 0; l < Width && first + l < rows; ++l) {
            iterations += static_cast<std::int64_t>(k[l]);
        }
    }
    return iterations;
}

__attribute__((target("avx512f,avx512dq,fma"))) std::int64_t
plain_double_column_avx512(double x, const double* ys, int rows) {
    using V = double __attribute__((vector_size(64)));
    using M = std::int64_t __attribute__((vector_size(64)));
    return plain_double_column<V, M>(x, ys, rows);
}

__attribute__((target("avx2,fma"))) std::int64_t
plain_double_column_avx2(double x, const double* ys, int rows) {
    using V = double __attribute__((vector_size(32)));
    using M = std::int64_t __attribute__((vector_size(32)));
    return plain_double_column<V, M>(x, ys, rows);
}

std::int64_t plain_double_column_baseline(double x, const double* ys, int rows) {
    using V = double __attribute__((vector_size(16)));
    using M = std::int64_t __attribute__((vector_size(16)));
    return plain_double_column<V, M>(x, ys, rows);
}

using PlainColumn = std::int64_t (*)(double x, const double* ys, int rows);

// The widest the processor runs, and its name.
std::pair<PlainColumn, const char*> widest_plain_double_column() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) {
        return {plain_double_column_avx512, "8 doubles"};
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return {plain_double_column_avx2, "4 doubles"};
    }
#endif
    return {plain_double_column_baseline, "2 doubles"};
}

void plain_double_loop(benchmark::State& state, const NamedView* view) {
    double unused = 0;
    const std::vector<std::vector<double>> columns = picture_columns(view->bounds, unused);
    const auto [column_loop, name] = widest_plain_double_column();
    std::int64_t iterations = 0;
    for (auto _ : state) {
        iterations = 0;
        for (const std::vector<double>& column : columns) {
            iterations += column_loop(column[0], column.data() + 1, 200);
        }
        benchmark::DoNotOptimize(iterations);
    }
    state.counters["time_per_iteration"] = benchmark::Counter(
        static_cast<double>(iterations),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    report_per_core(state, static_cast<double>(iterations), 1);
    state.counters["iterations_per_picture"] = static_cast<double>(iterations);
    state.SetLabel(name);
}

void register_benchmarks() {
    for (const NamedView& view : views) {
        const std::string name = view.name;
        // 0: a thread per processor.
        // The wall clock: the scan's thread is one of those computing.
        const auto thread_counts = [](benchmark::internal::Benchmark* b) {
            b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond);
            b->UseRealTime();
        };
        benchmark::RegisterBenchmark(("render_view_offscreen/" + name + "_software").c_str(),
                                     render_view_offscreen, &view, true)
            ->Apply(thread_counts);
#if MANDELVIEW_X87
        benchmark::RegisterBenchmark(("render_view_offscreen/" + name + "_hardware").c_str(),
                                     render_view_offscreen, &view, false)
            ->Apply(thread_counts);
        benchmark::RegisterBenchmark(("one_point_loop/" + name + "_hardware").c_str(),
                                     one_point_loop, &view)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    for (const LaneVariant& variant : lane_variants()) {
        if (!variant.available()) {
            continue;
        }
        for (const NamedView& view : views) {
            benchmark::RegisterBenchmark(
                ("lane_variant_picture/" + std::string(variant.name) + "/" + view.name).c_str(),
                lane_variant_picture, &variant, &view)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const NamedView& view : views) {
        benchmark::RegisterBenchmark(("plain_double_loop/" + std::string(view.name)).c_str(),
                                     plain_double_loop, &view)
            ->Unit(benchmark::kMillisecond);
        if (std::string(view.name) == "example" || std::string(view.name) == "all_inside") {
            benchmark::RegisterBenchmark(("by_operations/" + std::string(view.name)).c_str(),
                                         by_operations, &view)
                ->Unit(benchmark::kMillisecond);
#if MANDELVIEW_X87
            benchmark::RegisterBenchmark(("plain_loop/" + std::string(view.name)).c_str(),
                                         plain_loop, &view)
                ->Unit(benchmark::kMillisecond);
#endif
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
