// The zoom gestures a display takes in the key wait when mandelview-explore
// runs the program (MANDELVIEW_EXPLORE_FD names its channel): what a gesture
// is, the rectangle a drag makes, and the one line that tells the companion
// the bounds the run read and the gesture that ended its wait. Without the
// setting no display takes a gesture and nothing is written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class GestureKind { rectangle, zoom_in, zoom_out, back, forward };

// In the picture's pixels, columns 0..319 from the left and rows 0..199 from
// the top: a rectangle's inclusive corners, or a zoom's pixel in left, top.
struct ExploreGesture {
    GestureKind kind = GestureKind::back;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend bool operator==(const ExploreGesture&, const ExploreGesture&) = default;
};

struct PicturePixel {
    int column = 0;
    int row = 0;

    friend bool operator==(const PicturePixel&, const PicturePixel&) = default;
};

// The rectangle a drag from one pixel to another makes: from the first pixel
// towards the second, at the picture's shape (16 columns to 10 rows), as
// large as the drag's larger side asks, cut to fit the picture (still at its
// shape), as the page makes it.
ExploreGesture rectangle_of_drag(PicturePixel from, PicturePixel to);

// The line for the channel: "view <min x> <max x> <min y> <max y>" (17
// significant digits) and then "rectangle <left> <top> <right> <bottom>",
// "zoom <column> <row> in|out", "back" or "forward", with a line feed.
std::string gesture_line(std::span<const double> bounds, const ExploreGesture& gesture);

// The gesture that ends the key wait, from the display that took it: it is
// written on the channel just before the restore. The first one counts, as
// the first key does.
void choose_explore_gesture(const ExploreGesture& gesture);

// Whether a gesture has ended this wait.
bool explore_gesture_chosen();

// Writes line to the descriptor, whole, retrying after signals; false when
// it cannot be written (the companion is gone: the run goes on as it would).
bool write_explore_line(int descriptor, std::string_view line);
