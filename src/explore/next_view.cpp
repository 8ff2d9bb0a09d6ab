/*
 * Turns the text report of a gesture in the picture into the bounds of the view it asks for. A
 * zoom normally becomes a pixel rectangle first, which may reach outside the picture, and the
 * rectangle's edges become bounds by the scan's own axis rule. Ranges are checked only in parsing;
 * the later steps rely on that.
 */
#include "explore/next_view.h"

#include "kernel/scan_axis.h"
#include "platform/arithmetic/policies.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// The scan's rule in the software arithmetic, which gives the coprocessor's
// bits, unchecked: a value out of range comes back infinite.
using Axis = ScanAxis<X87SoftwareKernel, AxisStore::unchecked>;

constexpr int columns = 320;
constexpr int rows = 200;
// Zooms count in fortieths of the picture, 8 columns or 5 rows each, so halving and doubling give
// whole pixels.
constexpr int whole_picture_steps = 40;

double divisor_of(int axis) {
    return axis == 0 ? columns : rows;
}

// Pixels 1 and 2 (middles 1.5 and 2.5) both give 2; the last column, 319.5, gives 320, the far
// edge.
int nearest_even(double value, int most) {
    const int even = 2 * static_cast<int>(std::floor(value / 2 + 0.5));
    return std::min(most, std::max(0, even));
}

} // namespace

std::optional<GestureReport> parse_report(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string word;
    GestureReport report;
    std::string bounds[4];
    if (!(in >> word) || word != "view" ||
        !(in >> bounds[0] >> bounds[1] >> bounds[2] >> bounds[3])) {
        return std::nullopt;
    }
    double* targets[4] = {&report.view.min_x, &report.view.max_x, &report.view.min_y,
                          &report.view.max_y};
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        *targets[i] = std::strtod(bounds[i].c_str(), &end);
        // The number must use up the whole word, so "1.5x" is refused. strtod takes "inf" and
        // "nan", so a parsed view may not be finite.
        if (end == bounds[i].c_str() || *end != '\0') {
            return std::nullopt;
        }
    }
    if (!(in >> word)) {
        return std::nullopt;
    }
    const auto in_picture = [](int column, int row) {
        return column >= 0 && column < columns && row >= 0 && row < rows;
    };
    if (word == "rectangle") {
        report.gesture = ReportedGesture::rectangle;
        if (!(in >> report.left >> report.top >> report.right >> report.bottom) ||
            !in_picture(report.left, report.top) || !in_picture(report.right, report.bottom) ||
            report.left > report.right || report.top > report.bottom) {
            return std::nullopt;
        }
    } else if (word == "zoom") {
        std::string way;
        if (!(in >> report.left >> report.top >> way) || !in_picture(report.left, report.top) ||
            (way != "in" && way != "out")) {
            return std::nullopt;
        }
        report.gesture = way == "in" ? ReportedGesture::zoom_in : ReportedGesture::zoom_out;
    } else if (word == "back") {
        report.gesture = ReportedGesture::back;
    } else if (word == "forward") {
        report.gesture = ReportedGesture::forward;
    } else {
        return std::nullopt;
    }
    if (in >> word) {
        return std::nullopt; // more than one line's worth
    }
    return report;
}

// Keeps the anchor at the same fraction of the picture. Zooming in at column 100 gives columns 50
// to 209, the anchor 50 of 160 along as it was 100 of 320; zooming out gives -100 to 539.
PixelRectangle zoom_rectangle(int column, int row, bool in) {
    // About the pixel's middle, at the even edges nearest it.
    const int anchor_column = nearest_even(column + 0.5, columns);
    const int anchor_row = nearest_even(row + 0.5, rows);
    const int steps = in ? whole_picture_steps / 2 : whole_picture_steps * 2;
    const int across = steps * columns / whole_picture_steps;
    const int down = steps * rows / whole_picture_steps;
    // The anchor times steps / 40 is whole for these even anchors and steps.
    const int left = anchor_column - anchor_column * steps / whole_picture_steps;
    const int top = anchor_row - anchor_row * steps / whole_picture_steps;
    return {left, top, left + across - 1, top + down - 1};
}

double scan_coordinate(double min, double max, int axis, int index) {
    const double divisor = divisor_of(axis);
    if (index >= -1) {
        return Axis::sample(min, max, divisor, index);
    }
    // Further left than -1, steps come off the value before the first one at a time, each result
    // put through stored; index -2 takes off one.
    const double step = Axis::step(min, max, divisor);
    double value = Axis::before_first(min, step);
    for (int i = -1; i > index; --i) {
        value = Axis::stored(Axis::X(value) - Axis::X(step));
    }
    return value;
}

// The y axis counts up from the bottom row, and each upper bound lies one past the inclusive edge:
// top 50 and bottom 149 read y at 50 and 150.
View bounds_of_rectangle(const View& view, const PixelRectangle& rectangle) {
    return {
        scan_coordinate(view.min_x, view.max_x, 0, rectangle.left),
        scan_coordinate(view.min_x, view.max_x, 0, rectangle.right + 1),
        scan_coordinate(view.min_y, view.max_y, 1, rows - 1 - rectangle.bottom),
        scan_coordinate(view.min_y, view.max_y, 1, rows - rectangle.top),
    };
}

namespace {

bool axis_resolves(double min, double max, int axis) {
    // Negated so that a NaN bound fails too, along with an empty or reversed range.
    if (!(min < max)) {
        return false;
    }
    const double divisor = divisor_of(axis);
    const double step = Axis::step(min, max, divisor);
    if (!std::isfinite(step) || !(step > 0)) {
        return false;
    }
    double previous = Axis::before_first(min, step);
    // Goes one index past the last pixel, as bounds_of_rectangle may read that edge.
    for (int i = 0; i <= static_cast<int>(divisor); ++i) {
        const double value = Axis::next(step, previous);
        const double magnitude = std::fabs(value);
        // The gap to the next double away from zero. A finer step would round unevenly even where
        // the values still rise.
        const double unit = std::nextafter(magnitude, HUGE_VAL) - magnitude;
        if (!std::isfinite(value) || !(value > previous) || step < unit) {
            return false;
        }
        previous = value;
    }
    return true;
}

} // namespace

bool view_resolves(const View& view) {
    return axis_resolves(view.min_x, view.max_x, 0) && axis_resolves(view.min_y, view.max_y, 1);
}

View view_of_gesture(const GestureReport& report) {
    const View& view = report.view;
    switch (report.gesture) {
    case ReportedGesture::rectangle:
        return bounds_of_rectangle(view, {report.left, report.top, report.right, report.bottom});
    case ReportedGesture::zoom_in:
    case ReportedGesture::zoom_out:
        // With samples too close to tell apart, edges read from the scan would be unreliable, so
        // each range doubles about its own middle, whatever pixel was pointed at: 1 to 2 becomes
        // 0.5 to 2.5.
        if (report.gesture == ReportedGesture::zoom_out && !view_resolves(view)) {
            const auto doubled = [](double min, double max, double& new_min, double& new_max) {
                const double middle = min / 2 + max / 2;
                const double half = max - min;
                new_min = middle - half;
                new_max = middle + half;
            };
            View out;
            doubled(view.min_x, view.max_x, out.min_x, out.max_x);
            doubled(view.min_y, view.max_y, out.min_y, out.max_y);
            return out;
        }
        return bounds_of_rectangle(
            view,
            zoom_rectangle(report.left, report.top, report.gesture == ReportedGesture::zoom_in));
    case ReportedGesture::back:
    case ReportedGesture::forward:
        break;
    }
    return view;
}
