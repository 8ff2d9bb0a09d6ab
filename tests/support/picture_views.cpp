/*
 * Supplies the views as plain tables: a hand-written list that needs no arithmetic, and, where the
 * coprocessor is built in, zooms drawn from a seeded generator and filtered by escape count. Both
 * build a new vector on each call and share no state. The recorder joins them, fixed views first,
 * and draws each in a child process, so a change to bounds or order here changes the record it
 * writes.
 */
#include "support/picture_views.h"

#include "platform/arithmetic/policies.h"
#include "viewer/escape_kernel.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double infinity = HUGE_VAL;
// The largest finite double. The distance from -largest to largest is twice this, beyond what a
// double can hold.
constexpr double largest = 1.7976931348623157e308;

} // namespace

// Entries that stop after the bounds expect exit status 0 and are not drawn by operations. The
// recorder gives up at the first view whose status differs from the one listed.
std::vector<PictureView> fixed_picture_views() {
    // The threshold views straddle the point where a square leaves the double range, about
    // 1.798e308: 1.3e154 squared is 1.69e308 and still fits, 1.4e154 squared is 1.96e308 and does
    // not. On the diagonal the sum of two squares crosses it, from 1.77e308 to 1.84e308.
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
        // The benchmarks' deep view on the boundary: counts from 97 to 172.
        {"misiurewicz_boundary_width_1e_12",
         {-0.10109636384642, -0.10109636384482, 0.95628651080856857, 0.95628651080971143}},
        {"tiny_coordinates", {-1e-300, 1e-300, -1e-300, 1e-300}},
        {"subnormal_coordinates", {-1e-310, 1e-310, -1e-310, 1e-310}},
        {"subnormal_heights_on_the_axis", {-2, 0.5, -1e-320, 1e-320}},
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

#if MANDELVIEW_X87
// The fixed seed repeats the same draws on every call. Adding, removing or reordering a draw
// shifts all later views.
std::vector<PictureView> random_zoom_views() {
    std::mt19937_64 rng(1987);
    std::vector<PictureView> views;
    for (int n = 0; n < 25; ++n) {
        // True for n = 0, 3, ... 24, nine of the 25 views.
        const bool on_axis = n % 3 == 0;
        double cx = 0;
        double cy = 0;
        for (;;) {
            cx = std::uniform_real_distribution<double>(-2.0, 0.5)(rng);
            // An on-axis attempt takes one number from the generator, any other takes two.
            cy = on_axis ? 0.0 : std::uniform_real_distribution<double>(-1.2, 1.2)(rng);
            const int k = escape_count<X87Hardware>(cx, cy, 255);
            // Rejects points that escape within 30 steps and those that reach the limit of 255;
            // the loop has no other way out.
            if (k >= 30 && k < 255) {
                break;
            }
        }
        // The exponent is uniform, so each scale from 0.1 to 1e-14 is equally likely.
        const double width = std::pow(10.0, -std::uniform_real_distribution<double>(1, 14)(rng));
        const double height = width * std::uniform_real_distribution<double>(0.3, 1.5)(rng);
        views.push_back({"zoom_" + std::to_string(n),
                         {cx - width / 2, cx + width / 2, cy - height / 2, cy + height / 2}});
    }
    return views;
}
#endif
