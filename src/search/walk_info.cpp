#include "search/walk_info.h"

#include <string>
#include <utility>

#include "platform/fs.h"
#include "search/walk_state.h"

namespace dh::walk {

namespace {

// Emptied vectors kept for reuse; a walk has few batches in flight.
constexpr size_t kMostSpare = 64;

}  // namespace

bool InfoQueue::room() const {
    std::lock_guard lock(mu_);
    return jobs_.size() < most_;
}

bool InfoQueue::put(std::shared_ptr<OpenDir> dir, std::vector<Result>& found) {
    std::lock_guard lock(mu_);
    const bool wasEmpty = jobs_.empty();
    jobs_.push_back(InfoJob{std::move(dir), std::move(found)});
    found.clear();
    if (!spare_.empty()) {
        found.swap(spare_.back());
        spare_.pop_back();
    }
    return wasEmpty;
}

bool InfoQueue::take(InfoJob& out) {
    std::lock_guard lock(mu_);
    if (jobs_.empty()) return false;
    out = std::move(jobs_.front());
    jobs_.pop_front();
    return true;
}

void InfoQueue::recycle(std::vector<Result>&& used) {
    used.clear();
    std::lock_guard lock(mu_);
    if (spare_.size() < kMostSpare) spare_.push_back(std::move(used));
}

bool lookUpWaiting(WalkState& w) {
    InfoJob job;
    bool any = false;
    while (w.info.take(job)) {
        any = true;
        if (job.dir) {
            std::string path;
            w.handles.withDir(*job.dir, [&](const platform::Dir* dir) {
                for (Result& r : job.found) {
                    if (r.ModTime.set) continue;  // known already (a followed link's target)
                    const std::string_view name = r.Path.name();
                    // Never a link: a link is skipped, or its target's
                    // information comes with it. The path is for messages
                    // only, which go unused here.
                    auto info = dir ? platform::lookupAt(*dir, name, name) : [&] {
                        path.clear();
                        r.Path.appendTo(path);  // the directory was let go of: by path
                        return platform::lookupPath(path);
                    }();
                    if (!info) continue;
                    r.Size = info->size;
                    r.ModTime = info->mtime;
                }
            });
            job.dir.reset();
        }
        w.results.add(job.found);
        w.info.recycle(std::move(job.found));
        job = InfoJob{};
    }
    return any;
}

}  // namespace dh::walk
