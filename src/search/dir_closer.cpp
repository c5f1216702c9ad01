#include "search/dir_closer.h"

#include <algorithm>
#include <utility>

namespace dh::walk {

DirCloser::DirCloser(HandleBudget& budget, size_t room)
    : budget_(budget), room_(room), batchSize_(std::min(room, kBatch)) {
    waiting_.reserve(room_);
    batch_.reserve(room_);
}

DirCloser::~DirCloser() {
    for (platform::Dir& d : waiting_) {
        d.close();
        budget_.give();
    }
}

void DirCloser::retire(platform::Dir dir) {
    {
        std::lock_guard lock(mu_);
        if (offThread_ && !ended_ && waiting_.size() < room_) {
            waiting_.push_back(std::move(dir));  // never allocates: room was reserved
            if (waiting_.size() == 1 || waiting_.size() == batchSize_) work_.notify_one();
            return;
        }
    }
    dir.close();
    budget_.give();
}

void DirCloser::offThread() {
    std::lock_guard lock(mu_);
    offThread_ = true;
}

void DirCloser::run(const std::function<bool()>& between) {
    std::unique_lock lock(mu_);
    for (;;) {
        if (between && !finished_) {
            // Other work first, as long as there is some and no batch waits.
            lock.unlock();
            bool worked = between();
            // Said asleep before looking once more: work added after that
            // look pokes, work added before it is found.
            if (!worked) {
                asleep_.store(true);
                worked = between();
            }
            lock.lock();
            if (worked) {
                asleep_.store(false);
                if (waiting_.size() < batchSize_) continue;
            } else {
                // Asleep until a batch waits (or kLinger after the first
                // one), or more of the other work comes.
                work_.wait_for(lock, kLinger, [this] { return !waiting_.empty() || poked_ || finished_; });
                if (!poked_)
                    work_.wait_for(lock, kLinger,
                                   [this] { return waiting_.size() >= batchSize_ || poked_ || finished_; });
                asleep_.store(false);
                if (std::exchange(poked_, false) && waiting_.size() < batchSize_) continue;
            }
        } else {
            // Asleep while nothing waits; once something does, a batch or
            // kLinger, whichever comes first.
            work_.wait(lock, [this] { return !waiting_.empty() || finished_; });
            work_.wait_for(lock, kLinger, [this] { return waiting_.size() >= batchSize_ || finished_; });
        }
        // Swapping keeps both vectors' reserved room.
        batch_.swap(waiting_);
        const bool last = finished_;
        closing_ = true;
        lock.unlock();
        for (platform::Dir& d : batch_) {
            d.close();
            budget_.give();
        }
        batch_.clear();
        lock.lock();
        closing_ = false;
        idle_.notify_all();
        if (last && waiting_.empty()) break;
    }
    ended_ = true;
}

void DirCloser::poke() {
    if (!asleep_.load()) return;
    {
        std::lock_guard lock(mu_);
        poked_ = true;
    }
    work_.notify_one();
}

void DirCloser::closeWaiting() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return !closing_; });
    for (platform::Dir& d : waiting_) {
        d.close();
        budget_.give();
    }
    waiting_.clear();
}

void DirCloser::finish() {
    {
        std::lock_guard lock(mu_);
        finished_ = true;
    }
    work_.notify_one();
}

}  // namespace dh::walk
