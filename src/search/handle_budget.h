// How many directories a walk may have open at once, how that number is
// divided, and the count of handles taken from it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace dh::walk {

// How many directories a walk may have open at once, out of `left` (the
// process's remaining descriptors; none: no limit) with `workers` workers:
// up to a quarter of what is left (at most 16) stays with the rest of the
// process, and two per worker and one more (at most another quarter) for
// the moments when an open takes a second descriptor and for the threads'
// batches of directory calls (platform::DirBatch), which may hold one. At
// least 2: the root and one directory being read; workers beyond the
// budget wait for a handle.
int64_t handleBudget(std::optional<int64_t> left, int64_t workers);

// The one place that says how a budget is divided. The parts add up to
// the budget.
struct BudgetShares {
    int64_t root = 1;  // open for the whole walk
    int64_t reading;   // directories being read, one per worker
    int64_t closing;   // finished directories waiting for the closer
    int64_t keeping;   // the rest: a directory is kept open for its
                       // subdirectories only while fewer than this many are open
};
BudgetShares divideBudget(int64_t budget, int64_t workers);

// The handles of a budget, taken one per open directory and given back
// when it is closed.
class HandleBudget {
public:
    HandleBudget(int64_t limit, std::chrono::milliseconds waitLimit);

    // A handle if one is free now.
    bool tryTake();
    // A handle, waiting up to the wait limit (of time the process runs)
    // for one to be given back;
    // `makeRoom` is called before waiting and now and then while waiting.
    // False when none came free in time or the budget is stopped.
    bool take(const std::function<void()>& makeRoom);
    // Gives back `n` handles (directories closed).
    void give(int64_t n = 1);
    // Waits up to `limit` for a handle to be given back (or the budget to
    // stop); false when none was.
    bool awaitGive(std::chrono::milliseconds limit);
    // Waits end now, and later ones fail at once.
    void stop();
    bool stopped() const { return stopped_.load(); }

    int64_t inUse() const { return used_.load(std::memory_order_relaxed); }
    int64_t limit() const { return limit_; }

private:
    const int64_t limit_;
    const std::chrono::milliseconds waitLimit_;
    std::atomic<int64_t> used_{0};
    std::atomic<int> waiting_{0};
    std::atomic<bool> stopped_{false};
    std::mutex mu_;
    std::condition_variable freed_;
};

}  // namespace dh::walk
