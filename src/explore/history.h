// The views of a session, as a browser's history holds pages: a new view
// drops those after the current one, Back and Forward move along them.
#pragma once

#include "explore/view.h"

#include <cstddef>
#include <optional>
#include <vector>

class ViewHistory {
  public:
    // The first view, the one the user typed; a second call does nothing.
    void begin(const View& view);
    // A new view after the current one, which becomes the current.
    void go_to(const View& view);
    // The view before (after) the current one, which becomes the current;
    // nullopt, the current unchanged, at the first (the last).
    std::optional<View> back();
    std::optional<View> forward();

    bool empty() const { return views_.empty(); }
    const View& current() const { return views_[current_]; }
    std::size_t size() const { return views_.size(); }

  private:
    std::vector<View> views_;
    std::size_t current_ = 0;
};
