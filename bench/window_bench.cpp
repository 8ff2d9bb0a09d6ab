// The window display as a user meets it, on a private X server: the time from
// the bounds typed at the prompt to the complete picture on show in the
// window, and the processor time the program takes while it waits for a key.
#include "platform/display/window/palette.h"
#include "support/offscreen_render.h"
#include "support/pty_session.h"
#include "support/xvfb_server.h"
#include "x11_probe.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int window_width = 1280; // the first size on a 1280 x 1024 screen
constexpr int window_height = 960;

XvfbServer& server() {
    static XvfbServer started = start_xvfb("1280x1024x24");
    return started;
}

// The last column the scan draws, as the window shows it when complete: once
// it is on show, every earlier pixel is too.
std::vector<PixelCheck> last_column(const Screen& expected) {
    const ArgbPalette colours = argb_palette(expected.dac);
    std::vector<PixelCheck> checks;
    const int column = screen_width - 1;
    for (int row = 0; row < screen_height; ++row) {
        checks.push_back({(2 * column + 1) * window_width / (2 * screen_width),
                          (2 * row + 1) * window_height / (2 * screen_height),
                          colours[expected.at(column, row)] & 0xFFFFFFu});
    }
    return checks;
}

// The processor time of all the program's threads so far, in nanoseconds.
long long processor_time_ns(pid_t pid) {
    long long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        long long on_cpu = 0;
        schedstat >> on_cpu;
        total += on_cpu;
    }
    closedir(folder);
    return total;
}

struct ShownExample {
    PtySession session;
    double seconds_to_picture = -1;
};

// Runs the program on a terminal, types the example's bounds once the prompt
// is there, and waits until the complete picture is in the window.
ShownExample show_example(X11Probe* probe, const std::vector<PixelCheck>& complete) {
    ShownExample run;
    run.session = start_on_pty(MANDELVIEW_BINARY, {"DISPLAY=" + server().display});
    if (!wait_for_output(run.session, "Enter:", 20s)) {
        return run;
    }
    const Clock::time_point typed = Clock::now();
    type_keys(run.session, "-2 1.5 -1.25 1.25\n");
    const Clock::time_point deadline = typed + 20s;
    while (Clock::now() < deadline) {
        if (window_shows(probe, "mandelview", window_width, complete)) {
            run.seconds_to_picture = std::chrono::duration<double>(Clock::now() - typed).count();
            break;
        }
        std::this_thread::sleep_for(500us);
    }
    return run;
}

X11Probe* connect_to_server(benchmark::State& state) {
    if (server().display.empty()) {
        state.SkipWithError(("no X server: " + server().failure).c_str());
        return nullptr;
    }
    X11Probe* probe = connect_probe(server().display);
    if (probe == nullptr) {
        state.SkipWithError("cannot connect to the X server");
    }
    return probe;
}

void BM_BoundsToCompletePicture(benchmark::State& state) {
    X11Probe* probe = connect_to_server(state);
    if (probe == nullptr) {
        return;
    }
    const std::vector<PixelCheck> complete = last_column(render_offscreen({-2, 1.5, -1.25, 1.25}));
    for (auto _ : state) {
        ShownExample run = show_example(probe, complete);
        finish(run.session);
        if (run.seconds_to_picture < 0) {
            state.SkipWithError("the picture did not appear");
            break;
        }
        state.SetIterationTime(run.seconds_to_picture);
    }
    disconnect_probe(probe);
}
BENCHMARK(BM_BoundsToCompletePicture)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_ProcessorTimeDuringTheKeyWait(benchmark::State& state) {
    X11Probe* probe = connect_to_server(state);
    if (probe == nullptr) {
        return;
    }
    const std::vector<PixelCheck> complete = last_column(render_offscreen({-2, 1.5, -1.25, 1.25}));
    constexpr auto wait = 5s;
    for (auto _ : state) {
        ShownExample run = show_example(probe, complete);
        if (run.seconds_to_picture < 0) {
            finish(run.session);
            state.SkipWithError("the picture did not appear");
            break;
        }
        std::this_thread::sleep_for(200ms); // past the last present
        const long long before = processor_time_ns(run.session.pid);
        std::this_thread::sleep_for(wait);
        const long long after = processor_time_ns(run.session.pid);
        finish(run.session);
        state.counters["core_percent"] =
            100.0 * static_cast<double>(after - before) /
            static_cast<double>(std::chrono::nanoseconds(wait).count());
        state.SetIterationTime(std::chrono::duration<double>(wait).count());
    }
    disconnect_probe(probe);
}
BENCHMARK(BM_ProcessorTimeDuringTheKeyWait)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stop_xvfb(server());
    return 0;
}
