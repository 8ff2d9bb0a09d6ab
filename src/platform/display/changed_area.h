// The pixels of the screen that changed since a backend last showed them, as
// the smallest rectangle around them, so that only that part is sent on.
#pragma once

#include "platform/display/screen.h"

#include <algorithm>

// Edges included; nothing changed while right < left.
struct ChangedArea {
    int left = screen_width;
    int top = screen_height;
    int right = -1;
    int bottom = -1;
};

constexpr bool nothing_changed(const ChangedArea& area) {
    return area.right < area.left;
}

constexpr void mark_changed(ChangedArea& area, int column, int row) {
    area.left = std::min(area.left, column);
    area.top = std::min(area.top, row);
    area.right = std::max(area.right, column);
    area.bottom = std::max(area.bottom, row);
}

constexpr void mark_all_changed(ChangedArea& area) {
    mark_changed(area, 0, 0);
    mark_changed(area, screen_width - 1, screen_height - 1);
}
