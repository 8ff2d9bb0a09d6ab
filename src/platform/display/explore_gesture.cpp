/*
 * Turns a drag between two pixels into a rectangle of the picture's shape, and a gesture into one
 * line of text. The two meet in ExploreGesture, whose inclusive corners go into the line
 * unchanged. Neither function keeps state between calls.
 */
#include "platform/display/explore_gesture.h"

#include "platform/display/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int shape_across = 16;
constexpr int shape_down = 10;

// The nearest whole number, halves away from zero as the page's Math.round
// does for the positive counts here.
int rounded_ratio(int numerator, int denominator) {
    return (2 * numerator + denominator) / (2 * denominator);
}

std::string with_17_digits(double value) {
    char text[40];
    // 17 significant digits let a reader get exactly the same double back; the longest such text
    // fits well within the buffer.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

} // namespace

ExploreGesture rectangle_of_drag(PicturePixel from, PicturePixel to) {
    const bool towards_right = to.column >= from.column;
    const bool towards_bottom = to.row >= from.row;
    // Both end pixels count, so a drag that stays on one pixel is 1 by 1.
    const int dragged_columns = std::abs(to.column - from.column) + 1;
    const int dragged_rows = std::abs(to.row - from.row) + 1;
    const int room_columns = towards_right ? screen_width - from.column : from.column + 1;
    const int room_rows = towards_bottom ? screen_height - from.row : from.row + 1;
    int columns = std::max(dragged_columns, rounded_ratio(dragged_rows * shape_across, shape_down));
    // The division rounds down so that the height still fits: from (0, 190) to (99, 199) the 100
    // columns asked for shrink to 10 * 16 / 10 = 16, which gives 10 rows.
    columns = std::min({columns, room_columns, room_rows * shape_across / shape_down});
    columns = std::max(columns, 1);
    const int rows =
        std::min(std::max(rounded_ratio(columns * shape_down, shape_across), 1), room_rows);
    // The first pixel stays a corner whichever way the drag goes: 16 columns leftwards from column
    // 50 cover 35 to 50.
    const int left = towards_right ? from.column : from.column - columns + 1;
    const int top = towards_bottom ? from.row : from.row - rows + 1;
    return {GestureKind::rectangle, left, top, left + columns - 1, top + rows - 1};
}

std::string gesture_line(std::span<const double> bounds, const ExploreGesture& gesture) {
    std::string line = "view";
    for (const double value : bounds) {
        line += ' ' + with_17_digits(value);
    }
    switch (gesture.kind) {
    case GestureKind::rectangle:
        line += " rectangle " + std::to_string(gesture.left) + ' ' + std::to_string(gesture.top) +
                ' ' + std::to_string(gesture.right) + ' ' + std::to_string(gesture.bottom);
        break;
    case GestureKind::zoom_in:
    case GestureKind::zoom_out:
        line += " zoom " + std::to_string(gesture.left) + ' ' + std::to_string(gesture.top) +
                (gesture.kind == GestureKind::zoom_in ? " in" : " out");
        break;
    case GestureKind::back:
        line += " back";
        break;
    case GestureKind::forward:
        line += " forward";
        break;
    }
    return line + '\n';
}
