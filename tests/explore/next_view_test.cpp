/*
 * Checks the arithmetic that turns a gesture on a 320 by 200 picture into the next view. A report
 * line is parsed into a gesture, a zoom becomes a pixel rectangle, and the rectangle's outer edges
 * become coordinates, which are compared exactly with the scan's own samples. Tolerances appear
 * just where a value is extrapolated or goes through two zooms.
 */
#include "explore/next_view.h"
#include "kernel/scan_axis.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

const View example{-2, 1.5, -1.25, 1.25};

TEST(ExploreNextView, TheCoordinatesAreTheScansOwnAndGoOnPastThePicture) {
    // The third argument picks the axis: 0 for the 320 columns, 1 for the 200 rows. Index 320 is
    // one past the last column, and is needed as that column's right edge.
    for (int index = -1; index <= 320; ++index) {
        EXPECT_EQ(scan_coordinate(-2, 1.5, 0, index), scan_sample(-2, 1.5, 320, index)) << index;
    }
    for (int index = -1; index <= 200; ++index) {
        EXPECT_EQ(scan_coordinate(-1.25, 1.25, 1, index), scan_sample(-1.25, 1.25, 200, index));
    }
    // Before the first column each one step below the one after it.
    const double step = (1.5 - -2) / 320;
    // The step is 3.5 / 320 = 0.0109375, so 160 steps below -2 is -3.75. Zooming out about the
    // centre reaches this far left.
    EXPECT_NEAR(scan_coordinate(-2, 1.5, 0, -160), -2 - 160 * step, 1e-12);
    EXPECT_LT(scan_coordinate(-2, 1.5, 0, -161), scan_coordinate(-2, 1.5, 0, -160));
}

TEST(ExploreNextView, ARectangleCoversItsPixelsFromTheirEdges) {
    const View whole = bounds_of_rectangle(example, {0, 0, 319, 199});
    EXPECT_EQ(whole, (View{scan_sample(-2, 1.5, 320, 0), scan_sample(-2, 1.5, 320, 320),
                           scan_sample(-1.25, 1.25, 200, 0), scan_sample(-1.25, 1.25, 200, 200)}));
    // Rows count from the top, the scan's from the bottom.
    const View corner = bounds_of_rectangle(example, {10, 20, 41, 39});
    // Right and bottom are inclusive, so columns 10 to 41 span edges 10 to 42. Rows 20 to 39 span
    // edges 20 to 40 from the top, which are 200 - 40 = 160 and 200 - 20 = 180 from the bottom.
    EXPECT_EQ(corner,
              (View{scan_sample(-2, 1.5, 320, 10), scan_sample(-2, 1.5, 320, 42),
                    scan_sample(-1.25, 1.25, 200, 160), scan_sample(-1.25, 1.25, 200, 180)}));
}

TEST(ExploreNextView, AZoomIsHalfOrTwiceThePictureAboutTheEvenEdgesNearThePixel) {
    EXPECT_EQ(zoom_rectangle(160, 100, true), (PixelRectangle{80, 50, 239, 149}));
    EXPECT_EQ(zoom_rectangle(160, 100, false), (PixelRectangle{-160, -100, 479, 299}));
    EXPECT_EQ(zoom_rectangle(0, 0, true), (PixelRectangle{0, 0, 159, 99}));
    EXPECT_EQ(zoom_rectangle(319, 199, true), (PixelRectangle{160, 100, 319, 199}));
    // Pixel 41 lies between edges 41 and 42, and the even one, 42, stays fixed: half of it gives
    // left 21, and 160 columns end at 180. An odd edge would halve to a fraction of a pixel.
    EXPECT_EQ(zoom_rectangle(41, 31, true), (PixelRectangle{21, 16, 180, 115}));
}

TEST(ExploreNextView, InAndOutAgainAboutOnePixelComeBackToTheView) {
    for (const auto& [column, row] : {std::pair{160, 100}, {41, 31}, {300, 7}, {0, 199}}) {
        GestureReport in{example, ReportedGesture::zoom_in, column, row};
        const View closer = view_of_gesture(in);
        // The pixel's edges stay where they were: it is at the same place,
        // as near as the scan's sums of steps put it.
        const GestureReport out{closer, ReportedGesture::zoom_out, column, row};
        const View back = view_of_gesture(out);
        EXPECT_NEAR(back.min_x, example.min_x, 1e-13) << column << "," << row;
        EXPECT_NEAR(back.max_x, example.max_x, 1e-13);
        EXPECT_NEAR(back.min_y, example.min_y, 1e-13);
        EXPECT_NEAR(back.max_y, example.max_y, 1e-13);
    }
}

TEST(ExploreNextView, AViewResolvesWhereTheDoublesTellItsPixelsApart) {
    struct Case {
        View view;
        bool resolves;
    };
    // Just above 1 doubles lie about 2.2e-16 apart: the fourth case has some 100 of them for 320
    // columns, the fifth about four for each step.
    const Case cases[] = {
        {example, true},
        {{1, 1, 0, 1}, false},                    // the program refuses it
        {{1.5, -2, -1.25, 1.25}, false},          // also
        {{1, 1 + 100 * 2.2e-16, 0, 1}, false},    // fewer doubles than pixels
        {{1, 1 + 320 * 4 * 2.3e-16, 0, 1}, true}, // a few units in the last place a step
        {{0, HUGE_VAL, 0, 1}, false},             // no step
        {{0, 1, -1e-300, 1e-300}, true},          // small, but the doubles are dense there
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view_resolves(c.view), c.resolves) << typed_view(c.view);
    }
}

TEST(ExploreNextView, TheProgramsLineIsReadAndAnythingElseIsNoGesture) {
    EXPECT_EQ(parse_report("view -2 1.5 -1.25 1.25 rectangle 128 80 193 120\n"),
              (GestureReport{example, ReportedGesture::rectangle, 128, 80, 193, 120}));
    EXPECT_EQ(parse_report("view -2 1.5 -1.25 1.25 zoom 3 4 out\n"),
              (GestureReport{example, ReportedGesture::zoom_out, 3, 4}));
    EXPECT_EQ(parse_report("view -2 1.5 -1.25 1.25 back\n"),
              (GestureReport{example, ReportedGesture::back}));
    // The newline may be missing, and 17 digits read back as exactly the double 0.1.
    EXPECT_EQ(parse_report("view 0.10000000000000001 1 2 3 forward"),
              (GestureReport{{0.1, 1, 2, 3}, ReportedGesture::forward}));
    // Among these, right edge 320 is one past the last column, and 10 to 9 runs backwards.
    for (const char* text : {
             "",
             "view -2 1.5 -1.25 back\n",
             "view -2 1.5 -1.25 1.25\n",
             "view -2 1.5 -1.25 1.25 sideways\n",
             "view -2 1.5 -1.25 1.25 rectangle 0 0 320 199\n",
             "view -2 1.5 -1.25 1.25 rectangle 10 0 9 199\n",
             "view -2 1.5 -1.25 1.25 zoom 3 4\n",
             "view -2 1.5 -1.25 1.25 zoom -1 4 in\n",
             "view -2 1.5 -1.25 1.25x back\n",
             "view -2 1.5 -1.25 1.25 back\nview -2 1.5 -1.25 1.25 back\n",
         }) {
        EXPECT_FALSE(parse_report(text)) << text;
    }
}

} // namespace
