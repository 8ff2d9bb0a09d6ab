#include "kernel/column_ahead.h"

#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/policies.h"

#include <algorithm>
#include <cstdint>

namespace {

bool same_double(double a, double b) {
    return bits_of(a) == bits_of(b);
}

} // namespace

ColumnAhead::ColumnAhead(double dy, std::int16_t column_height, std::int16_t limit)
    : dy_(dy), column_height_(column_height), limit_(limit) {}

double ColumnAhead::next_y(double y) const {
    using X = X87SoftwareKernel::Extended;
    return X87SoftwareKernel::round(X(dy_) + X(y));
}

SoftOrbitEnd ColumnAhead::orbit(double cx, double cy) {
    if (taken_ < computed_ && same_double(cx, cx_[taken_]) && same_double(cy, cy_[taken_])) {
        return ends_[taken_++];
    }
    // The rest of a tall column continues from its last point computed;
    // anything else starts a column.
    const bool continues = taken_ == computed_ && computed_ > 0 && column_left_ > 0 &&
                           same_double(cx, cx_[computed_ - 1]) &&
                           same_double(cy, next_y(cy_[computed_ - 1]));
    if (!continues) {
        column_left_ = std::max<int>(column_height_, 1);
    }
    compute_from(cx, cy);
    return ends_[taken_++];
}

void ColumnAhead::compute_from(double cx, double cy) {
    const int n = std::min(column_left_, most_points);
    for (int i = 0; i < n; ++i) {
        cx_[i] = cx;
        cy_[i] = i == 0 ? cy : next_y(cy_[i - 1]);
    }
    soft_escape_orbits(cx_, cy_, n, limit_, ends_);
    column_left_ -= n;
    computed_ = n;
    taken_ = 0;
}
