// Where the picture goes in the window: 320 x 200 shown at 4:3, as a VGA
// monitor showed mode 13h (each pixel 1.2 times as tall as wide).
#pragma once

inline constexpr int picture_aspect_width = 320;
inline constexpr int picture_aspect_height = 240;

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct WindowSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The largest 4:3 rectangle that fits an output of the given size in pixels,
// centred; the rest of the output is the black letterbox.
PixelRect letterbox(int output_width, int output_height);

// The window's first size, in the window system's units: the largest whole
// multiple of 320 x 240 real pixels, at most 4, that fits the usable desktop
// (also in the window system's units), and 1 when not even 2 fits.
// pixels_per_unit is how many real pixels one unit holds (2 on a doubled
// high-DPI desktop).
WindowSize first_window_size(int usable_width, int usable_height, double pixels_per_unit);

// The picture's pixel (column 0..319, row 0..199 from the top) under a point
// of the output, in its pixels, for a picture shown in area; a point outside
// it gives the nearest pixel on its edge, and inside says which it was.
struct PointedPixel {
    int column = 0;
    int row = 0;
    bool inside = false;

    friend bool operator==(const PointedPixel&, const PointedPixel&) = default;
};
PointedPixel pixel_under(const PixelRect& area, double x, double y);

// The output's pixels of the picture's columns left..right and rows
// top..bottom, for a picture shown in area: from the left edge of the first
// to the right edge of the last.
PixelRect area_of_pixels(const PixelRect& area, int left, int top, int right, int bottom);
