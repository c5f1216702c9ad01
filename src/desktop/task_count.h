// The search tasks a service has started that have not ended yet. This is
// the service's process-lifetime book-keeping, apart from its registry of
// searches: a task outlives its registration by its last few steps, and the
// owner of the service needs to know of it (to wait for it, or to end the
// process without meeting it half-way).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace dh {

class TaskCount {
public:
    // Before a task is started.
    void add();
    // By the task as its very last step, or for a task that could not start.
    void done();
    size_t live() const;
    void waitForNone();

private:
    mutable std::mutex mu_;
    std::condition_variable none_;
    size_t live_ = 0;
};

}  // namespace dh
