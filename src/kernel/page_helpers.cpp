// The helpers of a scan in the web edition: the page's workers, each with the
// software kernel compiled on its own (page_worker.cpp), to which the page
// hands the parts of the scan in order and from which it keeps what they
// computed until the scan takes it. The page's side is page_helpers.js and
// web/src/columns.js. The workers need no memory shared with the program, so
// the page needs no cross-origin isolation: any static host serves it.
#include "kernel/columns_ahead.h"
#include "platform/process/interruption_point.h"

#include <algorithm>
#include <cstdint>
#include <memory>

// The page's side (page_helpers.js).
extern "C" {
// Starts the page's workers on the parts of a scan from first on: wanted of
// them, or -1 for as many as the page has. Returns how many there are, 0 for
// none. The page deals the parts out to them, and with few workers to the
// program too (columns.js).
int mandelview_columns_start(double x_before, double dx, double min_y, double dy, int columns,
                             int rows, int limit, int wanted, int first);
// The program's own part next after part in the page's deal, or -1.
int mandelview_columns_next_own(int part);
// Part part's counts into counts (a trap as -1): 1 when a worker had computed
// them, 0 when no worker has the part (the scan's own), 2 while one computes it.
int mandelview_columns_take(int part, std::int16_t* counts);
// Waits until part has come, a signal has, or the page had its turn.
void mandelview_columns_wait(int part);
void mandelview_columns_stop();
}

namespace {

class PageWorkers final : public AheadHelpers {
  public:
    explicit PageWorkers(const AheadJob& job) : job_(job) {}
    ~PageWorkers() override { mandelview_columns_stop(); }

    bool take(int part, PointAhead* out) override {
        std::int16_t counts[parts_points];
        for (;;) {
            const int answer = mandelview_columns_take(part, counts);
            if (answer == 1) {
                for (int i = 0; i < job_.part_size(part); ++i) {
                    out[i] = {counts[i], counts[i] < 0};
                }
                return true;
            }
            if (answer == 0) {
                if (part != own_ahead_) {
                    return false;
                }
                std::copy(own_points_, own_points_ + job_.part_size(part), out);
                own_ahead_ = -1;
                return true;
            }
            // A worker computes it. Rather than wait, the scan's thread
            // computes its own next part meanwhile, as natively it computes
            // parts ahead while it waits; then it looks again.
            if (compute_own_part_ahead(part)) {
                interruption_point();
                continue;
            }
            mandelview_columns_wait(part);
            interruption_point();
        }
    }

  private:
    // The program's own part next after part, into own_points_, unless one
    // is there already: false when there is none to compute.
    bool compute_own_part_ahead(int part) {
        if (own_ahead_ >= 0) {
            return false;
        }
        const int next = mandelview_columns_next_own(part);
        if (next < 0 || next >= job_.parts) {
            return false;
        }
        compute_part(job_, next, own_points_);
        own_ahead_ = next;
        return true;
    }

    const AheadJob& job_;
    int own_ahead_ = -1; // the program's own part in own_points_, or -1
    PointAhead own_points_[parts_points];
};

} // namespace

// Each part a worker computes costs the program a message, and its turn to
// take it: worth it for the parts left from about ten milliseconds of work,
// some 750,000 iterations of the kernel's lanes in WebAssembly (about 13 ns
// each).
const double helpers_worth_iterations = 750'000;

std::unique_ptr<AheadHelpers> start_helpers(const AheadJob& job, int threads, int first_part) {
    // The page's workers have the software kernel, the only one the web
    // edition has.
    if (job.arithmetic != &software_ahead) {
        return nullptr;
    }
    const ScanRaster& raster = job.raster;
    const int wanted = threads > 0 ? threads - 1 : -1;
    const int workers =
        wanted == 0
            ? 0
            : mandelview_columns_start(raster.x_before, raster.dx, raster.min_y, raster.dy,
                                       raster.columns, raster.rows, job.limit, wanted, first_part);
    if (workers <= 0) {
        return nullptr;
    }
    return std::make_unique<PageWorkers>(job);
}
