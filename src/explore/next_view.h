// The view a gesture chooses, from the program's own scan coordinates: the
// report the program writes on its channel, the rectangle of pixels a zoom
// makes, the bounds a rectangle covers, and whether the program's doubles can
// draw a view (the precision limit, which is said and never typed).
#pragma once

#include "explore/view.h"

#include <optional>
#include <string_view>

enum class ReportedGesture { rectangle, zoom_in, zoom_out, back, forward };

// What a run ended with: the bounds it read and drew, and the gesture, in
// the picture's pixels (columns 0..319, rows 0..199 from the top): a
// rectangle's inclusive corners, or a zoom's pixel in left, top.
struct GestureReport {
    View view;
    ReportedGesture gesture = ReportedGesture::back;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend bool operator==(const GestureReport&, const GestureReport&) = default;
};

// The program's line ("view <4 bounds> rectangle <l> <t> <r> <b>", "... zoom
// <column> <row> in|out", "... back", "... forward"); nullopt for anything
// else, as for no line at all.
std::optional<GestureReport> parse_report(std::string_view text);

// A rectangle of pixels, inclusive, beyond the picture for a zoom out.
struct PixelRectangle {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend bool operator==(const PixelRectangle&, const PixelRectangle&) = default;
};

// The rectangle a zoom about a pixel makes the next view: half the picture's
// size in, twice out, about the even pixel edges nearest the pixel, which
// stay where they were in the new view; so that a zoom in and the zoom out
// after it about the same pixel come back to the same view.
PixelRectangle zoom_rectangle(int column, int row, bool in);

// The coordinate the scan gives column index (axis 0, from min to max) or
// row index from the bottom (axis 1); the picture's size along the axis is
// the edge after its last pixel, and past either end the scan's steps go on.
// Infinite or NaN where it leaves the double range.
double scan_coordinate(double min, double max, int axis, int index);

// The bounds a rectangle of the view's pixels covers: from the left edge of
// its first column to the left edge of the column after its last, from the
// bottom edge of its lowest row to the bottom edge of the row above its top.
View bounds_of_rectangle(const View& view, const PixelRectangle& rectangle);

// Whether the program draws the view as asked on both axes: min below max,
// each pixel's coordinate finite and above the one before, a step no smaller
// than one unit in the last place of any.
bool view_resolves(const View& view);

// The view a zoom or a rectangle chooses from the report's view; a zoom out
// of a view that does not resolve, whose coordinates would not move, doubles
// it about its middle.
View view_of_gesture(const GestureReport& report);
