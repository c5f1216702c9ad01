// Where the page's calls run: off the window thread, on at most `maxThreads`
// threads that start on demand (with startThread, as search tasks do) and end
// when no call waits; calls beyond them wait in a queue of at most
// `maxQueued`. Every thread counts in the given TaskCount while it lives, so
// the window's owner sees it at shutdown together with the search tasks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "base/error.h"
#include "desktop/task_count.h"

namespace dh {

class CallExecutor {
public:
    CallExecutor(TaskCount& tasks, size_t maxThreads, size_t maxQueued);
    CallExecutor(const CallExecutor&) = delete;
    CallExecutor& operator=(const CallExecutor&) = delete;

    // Queues `job` to run on one of the threads. Fails, and `job` never runs,
    // when the queue is full or when no thread runs and none can be started.
    Status submit(std::function<void()> job);

private:
    struct Job {
        uint64_t number;
        std::function<void()> run;
    };

    void work();

    TaskCount& tasks_;
    const size_t maxThreads_;
    const size_t maxQueued_;

    std::mutex mu_;
    std::deque<Job> queue_;
    size_t threads_ = 0;  // started and not yet ended, or being started
    uint64_t submitted_ = 0;
};

}  // namespace dh
