// Where the picture goes on a terminal that shows pixels: its size in pixels
// (4:3, a whole multiple of 320 x 240 where one fits), its place in character
// cells, the screen pixel each of its pixels shows, and the strips it is sent in.
#pragma once

#include "platform/display/terminal/terminal_size.h"

#include <vector>

struct PixelGeometry {
    // One character cell in pixels: from the terminal's pixel size, else 8 x 16.
    int cell_width = 8;
    int cell_height = 16;
    // True when the terminal did not give its pixel size: the cell is assumed,
    // and the picture's place is given to the terminal in cells.
    bool sized_by_cells = false;
    // The picture in pixels.
    int width = 0;
    int height = 0;
    // The terminal cell (0-based) of its top-left corner, and the cells it
    // covers, the last ones perhaps in part.
    int left = 0;
    int top = 0;
    int columns = 0;
    int rows = 0;
};

// The largest 4:3 picture that fits above the terminal's bottom line: the
// largest whole multiple of 320 x 240 where one fits (12 at most), else the
// largest 4:3 size that does, however small (none at all where not a pixel
// row fits, as on a terminal of one line); centred on whole cells.
// largest_scale, at most largest_pixel_scale, is the largest multiple allowed:
// a smaller one where memory did not suffice for the larger.
inline constexpr int largest_pixel_scale = 12;
PixelGeometry fit_pixel_picture(const TerminalSize& terminal,
                                int largest_scale = largest_pixel_scale);

// The multiple of 320 x 240 geometry is; 0 when it is none.
int pixel_scale(const PixelGeometry& geometry);

// The screen column shown by picture pixel column x, and the screen row shown
// by picture pixel row y (nearest neighbour, from the pixel's centre).
int screen_column_of(const PixelGeometry& geometry, int x);
int screen_row_of(const PixelGeometry& geometry, int y);

// A vertical strip of the picture, sent as one image: whole cell columns, so
// that it is placed at a cell.
struct PixelStrip {
    int first_cell = 0; // the picture's cell column where it starts
    int cells = 0;      // cell columns it covers
    int x = 0;          // its first picture pixel column
    int width = 0;      // in pixels; the picture's last strip may end inside a cell
    // The screen columns its pixels show, first and last.
    int first_column = 0;
    int last_column = 0;
};

// The picture cut into strips about a sixteenth of its width each.
std::vector<PixelStrip> pixel_strips(const PixelGeometry& geometry);
