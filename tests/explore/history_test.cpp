/*
 * Walks one ViewHistory through begin, go_to, back and forward; the steps build on the state left
 * by those before, so their order matters.
 */
#include "explore/history.h"

#include <gtest/gtest.h>

namespace {

const View first{-2, 1.5, -1.25, 1.25};
const View second{-1, 0, -0.5, 0.5};
const View third{-0.75, -0.5, 0, 0.25};
const View other{0, 1, 0, 1};

TEST(ExploreHistory, BackAndForwardWalkTheViewsAndANewViewDropsThoseAhead) {
    ViewHistory history;
    EXPECT_FALSE(history.back());
    history.begin(first);
    history.begin(other); // the first view stays the first
    EXPECT_EQ(history.current(), first);
    EXPECT_FALSE(history.back());
    history.go_to(second);
    history.go_to(third);
    EXPECT_EQ(history.back(), second);
    EXPECT_EQ(history.back(), first);
    EXPECT_FALSE(history.back());
    EXPECT_EQ(history.current(), first);
    EXPECT_EQ(history.forward(), second);
    // The list is first, second, third with second current; going to other puts it in third's
    // place, so three views remain, not four.
    history.go_to(other);
    EXPECT_FALSE(history.forward()); // third is gone
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(history.back(), second);
    EXPECT_EQ(history.forward(), other);
}

} // namespace
