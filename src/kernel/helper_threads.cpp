// The helpers of a scan as worker threads: each takes the next part nobody
// has taken, computes it into a ring of parts the scan has not had yet, and
// goes on, at most the ring's length ahead of the scan. The parts are taken
// and handed over through atomics; a thread sleeps (on a condition variable)
// only when there is nothing for it to do for a while: a worker when the ring
// is full, the scan when the part it needs is still being computed and there
// is no other part it could compute meanwhile.
//
// The threads are the process's, kept from one scan to the next (HelperPool):
// the first scan that wants them makes one, which makes two more, each of
// which makes two more, and so on, so that all are there within a few thread
// starts while the scan computes its own parts; each blocks on a condition
// variable while no scan has work for it, and takes no processor time then.
#include "kernel/columns_ahead.h"
#include "platform/arithmetic/arithmetic.h"
#include "platform/process/interruption_point.h"
#include "platform/process/system.h"
#include "platform/process/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How long the scan sleeps for a part before it passes its interruption
// point again: a signal is acted on within this, however long a part takes.
constexpr std::chrono::milliseconds scan_wait_slice{2};

// How long the scan looks for its part before it sleeps: a part of a cheap
// view takes a few microseconds, less than waking a sleeping thread.
constexpr std::chrono::microseconds scan_spin{100};

// How far the workers go ahead of the scan, in parts per thread: far enough
// that a worker rarely waits for the scan to take what it has computed, and
// no farther, so that what is computed in vain when the scan stops (a trap, a
// signal) stays a small share of the picture.
constexpr int parts_ahead_per_thread = 4;

class WorkerThreads;

// The process's helper threads, shared by the scans one after another.
class HelperPool {
  public:
    // Up to seats threads of the pool take part in scan's work from now on,
    // more being made where the pool has fewer; returns at once.
    void offer(WorkerThreads* scan, int seats);
    // No more threads for scan: returns once none runs its work.
    void withdraw();

  private:
    void make_threads(int at_most);
    void serve(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any offered_; // a scan has seats (the idle threads sleep on it)
    std::condition_variable left_;        // the last thread left a scan (withdraw waits on it)
    WorkerThreads* scan_ = nullptr;
    int seats_ = 0;
    int running_ = 0;          // threads in scan_'s work
    int wanted_ = 0;           // the most threads a scan has asked for
    int made_ = 0;             // threads made or being made
    bool cannot_make_ = false; // the system gave no more
    std::vector<std::jthread> threads_;
};

// The pool lives as long as the process: its threads sleep in it until the
// process ends, so it is never destroyed (a static's destructor at exit
// would wait for threads that sleep for good).
HelperPool& helper_pool() {
    static HelperPool* const pool = new HelperPool;
    return *pool;
}

class WorkerThreads final : public AheadHelpers {
  public:
    WorkerThreads(const AheadJob& job, int workers, int first_part)
        : job_(job), ring_parts_(std::min(job.parts, parts_ahead_per_thread * (workers + 1))),
          claimed_(first_part), taken_(first_part),
          points_(static_cast<std::size_t>(ring_parts_) * parts_points),
          stamps_(static_cast<std::size_t>(ring_parts_)) {
        for (std::atomic<int>& stamp : stamps_) {
            stamp.store(-1);
        }
        helper_pool().offer(this, workers);
    }

