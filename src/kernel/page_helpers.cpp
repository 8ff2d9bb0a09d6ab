// The helpers of a scan in the web edition: the page's workers, each with the
// software kernel compiled on its own (page_worker.cpp), to which the page
// hands the parts of the scan in order and from which it keeps what they
// computed until the scan takes it. The page's side is page_helpers.js and
// web/src/columns.js. The workers need no memory shared with the program, so
// the page needs no cross-origin isolation: any static host serves it.
#include "kernel/columns_ahead.h"
#include "platform/process/interruption_point.h"

#include <cstdint>
#include <memory>

// The page's side (page_helpers.js).
extern "C" {
// Starts the page's workers on a scan: wanted of them, or -1 for as many as
// the page has. Returns how many there are, 0 for none.
int mandelview_columns_start(double x_before, double dx, double min_y, double dy, int columns,
                             int rows, int limit, int wanted);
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
            if (answer == 0) {
                return false;
            }
            if (answer == 1) {
                for (int i = 0; i < job_.part_size(part); ++i) {
                    out[i] = {counts[i], counts[i] < 0};
                }
                return true;
            }
            mandelview_columns_wait(part);
            interruption_point();
        }
    }

  private:
    const AheadJob& job_;
};

} // namespace

std::unique_ptr<AheadHelpers> start_helpers(const AheadJob& job, int threads) {
    // The page's workers have the software kernel, the only one the web
    // edition has.
    if (job.arithmetic != &software_ahead) {
        return nullptr;
    }
    const ScanRaster& raster = job.raster;
    const int wanted = threads > 0 ? threads - 1 : -1;
    if (wanted == 0 ||
        mandelview_columns_start(raster.x_before, raster.dx, raster.min_y, raster.dy,
                                 raster.columns, raster.rows, job.limit, wanted) <= 0) {
        return nullptr;
    }
    return std::make_unique<PageWorkers>(job);
}
