/*
 * Computes orbits a column at a time for a caller that asks point by point. orbit answers from the
 * buffered ends while the coordinates match; otherwise compute_from refills the buffer through
 * compute_column, starting at the point asked for. taken_ and computed_ track how much is used.
 */
#include "kernel/column_ahead.h"

#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/policies.h"

#include <algorithm>
#include <cstdint>

namespace {

// Compares bit patterns, so 0.0 and -0.0 differ and a NaN matches an identical NaN.
bool same_double(double a, double b) {
    return bits_of(a) == bits_of(b);
}

} // namespace

double next_scan_y(double y, double dy) {
    using X = X87SoftwareKernel::Extended;
    return X87SoftwareKernel::round(X(dy) + X(y));
}

void compute_column(const ScanColumn& column, std::int16_t limit, double* cy, SoftOrbitEnd* ends) {
    double cx[column_points_at_once];
    for (int i = 0; i < column.points; ++i) {
        cx[i] = column.x;
        // Summed step by step, since first_y + i * dy could round differently from the scan's own
        // y.
        cy[i] = i == 0 ? column.first_y : next_scan_y(cy[i - 1], column.dy);
    }
    soft_escape_orbits(cx, cy, column.points, limit, ends);
}

ColumnAhead::ColumnAhead(double dy, std::int16_t column_height, std::int16_t limit)
    : dy_(dy), column_height_(column_height), limit_(limit) {}

SoftOrbitEnd ColumnAhead::orbit(double cx, double cy) {
    if (taken_ < computed_ && same_double(cx, cx_) && same_double(cy, cy_[taken_])) {
        return ends_[taken_++];
    }
    // The rest of a tall column continues from its last point computed;
    // anything else starts a column.
    const bool continues = taken_ == computed_ && computed_ > 0 && column_left_ > 0 &&
                           same_double(cx, cx_) &&
                           same_double(cy, next_scan_y(cy_[computed_ - 1], dy_));
    if (!continues) {
        // At least 1, so a zero or negative height still computes the point orbit returns.
        column_left_ = std::max<int>(column_height_, 1);
    }
    compute_from(cx, cy);
    return ends_[taken_++];
}

void ColumnAhead::compute_from(double cx, double cy) {
    // A height of 600 goes in parts of 256, 256 and 88.
    const int n = std::min(column_left_, column_points_at_once);
    compute_column({cx, cy, dy_, n}, limit_, cy_, ends_);
    cx_ = cx;
    column_left_ -= n;
    computed_ = n;
    taken_ = 0;
}
