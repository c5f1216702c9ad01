#include "desktop/task_count.h"

namespace dh {

void TaskCount::add() {
    std::lock_guard lock(mu_);
    ++live_;
}

void TaskCount::done() {
    // Notified under the lock: a waiter that wakes may destroy this object,
    // and it cannot wake before the lock is released.
    std::lock_guard lock(mu_);
    if (--live_ == 0) none_.notify_all();
}

size_t TaskCount::live() const {
    std::lock_guard lock(mu_);
    return live_;
}

void TaskCount::waitForNone() {
    std::unique_lock lock(mu_);
    none_.wait(lock, [this] { return live_ == 0; });
}

}  // namespace dh
