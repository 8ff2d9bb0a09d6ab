#include "kernel/columns_ahead.h"

#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/policies.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

bool same_double(double a, double b) {
    return bits_of(a) == bits_of(b);
}

void soft_orbits(const double* cx, const double* cy, int n, std::int16_t limit, PointAhead* out) {
    SoftOrbitEnd ends[parts_points];
    soft_escape_orbits(cx, cy, n, limit, ends);
    for (int i = 0; i < n; ++i) {
        out[i] = {ends[i].k, !std::isfinite(ends[i].m)};
    }
}

// 0: as many as there are processors.
int threads_chosen = 0;

} // namespace

const AheadArithmetic software_ahead = ahead_arithmetic_of<X87SoftwareKernel>(soft_orbits);

AheadJob make_ahead_job(const ScanRaster& raster, std::int16_t limit,
                        const AheadArithmetic& arithmetic) {
    AheadJob job{raster, limit, &arithmetic, {}, {}, 0, 0};
    if (raster.columns <= 0 || raster.rows <= 0) {
        return job;
    }
    job.xs.resize(static_cast<std::size_t>(raster.columns));
    arithmetic.samples_after(raster.x_before, raster.dx, raster.columns, job.xs.data());
    job.ys.resize(static_cast<std::size_t>(raster.rows));
    arithmetic.samples_after(arithmetic.before_first(raster.min_y, raster.dy), raster.dy,
                             raster.rows, job.ys.data());
    job.parts_per_column = (raster.rows + parts_points - 1) / parts_points;
    job.parts = raster.columns * job.parts_per_column;
    // A limit below 1 leaves every point at k = 0 without an iteration: the
    // scan's own loop has nothing to gain from foresight there.
    if (limit < 1) {
        job.parts = 0;
    }
    return job;
}

int AheadJob::part_size(int part) const {
    const int first_row = parts_points * (part % parts_per_column);
    return std::min(parts_points, raster.rows - first_row);
}

void compute_part(const AheadJob& job, int part, PointAhead* out) {
    compute_part_points(job, part, 0, job.part_size(part), out);
}

void compute_part_points(const AheadJob& job, int part, int from, int count, PointAhead* out) {
    const int column = part / job.parts_per_column;
    const int first_row = parts_points * (part % job.parts_per_column) + from;
    double cx[parts_points];
    std::fill(cx, cx + count, job.xs[static_cast<std::size_t>(column)]);
    job.arithmetic->orbits(cx, job.ys.data() + first_row, count, job.limit, out + from);
}

void choose_threads(int threads) {
    threads_chosen = std::max(threads, 0);
}

int chosen_threads() {
    return threads_chosen;
}

ColumnsAhead::ColumnsAhead(const ScanRaster& raster, std::int16_t limit,
                           const AheadArithmetic& arithmetic, int threads, HelpersStart start)
    : job_(make_ahead_job(raster, limit, arithmetic)), threads_(threads),
      may_start_helpers_(job_.parts > 1 && threads != 1) {
    if (may_start_helpers_ && start == HelpersStart::at_once) {
        helpers_ = start_helpers(job_, threads_, 0);
        may_start_helpers_ = false;
    }
}

ColumnsAhead::~ColumnsAhead() = default;

std::optional<std::int16_t> ColumnsAhead::next(double cx, double cy) {
    if (part_ >= job_.parts) {
        return std::nullopt;
    }
    if (!loaded_) {
        load_part();
    }
    const PointAhead point = points_[index_];
    const bool foreseen = same_double(cx, part_x_) && same_double(cy, part_ys_[index_]);
    if (++index_ == part_size_) {
        ++part_;
        index_ = 0;
        loaded_ = false;
    }
    if (!foreseen || point.traps) {
        return std::nullopt;
    }
    return point.k;
}

void ColumnsAhead::load_part() {
    part_x_ = job_.xs[static_cast<std::size_t>(part_ / job_.parts_per_column)];
    part_ys_ = job_.ys.data() + parts_points * (part_ % job_.parts_per_column);
    part_size_ = job_.part_size(part_);
    if (helpers_ != nullptr) {
        if (!helpers_->take(part_, points_)) {
            compute_part(job_, part_, points_);
        }
    } else if (may_start_helpers_) {
        compute_alone();
    } else {
        compute_part(job_, part_, points_);
    }
    loaded_ = true;
}

// How many points of a part the scan computes first, to tell a costly view
// at once (as many as the widest lanes take in one go).
constexpr int probe_points = 8;

// The part on the scan's thread: first a few of its points, then the rest;
// where the parts left, with as many iterations per point as those computed,
// hold enough work, the helpers start on the parts after this one. The work
// is counted, not timed, so that a part the system held up says nothing of
// the view.
void ColumnsAhead::compute_alone() {
    const int probe = std::min(probe_points, part_size_);
    compute_part_points(job_, part_, 0, probe, points_);
    start_helpers_if_worth_it(probe);
    compute_part_points(job_, part_, probe, part_size_ - probe, points_);
    if (may_start_helpers_) {
        start_helpers_if_worth_it(part_size_);
    }
}

// Starts the helpers on the parts after this one where they hold enough
// work, judged by the first computed points of this part.
void ColumnsAhead::start_helpers_if_worth_it(int computed) {
    long iterations = 0;
    for (int i = 0; i < computed; ++i) {
        iterations += points_[i].k;
    }
    const double parts_left = job_.parts - part_ - 1;
    if (static_cast<double>(iterations) / computed * part_size_ * parts_left >=
        helpers_worth_iterations) {
        helpers_ = start_helpers(job_, threads_, part_ + 1);
        may_start_helpers_ = false;
    }
}
