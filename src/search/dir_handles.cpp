#include "search/dir_handles.h"

#include <chrono>
#include <utility>

#include "platform/platform.h"

namespace dh::walk {

namespace {

// With nothing left to release, an open that finds the process out of
// descriptors waits for the walk to give one back, up to this many times
// kNoHandlesWait (in all about two seconds).
constexpr int kNoHandlesWaits = 20;
constexpr std::chrono::milliseconds kNoHandlesWait{100};

bool outOfHandles(const Expected<platform::Dir>& dir) { return !dir && dir.error().is(ErrorKind::NoHandles); }

}  // namespace

// ---- OpenDir ---------------------------------------------------------------

OpenDir::~OpenDir() {
    if (dir_.isOpen()) owner_.closer_.retire(std::move(dir_));
}

const platform::Dir* OpenDir::use() {
    const uint32_t s = state_.fetch_add(kUser, std::memory_order_acq_rel);
    if (!(s & kReleased)) return &dir_;
    closeIfDone(state_.fetch_sub(kUser, std::memory_order_acq_rel) - kUser);
    return nullptr;
}

void OpenDir::unuse() { closeIfDone(state_.fetch_sub(kUser, std::memory_order_acq_rel) - kUser); }

bool OpenDir::release() {
    const uint32_t s = state_.fetch_or(kReleased, std::memory_order_acq_rel);
    if (s & kReleased) return false;
    closeIfDone(s | kReleased);
    return true;
}

void OpenDir::closeIfDone(uint32_t state) {
    uint32_t expect = kReleased;
    if (state != kReleased ||
        !state_.compare_exchange_strong(expect, kReleased | kClosed, std::memory_order_acq_rel))
        return;
    if (!dir_.isOpen()) return;
    dir_.close();
    owner_.budget_.give();
}

// ---- one handle per open directory -----------------------------------------

class DirHandles::Slot {
public:
    explicit Slot(DirHandles& h) : h_(h), held_(h_.budget_.take([&h] { h.reclaim(); })) {}
    struct IfFree {};
    Slot(DirHandles& h, IfFree) : h_(h), held_(h_.budget_.tryTake()) {}
    ~Slot() {
        if (held_) h_.budget_.give();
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
    : shares_(divideBudget(budget, workers)),
      links_(links),
      budget_(budget, waitLimit),
      closer_(budget_, static_cast<size_t>(shares_.closing), static_cast<size_t>(std::max<int64_t>(workers, 1))) {}

// The root goes to the closer like any directory; what waits there is
// closed when the closer goes.
DirHandles::~DirHandles() { root_.reset(); }

// ---- opening ---------------------------------------------------------------

Expected<platform::Dir> DirHandles::openRoot(std::string_view path) {
    std::string p(path);
    auto dir = platform::openDir(p);
    if (dir) belowAt_ = path.size() + (path.empty() || path.back() == '/' || path.back() == '\\' ? 0 : 1);
    return dir;
}

std::optional<Expected<platform::Dir>> DirHandles::openBelow(OpenDir& from, std::string_view path) {
    const platform::Dir* at = from.use();
    if (!at) return std::nullopt;
    size_t rel = from.pathLen_;
    while (rel < path.size() && platform::isSeparator(path[rel])) ++rel;
    auto dir = platform::openDirBelow(*at, path.substr(rel), links_);
    from.unuse();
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
        // Released: the nearest directory above that is still open, as far
        // as the chain of directories still held reaches.
        for (std::shared_ptr<OpenDir> up = parent->above_.lock(); up && up != root_; up = up->above_.lock())
            if (auto dir = openBelow(*up, path)) return std::move(*dir);
    }
    if (!root_ || belowAt_ > path.size()) return fail(Error("open " + std::string(path) + ": no open root"));
    // The root is never released: no use() needed.
    return platform::openDirBelow(root_->dir_, path.substr(belowAt_), links_);
}

Expected<std::shared_ptr<OpenDir>> DirHandles::open(std::string_view path, size_t nameAt,
                                                    const std::shared_ptr<OpenDir>& parent) {
    if (!platform::pathWithinLimit(path)) return fail(Error("open: path too long for the system"));
    Slot slot(*this);
    if (!slot) {
        const char* why = budget_.stopped() ? "the walk stopped" : "no directory handle came free in time";
        return fail(Error("open " + std::string(path) + ": " + why, ErrorKind::NoHandles));
    }
    return openWith(slot, path, nameAt, parent, true);
}

Expected<std::shared_ptr<OpenDir>> DirHandles::openIfFree(std::string_view path, size_t nameAt,
                                                          const std::shared_ptr<OpenDir>& parent) {
    if (!platform::pathWithinLimit(path)) return fail(Error("open: path too long for the system"));
    Slot slot(*this, Slot::IfFree{});
    if (!slot) return fail(Error("open " + std::string(path) + ": no directory handle free", ErrorKind::NoHandles));
    return openWith(slot, path, nameAt, parent, false);
}

Expected<std::shared_ptr<OpenDir>> DirHandles::openWith(Slot& slot, std::string_view path, size_t nameAt,
                                                        const std::shared_ptr<OpenDir>& parent, bool makeRoom) {
    auto made = std::make_shared<OpenDir>(OpenDir::Token{}, *this);
    auto dir = makeRoom ? openMakingRoom(path, nameAt, parent.get()) : openOnce(path, nameAt, parent.get());
    if (!dir) return fail(dir.error());
    made->dir_ = std::move(*dir);
    made->above_ = parent;
    made->pathLen_ = path.size();
    slot.handOver();
    if (nameAt == 0) root_ = made;
    return made;
}

Expected<platform::Dir> DirHandles::openMakingRoom(std::string_view path, size_t nameAt, OpenDir* parent) {
    auto dir = openOnce(path, nameAt, parent);
    if (!outOfHandles(dir)) return dir;
    // What the walk is done with goes first, then kept directories one at
    // a time (but not the parent this one opens relative to)...
    closer_.closeWaiting();
    dir = openOnce(path, nameAt, parent);
    while (outOfHandles(dir) && evictOne(parent)) dir = openOnce(path, nameAt, parent);
    // ...then the open waits for a directory being read to be closed.
    for (int i = 0; outOfHandles(dir) && i < kNoHandlesWaits && !budget_.stopped(); ++i) {
        budget_.awaitGive(kNoHandlesWait);
        dir = openOnce(path, nameAt, parent);
    }
    return dir;
}

// ---- opening ahead ---------------------------------------------------------

DirHandles::ThreadCalls::ThreadCalls(DirHandles& handles)
    : handles_(handles),
      batch_(handles.closer_.threadRoom() > 0 ? platform::DirBatch::Mode::Best
                                              : platform::DirBatch::Mode::OneAtATime) {
    handles_.closer_.useBatch(&batch_);
}

DirHandles::ThreadCalls::~ThreadCalls() { handles_.closer_.useBatch(nullptr); }

bool DirHandles::batches() const {
    const platform::DirBatch* b = closer_.batchOfThread();
    return b && b->batched();
}

void DirHandles::openAhead(const std::shared_ptr<OpenDir>& parent, size_t prefixLen,
                           std::span<const std::string_view> names, std::vector<platform::Dir>& dirs,
                           std::vector<std::shared_ptr<OpenDir>>& out) {
    out.clear();
    out.resize(names.size());
    platform::DirBatch* batch = closer_.batchOfThread();
    if (!batch || names.empty()) return;
    // A handle for each of the last ones, while the keeping share lasts.
    size_t first = names.size();
    while (first > 0 && budget_.inUse() < shares_.keeping && budget_.tryTake()) --first;
    if (first == names.size()) return;
    closer_.closed(batch->openEach(parent->dir_, names.subspan(first), links_, dirs));
    for (size_t i = first; i < names.size(); ++i) {
        platform::Dir& d = dirs[i - first];
        if (!d.isOpen()) {
            budget_.give();
            continue;
        }
        // No user until the worker that pops it takes it over.
        auto made = std::make_shared<OpenDir>(OpenDir::Token{}, *this, 0);
        made->dir_ = std::move(d);
        made->above_ = parent;
        made->pathLen_ = prefixLen + names[i].size();
        out[i] = std::move(made);
    }
}

// ---- keeping and releasing -------------------------------------------------

bool DirHandles::keep(const OpenDir& dir) const {
    if (&dir == root_.get()) return true;  // open until the end anyway
    return budget_.inUse() < shares_.keeping;
}

bool DirHandles::evictOne(const OpenDir* spare) {
    bool evicted = false;
    // The stack is visited oldest first: the directories least likely to
    // be needed again soon.
    if (forEachKept_)
        forEachKept_([&](OpenDir& dir) {
            if (!evicted && &dir != spare && &dir != root_.get()) evicted = dir.release();
        });
    return evicted;
}

void DirHandles::reclaim() {
    const int64_t before = budget_.inUse();
    closer_.closeWaiting();
    if (budget_.inUse() >= before) evictOne(nullptr);
}

}  // namespace dh::walk
