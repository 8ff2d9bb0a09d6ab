// The scan's points computed ahead of it, on every core the run may use.
//
// The scan walks the raster column by column from the left, each column from
// the bottom up, and asks for each point's count in that order. ColumnsAhead
// foresees those points from a plain description of the raster (ScanRaster:
// the coordinates as the scan accumulates them, each sum stored as the scan
// stores it), cuts them into parts of a column (at most parts_points points),
// and has the parts computed in the scan's order: by the scan's own thread
// when it gets to one nobody has taken, and by helpers (worker threads, or
// the page's workers in the web edition) ahead of it. The scan still passes
// every point in its order, on its own thread.
//
// What a helper computes is plain values: per point its count and whether a
// store of its orbit traps (a stored m that is not finite, the check the
// kernel's loop ends with). A helper reports nothing, reads and writes
// nothing else. The scan never trusts a point that traps, nor one that is not
// the point it foresaw: it computes that point itself, in its order, with
// the arithmetic's own one-point loop, so a trap strikes at the first faulting
// pixel with exactly the pixels before it drawn, however many threads there
// are.
#pragma once

#include "kernel/scan_axis.h"
#include "kernel/soft_orbits.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The raster as the scan makes its coordinates (scan_axis.h): column i at
// x_before + dx, i + 1 times; each column's row j (from the bottom) at
// (min_y - dy) + dy, j + 1 times.
struct ScanRaster {
    double x_before; // min_x - dx, as stored
    double dx;
    double min_y;
    double dy;
    int columns;
    int rows;
};

// One point computed ahead: its count, unless traps.
struct PointAhead {
    std::int16_t k;
    bool traps; // a store of its orbit is not finite: the scan takes the point itself
};

// An arithmetic as the points are computed ahead with it: the scan's
// coordinates (ScanAxis, unchecked: the scan's own checked stores report
// their traps), and the orbits of n points together.
struct AheadArithmetic {
    double (*before_first)(double min, double step); // ScanAxis::before_first
    void (*samples_after)(double before, double step, int count, double* out); // ScanAxis
    void (*orbits)(const double* cx, const double* cy, int n, std::int16_t limit, PointAhead* out);
};

// The arithmetic of Fpu with its orbits of n points.
template <typename Fpu>
constexpr AheadArithmetic ahead_arithmetic_of(void (*orbits)(const double* cx, const double* cy,
                                                             int n, std::int16_t limit,
                                                             PointAhead* out)) {
    using Axis = ScanAxis<Fpu, AxisStore::unchecked>;
    return {Axis::before_first, Axis::samples_after, orbits};
}

// The software kernel's (soft_escape_orbits).
extern const AheadArithmetic software_ahead;
#if MANDELVIEW_X87
// The coprocessor's, several points interleaved (x87_orbits.h).
extern const AheadArithmetic coprocessor_ahead;
#endif

// The most points of a column computed as one part.
inline constexpr int parts_points = 256;

// Everything a helper needs to compute any part of a scan, fixed for the
// scan's whole course.
struct AheadJob {
    ScanRaster raster;
    std::int16_t limit;
    const AheadArithmetic* arithmetic;
    std::vector<double> xs; // the columns' x, in the scan's order
    std::vector<double> ys; // the rows' y, from the bottom up
    int parts_per_column;
    int parts; // columns * parts_per_column

    int part_size(int part) const;
};

// The job of a scan of raster.
AheadJob make_ahead_job(const ScanRaster& raster, std::int16_t limit,
                        const AheadArithmetic& arithmetic);

// The points of part (column part / parts_per_column, its rows from
// parts_points * (part % parts_per_column) up), into out.
void compute_part(const AheadJob& job, int part, PointAhead* out);
// Of those, count points from the from-th on, into out[from..from+count-1].
void compute_part_points(const AheadJob& job, int part, int from, int count, PointAhead* out);

// Who computes parts ahead besides the scan's own thread.
class AheadHelpers {
  public:
    virtual ~AheadHelpers() = default;
    // Part part's points into out, once a helper has computed them (the scan
    // waits meanwhile, passing its interruption point); false when no helper
    // has taken the part, which is then the scan's to compute. Asked for
    // every part from the first the helpers were started at once, in order.
    virtual bool take(int part, PointAhead* out) = 0;
};

// Helpers for the parts of job from first_part on, for threads in all with
// the scan's own (0: one per processor, as the helpers count them): worker
// threads where the build has threads (helper_threads.cpp), the page's
// workers in the web edition (page_helpers.cpp); nullptr for none.
std::unique_ptr<AheadHelpers> start_helpers(const AheadJob& job, int threads, int first_part);

// How much work the parts left of a scan must hold, in iterations of
// z <- z^2 + c, for the helpers to be worth starting: they cost the scan
// something to start, to hand their parts over and to stop (worker threads a
// little, the page's workers a message per part), so a view whose points are
// cheap (all of them escaping at once, say) is computed faster by the scan's
// thread alone. Each helpers' file has its own.
extern const double helpers_worth_iterations;

// The number of threads that compute a scan's points, the scan's own
// included: set once at start-up (MANDELVIEW_THREADS); until then, and for
// 0, one per processor the process may run on.
void choose_threads(int threads);
int chosen_threads(); // 0: one per processor

// When the helpers start: once a part the scan computed alone shows that
// the rest of the picture is worth them (its iterations, and the parts
// left), or at once (for the tests of the helpers themselves).
enum class HelpersStart { when_worth_it, at_once };

// By default the scan computes its parts alone at first, and starts the
// helpers at the first part in a view whose points are all costly, never in
// one whose points are all cheap, part of the way across in one that grows
// costly.
class ColumnsAhead {
  public:
    ColumnsAhead(const ScanRaster& raster, std::int16_t limit, const AheadArithmetic& arithmetic,
                 int threads, HelpersStart start = HelpersStart::when_worth_it);
    ~ColumnsAhead();
    ColumnsAhead(const ColumnsAhead&) = delete;
    ColumnsAhead& operator=(const ColumnsAhead&) = delete;

    // The count of the scan's next point, which the scan gives as (cx, cy):
    // nullopt where the point is not the one foreseen, where it traps, or
    // beyond the raster; the scan then computes it itself.
    std::optional<std::int16_t> next(double cx, double cy);

  private:
    // The tests' look at whether helpers were started (tests/support).
    friend struct ColumnsAheadInspection;

    void load_part();
    void compute_alone();
    void start_helpers_if_worth_it(int computed);

    AheadJob job_;
    int threads_;
    bool may_start_helpers_; // not yet started, nor found not worth it for good
    std::unique_ptr<AheadHelpers> helpers_;
    int part_ = 0;        // the part the next point is in
    int index_ = 0;       // the next point's index in it
    bool loaded_ = false; // whether points_ holds part_
    // Of the part loaded: its points as foreseen (its column's x, its rows'
    // y), how many, and what was computed of them.
    double part_x_ = 0;
    const double* part_ys_ = nullptr;
    int part_size_ = 0;
    PointAhead points_[parts_points];
};
