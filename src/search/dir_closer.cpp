#include "search/dir_closer.h"

#include <utility>

namespace dh::walk {

DirCloser::~DirCloser() { closeInline(); }

void DirCloser::add(std::unique_ptr<const platform::Dir> dir) {
    {
        std::lock_guard lock(mu_);
        if (!ended_ && waiting_.size() < kMaxWaiting) {
            waiting_.push_back(std::move(dir));
            if (waiting_.size() == kBatch) cv_.notify_one();
            return;
        }
    }
    dir.reset();  // closed here, outside the lock
}

void DirCloser::run() {
    std::vector<std::unique_ptr<const platform::Dir>> batch;
    std::unique_lock lock(mu_);
    for (;;) {
        cv_.wait(lock, [this] { return waiting_.size() >= kBatch || finished_; });
        batch.swap(waiting_);
        const bool last = finished_;
        busy_ = true;
        lock.unlock();
        batch.clear();  // closes them
        lock.lock();
        busy_ = false;
        idle_.notify_all();
        if (last && waiting_.empty()) break;
    }
    ended_ = true;
}

void DirCloser::closeWaiting() {
    std::vector<std::unique_ptr<const platform::Dir>> batch;
    std::unique_lock lock(mu_);
    batch.swap(waiting_);
    // A batch that run() is closing right now must be closed too.
    idle_.wait(lock, [this] { return !busy_; });
    lock.unlock();
    batch.clear();
}

void DirCloser::closeInline() {
    finish();
    run();
}

void DirCloser::finish() {
    {
        std::lock_guard lock(mu_);
        finished_ = true;
    }
    cv_.notify_one();
}

}  // namespace dh::walk
