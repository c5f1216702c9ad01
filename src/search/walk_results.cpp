#include "search/walk_results.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"

namespace dh::walk {

void SharedResults::add(std::span<const Result> found) {
    if (found.empty()) return;
    {
        std::lock_guard lock(mu_);
        list_.append(found.data(), found.data() + found.size());
    }
    count_.fetch_add(static_cast<int64_t>(found.size()), std::memory_order_relaxed);
}

void SharedResults::takeNew(std::vector<Result>& out) {
    std::lock_guard lock(mu_);
    out.insert(out.end(), list_.begin() + static_cast<std::ptrdiff_t>(sent_), list_.end());
    sent_ = list_.size();
}

void SharedResults::absorb(PathStore&& paths) noexcept {
    std::lock_guard lock(mu_);
    paths_.absorb(std::move(paths));
}

namespace {

// Room is prepared once this many matches have been added.
constexpr size_t kPrepareFrom = 8192;

}  // namespace

bool SharedResults::prepareRoom(size_t ahead) {
    const Result* from;
    const Result* to;
    {
        std::lock_guard lock(mu_);
        // A small list is left alone: most walks find few matches.
        if (list_.size() < kPrepareFrom) return false;
        const size_t want = list_.size() + ahead;
        if (list_.capacity() < want) list_.reserve(std::max(want, 2 * list_.capacity()));
        const Result* begin = list_.data();
        to = begin + std::min(list_.capacity(), want);
        from = list_.end();
        // Room prepared before the list moved is somewhere else now.
        if (prepared_ > from && prepared_ <= begin + list_.capacity()) from = prepared_;
        if (to <= from) return false;
        prepared_ = to;
    }
    // Outside the lock: the workers go on adding meanwhile. Should the list
    // move before this is done, the old range is asked for in vain.
    platform::prefaultLarge(const_cast<Result*>(from), static_cast<size_t>(to - from) * sizeof(Result));
    return true;
}

void SharedResults::moveTo(ResultList& list, PathStore& paths) {
    std::lock_guard lock(mu_);
    list = std::move(list_);
    paths = std::move(paths_);
    prepared_ = nullptr;
}

}  // namespace dh::walk
