// The walk's worker threads, started as work appears: the first when the
// walk starts, then one more each time a directory is pushed while no
// worker waits for one, until `most` have started. A walk of a small tree
// thus starts one or two threads whatever the worker count, and no thread
// sits idle from the start. When the last started worker ends, `lastEnded`
// runs on its thread.
//
// Each worker holds a share of the pool's owner, so a worker that cannot end
// (stuck in a read the system does not give back) can be left behind once
// the walk has stopped: what it still touches stays valid until it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dh::walk {

class WorkerPool {
public:
    WorkerPool(int64_t most, std::function<void()> work, std::function<void()> lastEnded);
    ~WorkerPool();  // waits for the workers not left behind
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The object that owns the pool: every worker keeps a share of it.
    void setOwner(std::weak_ptr<const void> owner) { owner_ = std::move(owner); }
    // Starts one more worker unless `most` have started or the system has
    // no thread to give; false when none was started.
    bool grow();
    // Waits until every started worker has ended.
    void join();
    // The walk has stopped: joinOrLeave waits at most its grace from now on.
    void stop();
    // Waits until every started worker has ended or, once stop has been
    // called, for at most `grace` more; the workers still running then are
    // left to end on their own. True when every worker had ended.
    bool joinOrLeave(std::chrono::milliseconds grace);
    int64_t started() const { return started_.load(std::memory_order_relaxed); }

private:
    void runOne();
    // Joins the ended workers' threads and leaves the others; true when
    // none was left.
    bool collect(std::unique_lock<std::mutex>& lock);

    const int64_t most_;
    const std::function<void()> work_;
    const std::function<void()> lastEnded_;
    std::atomic<int64_t> started_{0};
    std::atomic<bool> full_{false};  // no more will start
    std::mutex mu_;
    std::condition_variable allEnded_;  // live_ reached 0, or stop
    int64_t live_ = 0;
    bool stopping_ = false;
    std::weak_ptr<const void> owner_;
    std::vector<std::thread> threads_;
};

}  // namespace dh::walk
