#include "platform/display/display.h"
#include "platform/display/screen.h"
#include "support/offscreen_render.h"
#include "viewer/raster_scan.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr std::int16_t width = 320;
constexpr std::int16_t height = 200;
constexpr std::int16_t limit = 255;
constexpr ViewBounds example_view{-2.0, 1.5, -1.25, 1.25};

// Every operation in plain double precision: the mistake the extended format
// must be told apart from.
struct PlainDouble {
    using Extended = double;
    static double round(double value) { return value; }
    static double store(double value) { return value; }
    static void check_stored(double) {}
};

// An arithmetic that notes every checked store of the scan: dx, dy, the
// first x, then for each column its x, its first y and its 200 y values.
std::vector<double> scan_stores;

template <typename Fpu>
struct Recording : Fpu {
    static double store(typename Fpu::Extended value) {
        const double stored = Fpu::store(value);
        scan_stores.push_back(stored);
        return stored;
    }
};

constexpr std::size_t stores_per_column = 2 + height;

double column_x(int column) {
    return scan_stores[3 + column * stores_per_column];
}

double row_y(int column, int row) {
    return scan_stores[3 + column * stores_per_column + 2 + (height - 1 - row)];
}

template <typename Fpu>
std::vector<double> record_stores(const ViewBounds& bounds) {
    scan_stores.clear();
    render_offscreen<Recording<Fpu>>(bounds);
    return scan_stores;
}

// Every arithmetic the viewer can run with draws the same pictures.
template <typename Fpu>
class RenderView : public testing::Test {};
TYPED_TEST_SUITE(RenderView, PictureArithmetics, ArithmeticName);

TYPED_TEST(RenderView, ExampleViewHasItsFigures) {
    const Screen screen = render_offscreen<TypeParam>(example_view);
    const auto zeros = std::count(screen.pixels.begin(), screen.pixels.end(), 0);
    EXPECT_EQ(zeros, 11131);
    EXPECT_EQ(static_cast<long>(screen.pixels.size()) - zeros, 52869);
    EXPECT_EQ(*std::max_element(screen.pixels.begin(), screen.pixels.end()), 252);
    EXPECT_EQ(std::count_if(screen.pixels.begin(), screen.pixels.end(),
                            [](std::uint8_t index) { return index >= 248; }),
              2);

    struct Pixel {
        int column;
        int row;
        int index;
    };
    const Pixel pixels[] = {
        {0, 99, 26}, // x is one double above -2; at -2 exactly it would be 1
        {0, 199, 1}, {319, 0, 2},  {160, 0, 3},   {160, 100, 0},
        {6, 99, 60}, {16, 99, 72}, {47, 99, 191}, {51, 99, 170},
    };
    for (const Pixel& pixel : pixels) {
        EXPECT_EQ(screen.at(pixel.column, pixel.row), pixel.index)
            << "pixel (" << pixel.column << ", " << pixel.row << ")";
    }
}

TYPED_TEST(RenderView, ExampleViewIsSymmetricAboutRow99) {
    const Screen screen = render_offscreen<TypeParam>(example_view);
    for (int row = 0; row <= 198; ++row) {
        for (int column = 0; column < width; ++column) {
            ASSERT_EQ(screen.at(column, row), screen.at(column, 198 - row))
                << "column " << column << ", rows " << row << " and " << 198 - row;
        }
    }
}

TEST(RenderViewPlainDouble, PlainDoubleArithmeticGivesOtherCounts) {
    // The figures above tell the extended format from plain doubles.
    const Screen screen = render_offscreen<PlainDouble>(example_view);
    EXPECT_EQ(screen.at(6, 99), 59);
    EXPECT_EQ(screen.at(16, 99), 71);
    EXPECT_EQ(screen.at(47, 99), 192);
    EXPECT_EQ(screen.at(51, 99), 171);
}

TYPED_TEST(RenderView, DirectCoordinatesWouldChange47CountsOnRow99) {
    // The figures also tell accumulated coordinates from min + i * step.
    const Screen accumulated = render_offscreen<TypeParam>(example_view);
    const double dx = (1.5 - -2.0) / 320.0;
    const double dy = (1.25 - -1.25) / 200.0;
    int changed = 0;
    int changed_off_row_99 = 0;
    for (int column = 0; column < width; ++column) {
        for (int row = 0; row < height; ++row) {
            using X = typename TypeParam::Extended;
            const double x = TypeParam::round(X(-2.0) + X(column) * X(dx));
            const double y = TypeParam::round(X(-1.25) + X(height - 1 - row) * X(dy));
            std::int16_t k = escape_count<TypeParam>(x, y, limit);
            const int direct = k < limit ? k : 0;
            if (direct != accumulated.at(column, row)) {
                ++changed;
                changed_off_row_99 += row != 99;
            }
        }
    }
    EXPECT_EQ(changed, 47);
    EXPECT_EQ(changed_off_row_99, 0);
}

