#include "search/dir_closer.h"

#include <algorithm>
#include <utility>

namespace dh::walk {

namespace {

// The batch the calling thread closes through, and whose closer it serves.
thread_local const DirCloser* batchOwner = nullptr;
thread_local platform::DirBatch* threadBatch = nullptr;

}  // namespace

DirCloser::DirCloser(HandleBudget& budget, size_t room, size_t threads)
    : budget_(budget),
      room_(room),
      batchSize_(std::min(room, kBatch)),
      // Held back only where that makes batches: two at the least.
      threadRoom_([&] {
          const size_t share = std::min(kThreadBatch, room / std::max<size_t>(threads, 1));
          return share >= 2 ? share : size_t{0};
      }()) {
    waiting_.reserve(room_);
    batch_.reserve(room_);
}

void DirCloser::useBatch(platform::DirBatch* batch) {
    flushMine();
    batchOwner = batch ? this : nullptr;
    threadBatch = batch;
    if (batch) batch->setCloseRoom(threadRoom_);
}

platform::DirBatch* DirCloser::batchOfThread() const { return batchOwner == this ? threadBatch : nullptr; }

void DirCloser::flushMine() {
    if (platform::DirBatch* b = batchOfThread()) closed(b->flush());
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
    if (platform::DirBatch* b = batchOfThread()) {
        closed(b->close(std::move(dir)));
        return;
    }
    dir.close();
    budget_.give();
}

void DirCloser::offThread() {
    std::lock_guard lock(mu_);
    offThread_ = true;
}

void DirCloser::run(const std::function<bool()>& between) {
    // The batches go to the system together, where it takes several closes
    // in one call.
    // (Where no more than one may wait, a batch would take a descriptor for nothing.)
    platform::DirBatch calls(room_ >= 2 ? platform::DirBatch::Mode::Best : platform::DirBatch::Mode::OneAtATime);
    calls.setCloseRoom(room_);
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
        size_t done = 0;
        for (platform::Dir& d : batch_) done += calls.close(std::move(d));
        closed(done + calls.flush());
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
    flushMine();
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
