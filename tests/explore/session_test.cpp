/*
 * Feeds step_after_run hand-made lines, each a typed view followed by a gesture, and checks the
 * next view and message it returns. A test's calls share one ViewHistory, so their order matters:
 * back and forward walk the views that earlier steps recorded.
 */
#include "explore/session.h"

#include <gtest/gtest.h>

namespace {

const View example{-2, 1.5, -1.25, 1.25};

std::string line(const View& view, const std::string& gesture) {
    return "view " + typed_view(view) + " " + gesture + "\n";
}

TEST(ExploreSession, GesturesGoToNewViewsAndBackAndForwardWalkThem) {
    ViewHistory history;
    const SessionStep zoomed = step_after_run(history, line(example, "rectangle 128 80 193 120"));
    ASSERT_TRUE(zoomed.next);
    EXPECT_EQ(*zoomed.next, bounds_of_rectangle(example, {128, 80, 193, 120}));
    EXPECT_TRUE(zoomed.message.empty());
    const SessionStep deeper = step_after_run(history, line(*zoomed.next, "zoom 10 10 in"));
    ASSERT_TRUE(deeper.next);
    const SessionStep back = step_after_run(history, line(*deeper.next, "back"));
    EXPECT_EQ(back.next, zoomed.next);
    const SessionStep first = step_after_run(history, line(*back.next, "back"));
    EXPECT_EQ(first.next, example);
    // At the oldest view, back returns that same view with a message; an empty next would end the
    // session instead.
    const SessionStep none = step_after_run(history, line(example, "back"));
    EXPECT_EQ(none.next, example);
    EXPECT_EQ(none.message, no_view_before_message);
    EXPECT_EQ(step_after_run(history, line(example, "forward")).next, zoomed.next);
    EXPECT_EQ(step_after_run(history, line(*zoomed.next, "forward")).next, deeper.next);
    const SessionStep last = step_after_run(history, line(*deeper.next, "forward"));
    EXPECT_EQ(last.next, deeper.next);
    EXPECT_EQ(last.message, no_view_after_message);
}

TEST(ExploreSession, AtThePrecisionLimitTheSameViewIsDrawnAgainAndSaidSo) {
    // Doubles just above 0.25 lie about 5.55e-17 apart, so the 320 columns here step by about four
    // of them. The rectangle below keeps 32 columns, a tenth, whose step of 2.24e-17 would give
    // neighbouring columns the same x.
    const View deep{0.25, 0.25 + 320 * 4 * 5.6e-17, 0, 200 * 4 * 5.6e-17};
    ASSERT_TRUE(view_resolves(deep));
    ViewHistory history;
    const SessionStep step = step_after_run(history, line(deep, "rectangle 0 0 31 19"));
    EXPECT_EQ(step.next, deep);
    EXPECT_EQ(step.message, precision_limit_message);
    // Just the view drawn is recorded, not the refused one.
    EXPECT_EQ(history.size(), 1u);
    // Out again is always allowed.
    const SessionStep out = step_after_run(history, line(deep, "zoom 160 100 out"));
    ASSERT_TRUE(out.next);
    EXPECT_TRUE(out.message.empty());
    EXPECT_GT(out.next->max_x - out.next->min_x, deep.max_x - deep.min_x);
}

TEST(ExploreSession, ARunWithoutAGestureEndsTheSession) {
    ViewHistory history;
    EXPECT_FALSE(step_after_run(history, "").next);
    EXPECT_FALSE(step_after_run(history, "garbage\n").next);
}

} // namespace
