#include "search/dir_stack.h"

#include <utility>

namespace dh::walk {

DirStack::DirStack(DirTask root) {
    tasks_.push_back(std::move(root));
    pending_ = 1;
}

bool DirStack::push(DirTask task) {
    bool noneIdle;
    {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(task));
        ++pending_;
        noneIdle = idle_ == 0;
    }
    if (!noneIdle) cv_.notify_one();
    return noneIdle;
}

bool DirStack::pop(DirTask& out) {
    std::unique_lock lock(mu_);
    ++idle_;
    while (tasks_.empty() && pending_ > 0) cv_.wait(lock);
    --idle_;
    if (tasks_.empty()) return false;
    out = std::move(tasks_.back());
    tasks_.pop_back();
    return true;
}

void DirStack::finish() {
    std::lock_guard lock(mu_);
    if (--pending_ == 0) cv_.notify_all();
}

}  // namespace dh::walk
