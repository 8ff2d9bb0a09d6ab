// The built program with 1, 2 and a thread per processor, on both arithmetic
// paths: the views that end in a trap end at the same pixel, with the same
// picture as it stood (the snapshot), the same report and the same status,
// whatever the number of threads computing ahead of the scan; and so do
// views that end normally.
#include "support/child_process.h"
#include "support/picture_child.h"
#include "support/picture_views.h"
#include "support/png_reader.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A bound as the program reads it: the same double, or an infinity as a
// number beyond the range.
std::string typed(double bound) {
    if (std::isinf(bound)) {
        return bound < 0 ? "-1e400" : "1e400";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", bound);
    return text;
}

struct Outcome {
    int exit_status;
    std::string err;
    std::vector<std::uint8_t> pixels;
};

Outcome run_with_threads(const ViewBounds& bounds, bool software, const std::string& threads) {
    const std::string snapshot = make_temporary_folder() + "/shot.png";
    ChildRun run;
    run.input = typed(bounds.min_x) + " " + typed(bounds.max_x) + " " + typed(bounds.min_y) + " " +
                typed(bounds.max_y) + "\n";
    run.environment = {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + snapshot};
    if (!threads.empty()) {
        run.environment.push_back("MANDELVIEW_THREADS=" + threads);
    }
    if (software) {
        run.environment.push_back("NO87=");
    }
    const ChildResult result = run_child(MANDELVIEW_BINARY, run);
    Outcome outcome{result.exit_status, result.err, {}};
    if (const auto image = read_indexed_png(snapshot)) {
        outcome.pixels = image->indices;
    }
    return outcome;
}

class HelperThreads : public testing::TestWithParam<PictureView> {};

TEST_P(HelperThreads, EveryThreadCountEndsTheViewAlike) {
    const PictureView& view = GetParam();
    for (const bool software : {false, true}) {
#if !MANDELVIEW_X87
        if (!software) {
            continue;
        }
#endif
        SCOPED_TRACE(software ? "NO87" : "the coprocessor");
        const Outcome one = run_with_threads(view.bounds, software, "1");
        EXPECT_EQ(one.exit_status, view.exit_status);
        ASSERT_EQ(one.pixels.size(), 64000u);
        // "": a thread per processor.
        for (const char* threads : {"2", ""}) {
            SCOPED_TRACE(std::string("threads ") + (threads[0] ? threads : "per processor"));
            const Outcome more = run_with_threads(view.bounds, software, threads);
            EXPECT_EQ(more.exit_status, one.exit_status);
            EXPECT_EQ(more.err, one.err);
            ASSERT_EQ(more.pixels.size(), one.pixels.size());
            EXPECT_EQ(picture_digest(more.pixels), picture_digest(one.pixels));
            for (std::size_t i = 0, reported = 0; i < one.pixels.size() && reported < 5; ++i) {
                if (more.pixels[i] != one.pixels[i]) {
                    ++reported;
                    ADD_FAILURE() << "pixel (" << i % 320 << ", " << i / 320 << ") is "
                                  << int{more.pixels[i]} << ", not " << int{one.pixels[i]};
                }
            }
        }
    }
}

// The views that end in a trap, and two that end normally.
std::vector<PictureView> trap_views() {
    std::vector<PictureView> views;
    for (const PictureView& view : fixed_picture_views()) {
        if (view.exit_status != 0 || view.name == "example" || view.name == "all_inside") {
            views.push_back(view);
        }
    }
    return views;
}

INSTANTIATE_TEST_SUITE_P(Views, HelperThreads, testing::ValuesIn(trap_views()),
                         [](const testing::TestParamInfo<PictureView>& info) {
                             return info.param.name;
                         });

} // namespace
