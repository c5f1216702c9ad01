#include "search/walk_results.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"

namespace dh::walk {

void SharedResults::add(std::span<const Result> found) {
    if (found.empty()) return;
    {
        std::lock_guard lock(mu_);
        if (pathsOnly_) {
            ResultPath* to = pathList_.extend(found.size());
            for (const Result& r : found) *to++ = r.Path;
        } else {
            list_.append(found.data(), found.data() + found.size());
        }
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

template <class List>
std::pair<const void*, const void*> SharedResults::roomIn(List& list, size_t ahead) {
    using T = typename List::value_type;
    // A small list is left alone: most walks find few matches.
    if (list.size() < kPrepareFrom) return {};
    const size_t want = list.size() + ahead;
    if (list.capacity() < want) list.reserve(std::max(want, 2 * list.capacity()));
    const T* begin = list.data();
    const T* to = begin + std::min(list.capacity(), want);
    const T* from = list.end();
    // Room prepared before the list moved is somewhere else now.
    const T* prepared = static_cast<const T*>(prepared_);
    if (prepared > from && prepared <= begin + list.capacity()) from = prepared;
    if (to <= from) return {};
    prepared_ = to;
    return {from, to};
}

bool SharedResults::prepareRoom(size_t ahead) {
    std::pair<const void*, const void*> room;
    {
        std::lock_guard lock(mu_);
        room = pathsOnly_ ? roomIn(pathList_, ahead) : roomIn(list_, ahead);
    }
    if (!room.first) return false;
    // Outside the lock: the workers go on adding meanwhile. Should the list
    // move before this is done, the old range is asked for in vain.
    const auto* from = static_cast<const char*>(room.first);
    const auto* to = static_cast<const char*>(room.second);
    platform::prefaultLarge(const_cast<char*>(from), static_cast<size_t>(to - from));
    return true;
}

void SharedResults::moveTo(ResultList& list, PathList& pathList, PathStore& paths) {
    std::lock_guard lock(mu_);
    list = std::move(list_);
    pathList = std::move(pathList_);
    paths = std::move(paths_);
    prepared_ = nullptr;
}

}  // namespace dh::walk
