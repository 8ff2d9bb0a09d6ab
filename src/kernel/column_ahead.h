// The software kernel's orbits for a scan that asks for its points one by one,
// column by column and each column bottom up: at the first point of a column
// (any point it did not foresee), the whole column is computed at once in the
// lanes of soft_escape_orbits, its y values foreseen as the scan makes them,
// each the one before plus dy, stored to a double by X87SoftwareKernel; the
// scan then finds each of its points computed already. A point that differs
// from the one foreseen is simply computed afresh, with the points after it,
// so what the scan gets never depends on the foresight being right. Nothing
// is reported here: the traps are the scan's, at the point it asks for.
#pragma once

#include "kernel/soft_orbits.h"

#include <cstdint>

class ColumnAhead {
  public:
    ColumnAhead(double dy, std::int16_t column_height, std::int16_t limit);

    // The orbit of (cx, cy), without the final check of m.
    SoftOrbitEnd orbit(double cx, double cy);

  private:
    static constexpr int most_points = 256; // computed at once; a taller column goes in parts

    void compute_from(double cx, double cy);
    double next_y(double y) const;

    double dy_;
    std::int16_t column_height_;
    std::int16_t limit_;
    int column_left_ = 0; // points of the column not yet computed
    int computed_ = 0;
    int taken_ = 0;
    double cx_[most_points];
    double cy_[most_points];
    SoftOrbitEnd ends_[most_points];
};
