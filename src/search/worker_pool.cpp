/*
 * Runs one work function on a growing set of threads, then waits for them or leaves them behind.
 * The threads and the waiting calls share live_ under mu_: grow raises it, each ending worker
 * lowers it, and the one that reaches zero wakes the waiters. Every wait ends in collect, which
 * closes the pool to new threads before it joins or detaches the old.
 */
#include "search/worker_pool.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "base/thread_scratch.h"

namespace dh::walk {

WorkerPool::WorkerPool(int64_t most, std::function<void()> work, std::function<void()> lastEnded)
    : most_(most), work_(std::move(work)), lastEnded_(std::move(lastEnded)) {}

WorkerPool::~WorkerPool() { join(); }

bool WorkerPool::grow() {
    // Cheap way out without the lock; full_ never goes back to false, so a true seen here is
    // final.
    if (full_.load(std::memory_order_relaxed)) return false;
    std::lock_guard lock(mu_);
    if (full_.load(std::memory_order_relaxed)) return false;  // collected meanwhile
    // started_ only rises, so ended workers are not replaced: with most_ at 4, a fifth start is
    // refused even if all four have ended.
    if (started_.load(std::memory_order_relaxed) >= most_) {
        full_.store(true, std::memory_order_relaxed);
        return false;
    }
    try {
        if (threads_.size() == threads_.capacity()) threads_.reserve(std::max<size_t>(16, 2 * threads_.size()));
        ++live_;
        // The share is let go of on the worker's thread once it has ended,
        // before the thread's scratch objects go.
        threads_.emplace_back([this, owner = owner_.lock()]() mutable {
            ThreadScratchScope scratch;
            auto share = std::move(owner);
            runOne();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the ones started share the work.
        --live_;
        full_.store(true, std::memory_order_relaxed);
        return false;
    } catch (const std::bad_alloc&) {
        --live_;
        full_.store(true, std::memory_order_relaxed);
        return false;
    }
    started_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void WorkerPool::runOne() {
    work_();
    bool last;
    {
        std::lock_guard lock(mu_);
        last = --live_ == 0;
    }
    if (last) {
        // A waiter may already see live_ at zero, but it still joins this thread, so lastEnded_
        // has finished before join returns.
        if (lastEnded_) lastEnded_();
        std::lock_guard lock(mu_);
        allEnded_.notify_all();
    }
}

void WorkerPool::join() {
    std::unique_lock lock(mu_);
    allEnded_.wait(lock, [this] { return live_ == 0; });
    collect(lock);
}

void WorkerPool::stop() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    allEnded_.notify_all();
}

bool WorkerPool::joinOrLeave(std::chrono::milliseconds grace) {
    std::unique_lock lock(mu_);
    // The grace counts only from stop; until then the wait is unbounded.
    allEnded_.wait(lock, [this] { return live_ == 0 || stopping_; });
    allEnded_.wait_for(lock, grace, [this] { return live_ == 0; });
    return collect(lock);
}

bool WorkerPool::collect(std::unique_lock<std::mutex>& lock) {
    full_.store(true, std::memory_order_relaxed);
    const bool allEnded = live_ == 0;
    std::vector<std::thread> threads;
    threads.swap(threads_);
    // Must precede the joins: the last worker takes mu_ again after lowering live_ and could not
    // end while it was held here.
    lock.unlock();
    for (std::thread& t : threads) {
        if (allEnded)
            t.join();
        else
            t.detach();  // it holds its share of the owner
    }
    return allEnded;
}

}  // namespace dh::walk
