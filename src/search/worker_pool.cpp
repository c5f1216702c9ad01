#include "search/worker_pool.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace dh::walk {

WorkerPool::WorkerPool(int64_t most, std::function<void()> work, std::function<void()> lastEnded)
    : most_(most), work_(std::move(work)), lastEnded_(std::move(lastEnded)) {}

WorkerPool::~WorkerPool() { join(); }

bool WorkerPool::grow() {
    if (full_.load(std::memory_order_relaxed)) return false;
    std::lock_guard lock(mu_);
    if (started_.load(std::memory_order_relaxed) >= most_) {
        full_.store(true, std::memory_order_relaxed);
        return false;
    }
    try {
        if (threads_.size() == threads_.capacity()) threads_.reserve(std::max<size_t>(16, 2 * threads_.size()));
        ++live_;
        threads_.emplace_back([this] { runOne(); });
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
        if (lastEnded_) lastEnded_();
        std::lock_guard lock(mu_);
        allEnded_.notify_all();
    }
}

void WorkerPool::join() {
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(mu_);
        allEnded_.wait(lock, [this] { return live_ == 0; });
        full_.store(true, std::memory_order_relaxed);
        ended.swap(threads_);
    }
    for (std::thread& t : ended) t.join();
}

}  // namespace dh::walk
