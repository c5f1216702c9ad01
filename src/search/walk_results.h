// The matches of one walk, shared by its workers, which add a directory's
// matches at a time, and its reporter, which takes the ones added since its
// last hand-over. The text of the paths moves here from each worker when
// the worker ends. A walk whose caller wants only the paths keeps only
// those (keepPathsOnly), in half the memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "search/path_store.h"
#include "search/result.h"
#include "search/result_list.h"

namespace dh::walk {

class SharedResults {
public:
    // From now on, before anything is added, only the paths are kept: for a
    // walk that hands nothing over while it runs.
    void keepPathsOnly() { pathsOnly_ = true; }
    // Whether only the paths are kept: nothing is handed over before the
    // walk ends, so workers may add their matches several directories at
    // a time.
    bool pathsOnly() const { return pathsOnly_; }
    // Adds matches at the end. Throws std::bad_alloc when out of memory.
    void add(std::span<const Result> found);
    // The matches added since the last call, appended to `out`.
    void takeNew(std::vector<Result>& out);
    // Takes over the text that the matches' paths view.
    void absorb(PathStore&& paths) noexcept;
    // How many have been added.
    int64_t count() const { return count_.load(std::memory_order_relaxed); }
    // Hands everything over once the workers have ended: the matches to
    // `list`, or only their paths to `pathList`.
    void moveTo(ResultList& list, PathList& pathList, PathStore& paths);
    // Makes room for `ahead` more matches beyond those added and has the
    // system back it with memory now, on the calling thread, so that the
    // workers that add them take no page faults. False when that room was
    // ready already. Throws std::bad_alloc when out of memory.
    bool prepareRoom(size_t ahead);

private:
    // Makes room in `list` as prepareRoom says; the range to back, or none.
    template <class List>
    std::pair<const void*, const void*> roomIn(List& list, size_t ahead);

    std::mutex mu_;
    bool pathsOnly_ = false;
    ResultList list_;  // in the order of adding
    PathList pathList_;  // instead of list_ when only the paths are kept
    size_t sent_ = 0;  // how many takeNew has taken
    const void* prepared_ = nullptr;  // the end of the room prepared in the list
    PathStore paths_;  // the text of ended workers' matches
    std::atomic<int64_t> count_{0};
};

}  // namespace dh::walk
