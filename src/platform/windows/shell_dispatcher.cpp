// Work for the window thread from other threads: a queue under a mutex and
// one posted message that wakes the window to run what is queued.
#include "platform/windows/shell_win.h"

namespace dh::shell::win {

void Dispatcher::attach(HWND window) {
    std::lock_guard lock(mu_);
    window_ = window;
    threadId_ = GetCurrentThreadId();
}

void Dispatcher::detach() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mu_);
        window_ = nullptr;
        dropped.swap(tasks_);
    }
    // Destroyed outside the lock: a task may own things that post again.
}

bool Dispatcher::post(std::function<void()> task) {
    std::lock_guard lock(mu_);
    if (!window_) return false;
    tasks_.push_back(std::move(task));
    if (!wakePosted_) {
        if (!PostMessageW(window_, kRunMessage, 0, 0)) {
            tasks_.pop_back();
            return false;
        }
        wakePosted_ = true;
    }
    return true;
}

void Dispatcher::runPending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mu_);
        wakePosted_ = false;
        batch.swap(tasks_);
    }
    // A task may open a modal loop (the folder picker) that runs later
    // batches in the meantime; each batch is its own.
    for (auto& task : batch) task();
}

}  // namespace dh::shell::win
