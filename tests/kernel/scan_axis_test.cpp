/*
 * Renders whole views with an arithmetic that records its checked stores, then compares the
 * recorded coordinates, bit for bit, with what ScanAxis::sample computes for the same column or
 * row. The record is one shared vector, emptied before each render and read by position, so the
 * comparison depends on the order in which the scan stores. Further tests pin single samples to
 * literal values and hold scan_sample to the arithmetic chosen at run time.
 */
#include "kernel/scan_axis.h"
#include "support/arithmetic_policies.h"
#include "support/offscreen_render.h"
#include "viewer/raster_scan.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Every checked store of a scan, in order: dx, dy, the first x, then for each
// column its x, its first y and its 200 y values.
std::vector<double> scan_stores;

// Hides the store of the policy it derives from and inherits the rest, so code templated on Fpu
// records without being changed. The value is kept after the base has made it a double.
template <typename Fpu>
struct Recording : Fpu {
    static double store(typename Fpu::Extended value) {
        const double stored = Fpu::store(value);
        scan_stores.push_back(stored);
        return stored;
    }
};

} // namespace

// The points themselves do not matter here: each escapes at once, so that the
// deep views take no time.
#if MANDELVIEW_X87
template <>
std::int16_t escape_count<Recording<X87Hardware>>(double, double, std::int16_t) {
    return 1;
}
#endif
// Stores nothing, so the record holds coordinates alone. A specialization has to be declared
// before the render that would instantiate the general template.
template <>
std::int16_t escape_count<Recording<X87Software>>(double, double, std::int16_t) {
    return 1;
}
template <>
std::int16_t escape_count<Recording<X87SoftwareKernel>>(double, double, std::int16_t) {
    return 1;
}

namespace {

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const ViewBounds views[] = {
    {-2.0, 1.5, -1.25, 1.25},
    {0.0, 3.2, -1.0, 1.0},
    // Deep in the antenna, where each sum rounds.
    {-1.4011551890921, -1.4011551890919, -6.25e-14, 6.25e-14},
    {-1e-310, 1e-310, -1e-310, 1e-310},
    {1.0, 1.0000000000000002, -1.0, 1.0},
    {-0.743643887037151, -0.743643887037137, 0.131825904205311, 0.131825904205322},
};

template <typename Fpu>
class ScanAxisOf : public testing::Test {};
TYPED_TEST_SUITE(ScanAxisOf, PictureArithmetics, ArithmeticName);

TYPED_TEST(ScanAxisOf, SamplesAreTheCoordinatesRenderViewDraws) {
    using Checked = ScanAxis<TypeParam>;
    using Unchecked = ScanAxis<TypeParam, AxisStore::unchecked>;
    // A column's x and first y, then its 200 rows. Column 1 thus starts at 3 + 202 = 205, and its
    // row values at 207.
    constexpr std::size_t per_column = 2 + 200;
    for (const ViewBounds& view : views) {
        scan_stores.clear();
        render_offscreen<Recording<TypeParam>>(view);
        // Guards the indexing below: a scan with fewer stores would be read past the end.
        ASSERT_EQ(scan_stores.size(), 3 + 320 * per_column);
        for (int column = 0; column < 320; ++column) {
            const double x = scan_stores[3 + column * per_column];
            EXPECT_TRUE(same_bits(x, Unchecked::sample(view.min_x, view.max_x, 320.0, column)))
                << "column " << column << " of " << view.min_x;
            EXPECT_TRUE(same_bits(x, Checked::sample(view.min_x, view.max_x, 320.0, column)));
            for (int from_bottom = 0; from_bottom < 200; ++from_bottom) {
                const double y = scan_stores[3 + column * per_column + 2 + from_bottom];
                ASSERT_TRUE(
                    same_bits(y, Unchecked::sample(view.min_y, view.max_y, 200.0, from_bottom)))
                    << "row " << 199 - from_bottom << " of " << view.min_y;
            }
        }
    }
}

TEST(ScanAxis, TheExamplesCoordinatesAndTheEdgeAfterTheLastColumn) {
    using Axis = ScanAxis<X87Software, AxisStore::unchecked>;
    // Not exactly -2: the scan starts one step below the minimum and adds the step back, and both
    // sums round. At column 319 the exact value would be 1.4890625; the excess is accumulated
    // rounding.
    EXPECT_EQ(Axis::sample(-2.0, 1.5, 320.0, 0), -1.9999999999999998);
    EXPECT_EQ(Axis::sample(-2.0, 1.5, 320.0, 319), 1.4890625000000095);
    EXPECT_EQ(Axis::sample(-1.25, 1.25, 200.0, 0), -1.25);
    EXPECT_EQ(Axis::sample(-1.25, 1.25, 200.0, 199), 1.2374999999999954);
    EXPECT_EQ(Axis::sample(0.0, 3.2, 320.0, 10), 0.09999999999999999);
    EXPECT_EQ(Axis::sample(0.0, 3.2, 320.0, 6), 0.060000000000000005);
    // The edge after the last column, one step on: about max x.
    const double edge = Axis::sample(-2.0, 1.5, 320.0, 320);
    EXPECT_GT(edge, Axis::sample(-2.0, 1.5, 320.0, 319));
    // Some 320 roundings of about 1.1e-16 each add up to less than 4e-14, inside the tolerance.
    EXPECT_NEAR(edge, 1.5, 1e-13);
}

TEST(ScanSample, IsTheChosenArithmeticsAndLeavesTheRangeWithoutEndingTheProcess) {
    for (const bool no87 : {true, false}) {
        choose_arithmetic(no87);
        for (const ViewBounds& view : views) {
            for (int column : {0, 1, 159, 319, 320}) {
                // Asks which path was taken instead of relying on no87, since a request for the
                // coprocessor need not be granted.
                const double expected =
                    chosen_arithmetic() == ArithmeticPath::software
                        ? ScanAxis<X87SoftwareKernel>::sample(view.min_x, view.max_x, 320.0, column)
                        : ScanAxis<DefaultArithmetic>::sample(view.min_x, view.max_x, 320.0,
                                                              column);
                EXPECT_TRUE(
                    same_bits(scan_sample(view.min_x, view.max_x, 320.0, column), expected));
            }
        }
        // min - step beyond the double range: an infinity, not the trap report.
        const double most = std::numeric_limits<double>::max();
        // The step, about 1.1e306, fits a double, but the start below -max does not. Adding steps
        // to minus infinity leaves it there, so column 320 is infinite too.
        EXPECT_TRUE(std::isinf(scan_sample(-most, most, 320.0, 0)));
        EXPECT_TRUE(std::isinf(scan_sample(-most, most, 320.0, 320)));
    }
    // The choice outlives this test, so it is set back for those that follow.
    choose_arithmetic(false);
}

} // namespace
