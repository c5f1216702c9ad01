// The walk's worker threads, started as work appears: the first when the
// walk starts, then one more each time a directory is pushed while no
// worker waits for one, until `most` have started. A walk of a small tree
// thus starts one or two threads whatever the worker count, and no thread
// sits idle from the start. When the last started worker ends, `lastEnded`
// runs on its thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dh::walk {

class WorkerPool {
public:
    WorkerPool(int64_t most, std::function<void()> work, std::function<void()> lastEnded);
    ~WorkerPool();  // waits for the workers
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts one more worker unless `most` have started or the system has
    // no thread to give; false when none was started.
    bool grow();
    // Waits until every started worker has ended.
    void join();

private:
    void runOne();

    const int64_t most_;
    const std::function<void()> work_;
    const std::function<void()> lastEnded_;
    std::atomic<int64_t> started_{0};
    std::atomic<bool> full_{false};  // no more will start
    std::mutex mu_;
    std::condition_variable allEnded_;
    int64_t live_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace dh::walk
