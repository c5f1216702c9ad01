#include "search/walk_results.h"

#include <utility>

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

void SharedResults::moveTo(ResultList& list, PathStore& paths) {
    std::lock_guard lock(mu_);
    list = std::move(list_);
    paths = std::move(paths_);
}

}  // namespace dh::walk
