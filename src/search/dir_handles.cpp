#include "search/dir_handles.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace dh::walk {

namespace {

// More than this many directories open at once buys nothing: a tree needs
// one kept directory per level with subdirectories still waiting.
constexpr int64_t kMostOpen = 65536;
// Opens that find the process out of descriptors are tried again this many
// times, waiting a little longer each time (in all about two seconds) for
// the rest of the process to give some back.
constexpr int kNoHandlesRetries = 12;
// How often an open waiting for a handle releases the kept directories again.
constexpr std::chrono::milliseconds kReclaimEvery{100};

}  // namespace

int64_t handleBudget(std::optional<int64_t> left, int64_t workers) {
    if (!left) return kMostOpen;
    const int64_t rest = std::min<int64_t>(16, *left / 4);
    const int64_t moments = std::min<int64_t>(workers, *left / 4);
    return std::clamp<int64_t>(*left - rest - moments, 2, kMostOpen);
}

// ---- OpenDir ---------------------------------------------------------------

OpenDir::~OpenDir() {
    if (dir_.isOpen()) owner_.retire(std::move(dir_));
}

const platform::Dir* OpenDir::use() {
    const uint32_t s = state_.fetch_add(kUser, std::memory_order_acq_rel);
    if (!(s & kReleased)) return &dir_;
    closeIfDone(state_.fetch_sub(kUser, std::memory_order_acq_rel) - kUser);
    return nullptr;
}

void OpenDir::unuse() { closeIfDone(state_.fetch_sub(kUser, std::memory_order_acq_rel) - kUser); }

void OpenDir::release() {
    const uint32_t s = state_.fetch_or(kReleased, std::memory_order_acq_rel);
    if (!(s & kReleased)) closeIfDone(s | kReleased);
}

void OpenDir::closeIfDone(uint32_t state) {
    uint32_t expect = kReleased;
    if (state != kReleased ||
        !state_.compare_exchange_strong(expect, kReleased | kClosed, std::memory_order_acq_rel))
        return;
    if (!dir_.isOpen()) return;
    dir_.close();
    owner_.give();
}

// ---- the budget ------------------------------------------------------------

class DirHandles::Slot {
public:
    explicit Slot(DirHandles& h) : h_(h), held_(h_.take()) {}
    ~Slot() {
        if (held_) h_.give();
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    explicit operator bool() const { return held_; }
    void handOver() { held_ = false; }

private:
    DirHandles& h_;
    bool held_;
};

DirHandles::DirHandles(int64_t budget, int64_t workers, platform::Links links, std::chrono::milliseconds waitLimit)
    : limit_(budget),
      // Room for the root, the directories being read and the closer's batch.
      keepLimit_(budget - 1 - std::min(workers, budget / 2) - std::min<int64_t>(budget / 8, kBatch)),
      links_(links),
      waitLimit_(waitLimit),
      maxWaiting_(static_cast<size_t>(std::clamp<int64_t>(budget / 8, 0, 256))),
      batchSize_(std::min(maxWaiting_, static_cast<size_t>(kBatch))) {
    waiting_.reserve(maxWaiting_);
    batch_.reserve(maxWaiting_);
}

DirHandles::~DirHandles() {
    root_.reset();
    {
        std::lock_guard lock(closeMu_);
        ended_ = true;
    }
    for (platform::Dir& d : waiting_) d.close();
    waiting_.clear();
}

bool DirHandles::tryTake() {
    if (open_.fetch_add(1) < limit_) return true;
    open_.fetch_sub(1);
    return false;
}

bool DirHandles::take() {
    if (tryTake()) return true;
    const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
    while (!stopped_.load()) {
        reclaim();
        // Every handle is with a worker reading a directory, or kept for
        // subdirectories that have waited since the last reclaim: wait for
        // one to be given back, and now and then release the kept ones again.
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + kReclaimEvery);
        bool got = false;
        {
            std::unique_lock lock(slotMu_);
            waitingForSlot_.fetch_add(1);
            slotFreed_.wait_until(lock, until, [&] { return stopped_.load() || (got = tryTake()); });
            waitingForSlot_.fetch_sub(1);
        }
        if (got) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return false;
}

void DirHandles::stop() {
    stopped_.store(true);
    std::lock_guard lock(slotMu_);
    slotFreed_.notify_all();
}

void DirHandles::give() {
    open_.fetch_sub(1);
    if (waitingForSlot_.load() > 0) {
        std::lock_guard lock(slotMu_);
        slotFreed_.notify_all();
    }
}

// ---- opening ---------------------------------------------------------------

Expected<platform::Dir> DirHandles::openRoot(std::string_view path) {
    std::string p(path);
    auto dir = platform::openDir(p);
    if (dir) belowAt_ = path.size() + (path.empty() || path.back() == '/' || path.back() == '\\' ? 0 : 1);
    return dir;
}

Expected<platform::Dir> DirHandles::openOnce(std::string_view path, size_t nameAt, OpenDir* parent) {
    if (nameAt == 0) return openRoot(path);
    if (parent) {
        if (const platform::Dir* p = parent->use()) {
            auto dir = platform::openDirAt(*p, path.substr(nameAt), links_);
            parent->unuse();
            return dir;
        }
    }
    if (!root_ || belowAt_ > path.size()) return fail(Error("open " + std::string(path) + ": no open root"));
    // The root is never released: no use() needed.
    return platform::openDirBelow(root_->dir_, path.substr(belowAt_), links_);
}

Expected<std::shared_ptr<OpenDir>> DirHandles::open(std::string_view path, size_t nameAt, OpenDir* parent) {
    Slot slot(*this);
    if (!slot) {
        const char* why = stopped_.load() ? "the walk stopped" : "no directory handle came free in time";
        return fail(Error("open " + std::string(path) + ": " + why, ErrorKind::NoHandles));
    }
    auto made = std::make_shared<OpenDir>(OpenDir::Token{}, *this);
    auto dir = openOnce(path, nameAt, parent);
    for (int attempt = 0; !dir && dir.error().is(ErrorKind::NoHandles) && attempt < kNoHandlesRetries; ++attempt) {
        // The process has run out of descriptors (they are shared with the
        // rest of it): let go of what this walk can spare and try again.
        reclaim();
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::min(attempt, 8)));
        dir = openOnce(path, nameAt, parent);
    }
    if (!dir) return fail(dir.error());
    made->dir_ = std::move(*dir);
    slot.handOver();
    if (nameAt == 0) root_ = made;
    return made;
}

