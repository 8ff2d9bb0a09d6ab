/*
 * Keeps the visited views in one vector and an index to the current one.
 */
#include "explore/history.h"

void ViewHistory::begin(const View& view) {
    if (views_.empty()) {
        views_.push_back(view);
        current_ = 0;
    }
}

void ViewHistory::go_to(const View& view) {
    if (views_.empty()) {
        begin(view);
        return;
    }
    views_.resize(current_ + 1);
    views_.push_back(view);
    ++current_;
}

std::optional<View> ViewHistory::back() {
    if (views_.empty() || current_ == 0) {
        return std::nullopt;
    }
    return views_[--current_];
}

std::optional<View> ViewHistory::forward() {
    // Written as a sum so that an empty history gives nullopt; size() - 1 would wrap around there.
    if (current_ + 1 >= views_.size()) {
        return std::nullopt;
    }
    return views_[++current_];
}
