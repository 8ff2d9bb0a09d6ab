#include "platform/display/terminal/cell_geometry.h"

#include "platform/display/screen.h"

#include <algorithm>
#include <cmath>

namespace {

// One cell column per screen column at most, and 240 half rows for the 200
// screen rows: beyond that a bigger picture shows nothing more.
constexpr int widest_picture = screen_width;
constexpr int tallest_picture = 120;
// A cell twice as tall as it is wide, the usual shape when the terminal does
// not say.
constexpr double usual_cell_shape = 2.0;

double cell_height_over_width(const TerminalSize& terminal) {
    if (terminal.pixel_width <= 0 || terminal.pixel_height <= 0) {
        return usual_cell_shape;
    }
    const double cell_width = static_cast<double>(terminal.pixel_width) / terminal.columns;
    const double cell_height = static_cast<double>(terminal.pixel_height) / terminal.rows;
    return cell_height / cell_width;
}

} // namespace

CellGeometry fit_cell_picture(const TerminalSize& terminal) {
    const int columns = std::max(terminal.columns, 1);
    const int rows = std::max(terminal.rows, 1);
    const double shape =
        cell_height_over_width({columns, rows, terminal.pixel_width, terminal.pixel_height});
    // The picture is 4 wide to 3 high: R rows of cells take (4/3) * shape * R
    // columns. The bottom line stays free for whatever the shell writes next,
    // even where that leaves no room at all (a terminal of one line).
    const int usable_rows = rows - 1;
    int picture_rows = std::min(usable_rows, tallest_picture);
    const int widest = std::min(columns, widest_picture);
    // In doubles until it is known to fit: a terminal that reports odd pixel
    // sizes can make the cells' shape extreme either way.
    const double wanted_columns = std::round(4.0 / 3.0 * shape * picture_rows);
    int picture_columns = 0;
    if (wanted_columns > widest) {
        picture_columns = widest;
        const double fitting_rows = std::round(3.0 * widest / (4.0 * shape));
        picture_rows = static_cast<int>(std::clamp<double>(fitting_rows, 1, picture_rows));
    } else {
        picture_columns = static_cast<int>(wanted_columns);
    }
    if (picture_rows > 0) {
        picture_columns = std::max(picture_columns, 1);
    } else {
        picture_columns = 0;
    }

    CellGeometry geometry;
    geometry.columns = picture_columns;
    geometry.rows = picture_rows;
    geometry.left = (columns - picture_columns) / 2;
    geometry.top = std::max(usable_rows - picture_rows, 0) / 2;
    return geometry;
}

int sampled_column(const CellGeometry& geometry, int cell_column) {
    return (2 * cell_column + 1) * screen_width / (2 * geometry.columns);
}

int sampled_row(const CellGeometry& geometry, int half_row) {
    return (2 * half_row + 1) * screen_height / (4 * geometry.rows);
}
