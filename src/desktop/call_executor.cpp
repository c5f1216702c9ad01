#include "desktop/call_executor.h"

#include <algorithm>
#include <utility>

#include "base/thread.h"

namespace dh {

CallExecutor::CallExecutor(TaskCount& tasks, size_t maxThreads, size_t maxQueued)
    : tasks_(tasks), maxThreads_(std::max<size_t>(maxThreads, 1)), maxQueued_(std::max<size_t>(maxQueued, 1)) {}

Status CallExecutor::submit(std::function<void()> job) {
    uint64_t number;
    {
        std::lock_guard lock(mu_);
        if (queue_.size() >= maxQueued_)
            return fail("too many calls at once: " + std::to_string(queue_.size()) + " are waiting");
        number = ++submitted_;
        queue_.push_back(Job{number, std::move(job)});
        if (threads_ >= maxThreads_) return {};  // a running thread takes it
        ++threads_;
    }

    tasks_.add();
    auto thread = startThread(&CallExecutor::work, this);
    if (thread) {
        thread->detach();
        return {};
    }
    tasks_.done();

    // Without a thread of its own the job still runs when another thread is
    // alive: a thread ends only after it has found the queue empty, under
    // the lock, and the job went in before.
    std::function<void()> dropped;
    {
        std::lock_guard lock(mu_);
        --threads_;
        if (threads_ > 0) return {};
        auto it = std::find_if(queue_.begin(), queue_.end(), [number](const Job& j) { return j.number == number; });
        if (it == queue_.end()) return {};  // taken by a thread that has ended since
        dropped = std::move(it->run);
        queue_.erase(it);
    }
    return fail(Error::wrap("run call: " + thread.error().text(), thread.error()));
}

void CallExecutor::work() {
    std::unique_lock lock(mu_);
    while (!queue_.empty()) {
        std::function<void()> run = std::move(queue_.front().run);
        queue_.pop_front();
        lock.unlock();
        run();
        run = nullptr;  // what the job holds goes before the thread counts as ended
        lock.lock();
    }
    --threads_;
    lock.unlock();
    tasks_.done();
}

}  // namespace dh
