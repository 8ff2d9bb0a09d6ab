// Whole pictures drawn with the software arithmetic against the coprocessor:
// every pixel, and where the run ends in a trap, the same report, status and
// picture as it stood. Each picture is drawn in a child process that ends
// the way the program does, saving the screen as its snapshot.
#include "platform/display/display.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/screen.h"
#include "platform/process/process.h"
#include "support/arithmetic_policies.h"
#include "support/child_process.h"
#include "support/png_reader.h"
#include "viewer/raster_scan.h"

#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int exit_status = -1;
    std::string err;
    std::vector<std::uint8_t> pixels;
};

template <typename Fpu>
Outcome draw_in_child(const ViewBounds& bounds) {
    ensure_standard_streams_open();
    const std::string folder = make_temporary_folder();
    const std::string snapshot = folder + "/shot.png";
    const std::string err = folder + "/err";
    const pid_t child = fork();
    if (child == 0) {
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err_fd, STDERR_FILENO);
        start_display({.backend = &offscreen_backend(), .snapshot_path = snapshot});
        set_video_mode(MODE_256);
        render_view_with<Fpu>(bounds, 320, 200, 255);
        end_process(0); // still in the graphics mode: the snapshot is saved
    }
    int status = 0;
    waitpid(child, &status, 0);
    Outcome outcome;
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = read_file(err);
    if (const auto image = read_indexed_png(snapshot)) {
        outcome.pixels = image->indices;
    }
    unlink(snapshot.c_str());
    unlink(err.c_str());
    rmdir(folder.c_str());
    return outcome;
}

struct View {
    std::string name;
    ViewBounds bounds;
    int exit_status = 0; // 129 for an invalid operation, 132 for an overflow
    // Drawn operation by operation as well, for views of few iterations.
    bool by_operations = false;
};

void PrintTo(const View& view, std::ostream* out) {
    *out << view.name << " (" << view.bounds.min_x << " " << view.bounds.max_x << " "
         << view.bounds.min_y << " " << view.bounds.max_y << ")";
}

constexpr double infinity = HUGE_VAL;
constexpr double largest = 1.7976931348623157e308;

std::vector<View> fixed_views() {
    return {
        {"example", {-2, 1.5, -1.25, 1.25}, 0, true},
        {"all_inside", {-0.1, 0.1, -0.1, 0.1}},
        {"whole_plane", {-2, 2, -2, 2}},
        {"unit_square", {-1, 1, -1, 1}},
        {"seahorse_valley", {-0.7454, -0.7452, 0.1130, 0.1132}},
        {"elephant_valley_across_axis", {0.25, 0.35, -0.05, 0.05}},
        {"cusp_across_axis", {0.249, 0.251, -0.001, 0.001}},
        {"antenna_across_axis", {-1.8, -1.7, -0.01, 0.01}},
        {"thin_strip_on_axis", {-1.5, -1.4, -1e-10, 1e-10}},
        {"axis_steps_of_1e_16", {-1.99, -1.98, -1e-14, 1e-14}},
        {"feigenbaum_point", {-1.4012, -1.4011, -0.00005, 0.00005}},
        {"neck_at_1e_14", {-0.75000000000001, -0.74999999999999, -1e-14, 1e-14}},
        {"x_step_below_spacing", {1, 1.0000000000000002, -1, 1}, 0, true},
        {"y_step_below_spacing", {-0.75, -0.74, 0.1, 0.10000000000000002}},
        {"both_steps_below_spacing", {-0.5, -0.49999999999999994, 0.5, 0.5000000000000001}},
        {"seahorse_width_1e_14",
         {-0.743643887037151, -0.743643887037137, 0.131825904205311, 0.131825904205322}},
        {"misiurewicz_width_1e_14",
         {-0.10109636384562, -0.10109636384561, 0.95628651080914, 0.95628651080915}},
        {"tiny_coordinates", {-1e-300, 1e-300, -1e-300, 1e-300}},
        {"subnormal_coordinates", {-1e-310, 1e-310, -1e-310, 1e-310}},
        {"negative_zero_bounds", {-0.0, 1, -0.0, 1}},
        {"far_from_the_set", {10, 20, 10, 20}, 0, true},
        {"overflow_at_the_first_pixel", {-1e200, 1e200, -1, 1}, 132, true},
        {"overflow_part_way", {-2, 1e157, -1, 1}, 132, true},
        {"overflow_threshold_in_x", {1.3e154, 1.4e154, -1e-300, 1e-300}, 132, true},
        {"overflow_threshold_in_y", {-1e-300, 1e-300, 1.33e154, 1.35e154}, 132, true},
        {"overflow_threshold_on_the_diagonal", {9.4e153, 9.6e153, 9.4e153, 9.6e153}, 132, true},
        {"overflow_of_the_first_x", {-largest, largest, -1, 1}, 132, true},
        {"overflow_at_the_end_of_the_range", {1.7e308, largest, -1, 1}, 132, true},
        {"overflow_of_y", {-1, 1, -1e300, -1e299}, 132, true},
        {"infinite_min_x", {-infinity, 1, -1, 1}, 129, true},
        {"infinite_max_x", {0, infinity, -1, 1}, 129, true},
        {"infinite_max_y", {-1, 1, -1, infinity}, 129, true},
        {"all_bounds_infinite", {-infinity, infinity, -infinity, infinity}, 129, true},
    };
}

