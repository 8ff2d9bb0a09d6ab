// The software kernel's orbits for a scan that asks for its points one by one,
// column by column and each column bottom up, in two parts:
// - compute_column, which computes the orbits of a column's points together,
//   in the lanes of soft_escape_orbits, from a plain description of the
//   column (its x, its first y, dy: each y the one before plus dy, stored as
//   the scan stores it). It reads nothing but its arguments, writes nothing
//   but its results and reports nothing, so columns, or blocks of them, can
//   be computed anywhere ahead of the scan, on another thread too. Each
//   point's end carries its count and, in m, whether one of its stores traps
//   (an m that is not finite): the scan's own check of m reports the trap,
//   on the scan's thread and at that point of its order.
// - ColumnAhead, on the scan's side: at the first point of a column (any point
//   it did not foresee) it has the column computed, and then hands out the
//   ends in the scan's order. A point that differs from the one foreseen is
//   simply computed afresh, with the points after it, so what the scan gets
//   never depends on the foresight being right.
#pragma once

#include "kernel/soft_orbits.h"

#include <cstdint>

// The points of one column as the scan makes them.
struct ScanColumn {
    double x;
    double first_y;
    double dy;
    int points; // at most column_points_at_once
};

inline constexpr int column_points_at_once = 256; // a taller column goes in parts

// The scan's next y: y + dy, stored to a double as X87SoftwareKernel stores it.
double next_scan_y(double y, double dy);

// The orbits of the column's points, without the final check of m: the
// points' y values in cy, their ends in ends (column.points of each).
void compute_column(const ScanColumn& column, std::int16_t limit, double* cy, SoftOrbitEnd* ends);

class ColumnAhead {
  public:
    ColumnAhead(double dy, std::int16_t column_height, std::int16_t limit);

    // The orbit of (cx, cy), without the final check of m.
    SoftOrbitEnd orbit(double cx, double cy);

  private:
    void compute_from(double cx, double cy);

    double dy_;
    std::int16_t column_height_;
    std::int16_t limit_;
    int column_left_ = 0; // points of the column not yet computed
    int computed_ = 0;
    int taken_ = 0;
    double cx_ = 0.0;
    double cy_[column_points_at_once];
    SoftOrbitEnd ends_[column_points_at_once];
};
