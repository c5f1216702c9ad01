/*
 * Runs a thread that wakes at each interval, passes new matches and then the counters to the
 * caller's callbacks, and ends when stop sets a flag and joins it. The shared results remember
 * what was already taken, so flushMatches never hands a match over twice. Matches recorded after
 * the last tick stay there until flushMatches is called again.
 */
#include "search/walk_reporter.h"

#include <chrono>
#include <new>
#include <system_error>
#include <vector>

#include "base/thread_scratch.h"

namespace dh::walk {

namespace {

constexpr std::chrono::milliseconds progressInterval{100};

void reportProgress(WalkState& w) {
    if (!w.opts.OnProgress) return;
    Stats s;
    s.Matches = w.results.count();
    // Read one by one while workers go on adding, so the numbers need not agree with each other.
    s.Dirs = w.counters.dirs.load(std::memory_order_relaxed);
    s.Files = w.counters.files.load(std::memory_order_relaxed);
    s.Errors = w.counters.errors.load(std::memory_order_relaxed);
    s.Skipped = w.counters.skipped.load(std::memory_order_relaxed);
    w.opts.OnProgress(s);
}

}  // namespace

void flushMatches(WalkState& w) {
    if (!w.opts.OnMatches) return;
    std::vector<Result> batch;
    w.results.takeNew(batch);
    if (!batch.empty()) w.opts.OnMatches(std::move(batch));
}

Reporter::Reporter(WalkState& w) : w_(w) {
    if (!w.opts.OnProgress && !w.opts.OnMatches) return;
    try {
        thread_ = std::thread([this] {
            ThreadScratchScope scratch;
            run();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the matches still arrive in the final hand-over.
    } catch (const std::bad_alloc&) {
    }
}

void Reporter::stop() {
    {
        std::lock_guard lock(mu_);
        done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Reporter::run() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now() + progressInterval;
    std::unique_lock lock(mu_);
    for (;;) {
        if (cv_.wait_until(lock, next, [this] { return done_; })) return;
        // Callbacks run unlocked, so stop can set done_ during a slow one; the next wait checks
        // done_ first and returns at once.
        lock.unlock();
        try {
            flushMatches(w_);
            reportProgress(w_);
        } catch (const std::bad_alloc&) {
            w_.failOutOfMemory();
        }
        lock.lock();
        next += progressInterval;
        // A pass begun at 100 ms that ends at 350 ms leaves next at 200; it becomes 350, so one
        // pass follows at once and the next is due at 450.
        if (auto now = clock::now(); next < now) next = now;
    }
}

}  // namespace dh::walk
