#pragma once

// The rectangle of the complex plane to draw, in the order it is read.
struct ViewBounds {
    double min_x;
    double max_x;
    double min_y;
    double max_y;
};