// ---- keeping and releasing -------------------------------------------------

bool DirHandles::keep(const OpenDir& dir) const {
    if (&dir == root_.get()) return true;  // open until the end anyway
    return open_.load(std::memory_order_relaxed) < keepLimit_;
}

void DirHandles::release(OpenDir& dir) {
    if (&dir != root_.get()) dir.release();
}

void DirHandles::releaseKept() {
    if (forEachKept_) forEachKept_([this](OpenDir& dir) { release(dir); });
}

void DirHandles::reclaim() {
    closeWaiting();
    releaseKept();
}

// ---- closing ---------------------------------------------------------------

void DirHandles::retire(platform::Dir dir) {
    {
        std::lock_guard lock(closeMu_);
        if (offThread_ && !ended_ && waiting_.size() < maxWaiting_) {
            waiting_.push_back(std::move(dir));  // never allocates: room was reserved
            if (waiting_.size() == 1 || waiting_.size() == batchSize_) closeCv_.notify_one();
            return;
        }
    }
    dir.close();
    give();
}

void DirHandles::closeOffThread() {
    std::lock_guard lock(closeMu_);
    offThread_ = true;
}

void DirHandles::runCloser() {
    std::vector<platform::Dir>& batch = batch_;
    std::unique_lock lock(closeMu_);
    for (;;) {
        // Asleep while nothing waits; once something does, a batch or
        // kLinger, whichever comes first.
        closeCv_.wait(lock, [this] { return !waiting_.empty() || finished_; });
        closeCv_.wait_for(lock, kLinger, [this] { return waiting_.size() >= batchSize_ || finished_; });
        // Swapping keeps both vectors' reserved room.
        batch.swap(waiting_);
        const bool last = finished_;
        closing_ = true;
        lock.unlock();
        for (platform::Dir& d : batch) {
            d.close();
            give();
        }
        batch.clear();
        lock.lock();
        closing_ = false;
        closeIdle_.notify_all();
        if (last && waiting_.empty()) break;
    }
    ended_ = true;
}

void DirHandles::closeWaiting() {
    std::unique_lock lock(closeMu_);
    // A batch that runCloser is closing right now is closed too by the
    // time this returns.
    closeIdle_.wait(lock, [this] { return !closing_; });
    for (platform::Dir& d : waiting_) {
        d.close();
        give();
    }
    waiting_.clear();
}

void DirHandles::finishCloser() {
    {
        std::lock_guard lock(closeMu_);
        finished_ = true;
    }
    closeCv_.notify_one();
}

}  // namespace dh::walk
