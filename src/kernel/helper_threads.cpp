// The helpers of a scan as worker threads: each takes the next part nobody
// has taken, computes it into a ring of parts the scan has not had yet, and
// goes on, at most the ring's length ahead of the scan.
#include "kernel/columns_ahead.h"
#include "platform/arithmetic/arithmetic.h"
#include "platform/process/interruption_point.h"
#include "platform/process/system.h"
#include "platform/process/worker_threads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How long the scan waits for a part before it passes its interruption
// point again: a signal is acted on within this, however long a part takes.
constexpr std::chrono::milliseconds scan_wait_slice{2};

// How far the workers go ahead of the scan, in parts per thread: far enough
// that a worker rarely waits for the scan to take what it has computed, and
// no farther, so that what is computed in vain when the scan stops (a trap, a
// signal) stays a small share of the picture.
constexpr int parts_ahead_per_thread = 4;

class WorkerThreads final : public AheadHelpers {
  public:
    WorkerThreads(const AheadJob& job, int workers)
        : job_(job), ring_parts_(std::min(job.parts, parts_ahead_per_thread * (workers + 1))),
          points_(static_cast<std::size_t>(ring_parts_) * parts_points),
          stamps_(static_cast<std::size_t>(ring_parts_), -1) {
        for (int i = 0; i < workers; ++i) {
            try {
                workers_.push_back(
                    start_worker_thread([this](std::stop_token stop) { work(stop); }));
            } catch (const std::system_error&) {
                break; // as many as the system gives; the scan computes the rest
            }
        }
    }

    bool take(int part, PointAhead* out) override {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stamps_[slot(part)] == part) {
                const PointAhead* computed = points_.data() + slot(part) * parts_points;
                std::copy(computed, computed + job_.part_size(part), out);
                taken_ = part + 1;
                lock.unlock();
                room_.notify_one();
                return true;
            }
            if (claimed_ == part) {
                // Nobody has it: the scan's own, and its place in the ring is
                // free for the part a window ahead.
                claimed_ = part + 1;
                taken_ = part + 1;
                lock.unlock();
                room_.notify_one();
                return false;
            }
            if (claimed_ < job_.parts && claimed_ < taken_ + ring_parts_) {
                // Another part waits for a thread: rather than wait for the
                // one it needs, the scan's thread computes that one, as a
                // worker would, and then looks again.
                compute_into_ring(lock);
                lock.unlock();
                interruption_point();
                lock.lock();
                continue;
            }
            if (computed_.wait_for(lock, scan_wait_slice) == std::cv_status::timeout) {
                lock.unlock();
                interruption_point();
                lock.lock();
            }
        }
    }

  private:
    std::size_t slot(int part) const { return static_cast<std::size_t>(part % ring_parts_); }

    void work(std::stop_token stop) {
        // The coprocessor's precision and exception masks, as the scan's
        // thread has them from start-up.
        prepare_x87();
        std::unique_lock lock(mutex_);
        for (;;) {
            const bool go = room_.wait(lock, stop, [this] {
                return claimed_ >= job_.parts || claimed_ < taken_ + ring_parts_;
            });
            if (!go || claimed_ >= job_.parts) {
                return;
            }
            compute_into_ring(lock);
        }
    }

    // Takes the next part nobody has taken and computes it into the ring,
    // with lock released meanwhile.
    void compute_into_ring(std::unique_lock<std::mutex>& lock) {
        const int part = claimed_++;
        lock.unlock();
        compute_part(job_, part, points_.data() + slot(part) * parts_points);
        lock.lock();
        stamps_[slot(part)] = part;
        computed_.notify_one();
    }

    const AheadJob& job_;
    const int ring_parts_;
    std::mutex mutex_;
    std::condition_variable computed_; // a part is in the ring (the scan waits for it)
    std::condition_variable_any room_; // the ring has room, or the scan moved on (workers wait)
    // Guarded by mutex_: the next part nobody has taken, the parts the scan
    // has had, and the part each place of the ring holds (-1: none yet).
    int claimed_ = 0;
    int taken_ = 0;
    std::vector<PointAhead> points_;
    std::vector<int> stamps_;
    // Last, so that they are asked to stop and joined before anything they use goes.
    std::vector<std::jthread> workers_;
};

} // namespace

std::unique_ptr<AheadHelpers> start_helpers(const AheadJob& job, int threads) {
    const int all = std::min(threads > 0 ? threads : usable_processors(), job.parts);
    if (all <= 1) {
        return nullptr;
    }
    return std::make_unique<WorkerThreads>(job, all - 1);
}