TYPED_TEST(RenderView, ExampleCoordinatesAreAccumulated) {
    record_stores<TypeParam>(example_view);
    ASSERT_EQ(scan_stores.size(), 3 + width * stores_per_column);
    EXPECT_EQ(scan_stores[0], 0.0109375);
    EXPECT_EQ(scan_stores[1], 0.0125);
    EXPECT_EQ(scan_stores[2], -2.0109375);
    EXPECT_EQ(column_x(0), std::nextafter(-2.0, 0.0));
    EXPECT_EQ(column_x(0), -1.9999999999999998);
    EXPECT_EQ(column_x(319), 1.4890625000000095);
    EXPECT_EQ(row_y(0, 199), -1.25);
    EXPECT_EQ(row_y(0, 0), 1.2374999999999954);
    EXPECT_NEAR(row_y(0, 99), -2.35e-15, 0.01e-15);
    for (int column = 1; column < width; ++column) {
        ASSERT_EQ(row_y(column, 99), row_y(0, 99)) << "each column starts y afresh";
    }
}

TYPED_TEST(RenderView, StepsAreAddedNotMultiplied) {
    record_stores<TypeParam>({0.0, 3.2, -1.0, 1.0});
    EXPECT_EQ(scan_stores[0], 0.01);
    EXPECT_EQ(column_x(10), 0.09999999999999999);
    EXPECT_EQ(column_x(6), 0.060000000000000005);
}

TYPED_TEST(RenderView, AStepBelowTheDoubleSpacingLeavesXInPlace) {
    record_stores<TypeParam>({1.0, std::nextafter(1.0, 2.0), -1.0, 1.0});
    EXPECT_GT(scan_stores[0], 6.8e-19);
    EXPECT_LT(scan_stores[0], 7.0e-19);
    for (int column = 0; column < width; ++column) {
        ASSERT_EQ(column_x(column), 1.0) << "column " << column;
    }
}

TYPED_TEST(RenderView, PixelsThatReachTheLimitAreNeverWritten) {
    // All of -0.1..0.1 lies inside the set.
    const Screen screen = render_offscreen<TypeParam>({-0.1, 0.1, -0.1, 0.1});
    EXPECT_TRUE(std::all_of(screen.pixels.begin(), screen.pixels.end(),
                            [](std::uint8_t index) { return index == 0; }));
}

// A trap ends the process, which a death test watches from outside; the
// WebAssembly build has no child processes, and its browser tests see the
// traps end the run instead.
#if GTEST_HAS_DEATH_TEST

template <typename Fpu>
class RenderViewDeathTest : public testing::Test {};
TYPED_TEST_SUITE(RenderViewDeathTest, PictureArithmetics, ArithmeticName);

TYPED_TEST(RenderViewDeathTest, InfiniteBoundIsAnInvalidOperation) {
    const double infinity = HUGE_VAL;
    EXPECT_EXIT(render_offscreen<TypeParam>({-infinity, 1.0, -1.0, 1.0}),
                testing::ExitedWithCode(129), "M6101");
    EXPECT_EXIT(render_offscreen<TypeParam>({0.0, infinity, -1.0, 1.0}),
                testing::ExitedWithCode(129), "invalid");
    EXPECT_EXIT(render_offscreen<TypeParam>({0.0, 1.0, -infinity, 1.0}),
                testing::ExitedWithCode(129), "invalid");
}

TYPED_TEST(RenderViewDeathTest, CoordinatesBeyondTheDoubleRangeOverflow) {
    // min_x - dx falls beyond the largest double.
    EXPECT_EXIT(
        render_offscreen<TypeParam>({-1.7976931348623157e308, 1.7976931348623157e308, -1.0, 1.0}),
        testing::ExitedWithCode(132), "overflow");
    // |c| above about 1.34e154 overflows in the kernel at the first pixel.
    EXPECT_EXIT(render_offscreen<TypeParam>({-1e200, 1e200, -1.0, 1.0}),
                testing::ExitedWithCode(132), "overflow");
}

#endif

} // namespace
