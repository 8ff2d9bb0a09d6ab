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
    // columns. The bottom line stays free for whatever the shell writes next.
    const int usable_rows = std::max(rows - 1, 1);
    int picture_rows = std::min(usable_rows, tallest_picture);
    int picture_columns = static_cast<int>(std::lround(4.0 / 3.0 * shape * picture_rows));
    const int widest = std::min(columns, widest_picture);
    if (picture_columns > widest) {
        picture_columns = widest;
        const long fitting_rows = std::lround(3.0 * widest / (4.0 * shape));
        picture_rows = static_cast<int>(std::clamp<long>(fitting_rows, 1, picture_rows));
    }
    picture_columns = std::max(picture_columns, 1);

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