    ~WorkerThreads() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_.store(true);
        }
        room_.notify_all();
        helper_pool().withdraw();
    }

    // A pool thread's part in the scan: parts until there are none left, or
    // until the scan stops.
    void work() {
        while (!stopping_.load()) {
            int next = claimed_.load();
            if (next >= job_.parts) {
                return;
            }
            if (next >= taken_.load() + ring_parts_) {
                std::unique_lock lock(mutex_);
                workers_sleeping_.fetch_add(1);
                room_.wait(lock, [this] { return stopping_.load() || has_room_for_workers(); });
                workers_sleeping_.fetch_sub(1);
                continue;
            }
            if (claimed_.compare_exchange_weak(next, next + 1)) {
                compute_into_ring(next);
            }
        }
    }

    bool take(int part, PointAhead* out) override {
        auto spin_until = std::chrono::steady_clock::now() + scan_spin;
        for (;;) {
            if (stamps_[slot(part)].load() == part) {
                const PointAhead* computed = points_.data() + slot(part) * parts_points;
                std::copy(computed, computed + job_.part_size(part), out);
                taken(part);
                return true;
            }
            int next = claimed_.load();
            if (next == part && claimed_.compare_exchange_strong(next, part + 1)) {
                // Nobody has it: the scan's own, and its place in the ring is
                // free for the part a ring's length ahead.
                taken(part);
                return false;
            }
            if (next > part && next < job_.parts && next < taken_.load() + ring_parts_ &&
                claimed_.compare_exchange_strong(next, next + 1)) {
                // Another part waits for a thread: rather than wait for the
                // one it needs, the scan's thread computes that one, as a
                // worker would, and then looks again.
                compute_into_ring(next);
                interruption_point();
                spin_until = std::chrono::steady_clock::now() + scan_spin;
                continue;
            }
            if (std::chrono::steady_clock::now() < spin_until) {
                std::this_thread::yield();
                continue;
            }
            {
                std::unique_lock lock(mutex_);
                scan_sleeps_.store(true);
                computed_.wait_for(lock, scan_wait_slice,
                                   [&] { return stamps_[slot(part)].load() == part; });
                scan_sleeps_.store(false);
            }
            interruption_point();
            spin_until = std::chrono::steady_clock::now() + scan_spin;
        }
    }

  private:
    std::size_t slot(int part) const { return static_cast<std::size_t>(part % ring_parts_); }

    // The scan has had part. Workers that sleep on a full ring are woken
    // once half of it is free again, not for every part, which would cost
    // a wake-up per part, as long as a cheap part takes to compute.
    void taken(int part) {
        taken_.store(part + 1);
        if (workers_sleeping_.load() > 0 && has_room_for_workers()) {
            const std::lock_guard lock(mutex_);
            room_.notify_all();
        }
    }

    bool has_room_for_workers() const {
        const int next = claimed_.load();
        return next >= job_.parts || next <= taken_.load() + ring_parts_ / 2;
    }

    void compute_into_ring(int part) {
        compute_part(job_, part, points_.data() + slot(part) * parts_points);
        stamps_[slot(part)].store(part);
        if (scan_sleeps_.load()) {
            const std::lock_guard lock(mutex_);
            computed_.notify_one();
        }
    }

    const AheadJob& job_;
    const int ring_parts_;
    // The next part nobody has taken, and the parts the scan has had.
    std::atomic<int> claimed_;
    std::atomic<int> taken_;
    // The ring, and the part each of its places holds (-1: none yet), stored
    // once the part's points are in.
    std::vector<PointAhead> points_;
    std::vector<std::atomic<int>> stamps_;
    // For sleeping: who sleeps, and on what.
    std::mutex mutex_;
    std::condition_variable computed_; // a part is in the ring (the scan sleeps on it)
    std::condition_variable room_;     // the ring has room (workers sleep on it)
    std::atomic<bool> scan_sleeps_{false};
    std::atomic<int> workers_sleeping_{0};
    std::atomic<bool> stopping_{false}; // the scan is over: the workers leave
};

void HelperPool::offer(WorkerThreads* scan, int seats) {
    int to_make = 0;
    {
        const std::lock_guard lock(mutex_);
        scan_ = scan;
        seats_ = seats;
        wanted_ = std::max(wanted_, seats);
        to_make = made_ < wanted_ ? 1 : 0;
    }
    offered_.notify_all();
    // One thread from the scan's, which makes the others.
    make_threads(to_make);
}

void HelperPool::withdraw() {
    std::unique_lock lock(mutex_);
    seats_ = 0;
    scan_ = nullptr;
    left_.wait(lock, [this] { return running_ == 0; });
}

void HelperPool::make_threads(int at_most) {
    for (int i = 0; i < at_most; ++i) {
        {
            const std::lock_guard lock(mutex_);
            if (made_ >= wanted_ || cannot_make_) {
                return;
            }
            ++made_;
        }
        try {
            std::jthread thread =
                start_worker_thread([this](std::stop_token stop) { serve(stop); });
            const std::lock_guard lock(mutex_);
            threads_.push_back(std::move(thread));
        } catch (const std::system_error&) {
            // As many as the system gives; the scan computes the rest.
            const std::lock_guard lock(mutex_);
            --made_;
            cannot_make_ = true;
            return;
        }
    }
}

void HelperPool::serve(std::stop_token stop) {
    // Two more threads where the pool wants them, before this one works.
    make_threads(2);
    // The coprocessor's precision and exception masks, as the scan's
    // thread has them from start-up.
    prepare_x87();
    std::unique_lock lock(mutex_);
    for (;;) {
        offered_.wait(lock, stop, [this] { return seats_ > 0; });
        if (stop.stop_requested()) {
            return;
        }
        --seats_;
        ++running_;
        WorkerThreads* const scan = scan_;
        lock.unlock();
        scan->work();
        lock.lock();
        if (--running_ == 0) {
            left_.notify_all();
        }
    }
}

} // namespace

// The helpers cost the scan's thread one thread's start on the first scan
// (the pool's others start on their own), and on every scan the wake-ups,
// the hand-over of each part and the wait for the last ones, with every
// processor's share of the machine's own work (the system's and other
// programs' threads woken meanwhile): worth it for the parts left from some
// 600,000 iterations, a millisecond of one thread's lanes or of the
// coprocessor's interleaved loop (2 to 4 ns each), so that a view whose
// points escape at once never starts them.
const double helpers_worth_iterations = 600'000;

std::unique_ptr<AheadHelpers> start_helpers(const AheadJob& job, int threads, int first_part) {
    const int all = std::min(threads > 0 ? threads : usable_processors(), job.parts - first_part);
    if (all <= 1) {
        return nullptr;
    }
    return std::make_unique<WorkerThreads>(job, all - 1, first_part);
}