// Zooms into random points near the boundary of the set, down to widths of
// about 1e-14, a third of them centred on the real axis.
std::vector<View> random_zooms() {
    std::mt19937_64 rng(1987);
    std::vector<View> views;
    for (int n = 0; n < 25; ++n) {
        const bool on_axis = n % 3 == 0;
        double cx = 0;
        double cy = 0;
        for (;;) {
            cx = std::uniform_real_distribution<double>(-2.0, 0.5)(rng);
            cy = on_axis ? 0.0 : std::uniform_real_distribution<double>(-1.2, 1.2)(rng);
            const int k = escape_count<X87Hardware>(cx, cy, 255);
            if (k >= 30 && k < 255) {
                break;
            }
        }
        const double width = std::pow(10.0, -std::uniform_real_distribution<double>(1, 14)(rng));
        const double height = width * std::uniform_real_distribution<double>(0.3, 1.5)(rng);
        views.push_back({"zoom_" + std::to_string(n),
                         {cx - width / 2, cx + width / 2, cy - height / 2, cy + height / 2}});
    }
    return views;
}

std::vector<View> views() {
    std::vector<View> all = fixed_views();
    for (View& view : random_zooms()) {
        all.push_back(std::move(view));
    }
    return all;
}

class PictureDifferential : public testing::TestWithParam<View> {};

void expect_same(const Outcome& expected, const Outcome& actual, const char* what) {
    EXPECT_EQ(actual.exit_status, expected.exit_status) << what;
    EXPECT_EQ(actual.err, expected.err) << what;
    ASSERT_EQ(actual.pixels.size(), expected.pixels.size()) << what;
    int different = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        if (actual.pixels[i] != expected.pixels[i] && ++different <= 5) {
            ADD_FAILURE() << what << ": pixel (" << i % 320 << ", " << i / 320 << ") is "
                          << int{actual.pixels[i]} << ", not " << int{expected.pixels[i]};
        }
    }
    EXPECT_EQ(different, 0) << what;
}

TEST_P(PictureDifferential, SoftwareDrawsTheCoprocessorsPicture) {
    const View& view = GetParam();
    const Outcome hardware = draw_in_child<X87Hardware>(view.bounds);
    EXPECT_EQ(hardware.exit_status, view.exit_status);
    ASSERT_EQ(hardware.pixels.size(), 64000u);
    expect_same(hardware, draw_in_child<X87SoftwareKernel>(view.bounds), "software loop");
    if (view.by_operations) {
        expect_same(hardware, draw_in_child<X87Software>(view.bounds), "by operations");
    }
}

INSTANTIATE_TEST_SUITE_P(Views, PictureDifferential, testing::ValuesIn(views()),
                         [](const testing::TestParamInfo<View>& info) { return info.param.name; });

} // namespace
