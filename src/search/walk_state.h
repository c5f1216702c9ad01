// The state one call of Walk shares between its workers and its reporter,
// and the reading of one directory that the workers do. Internal to the
// walk (walk*.cpp) and its tests. Each piece of shared state that needs a
// lock keeps it, and the fields it guards, private to its own small type:
// DirStack, SharedResults, DirHandles, VisitedSet, WorkerPool.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/fs.h"
#include "search/dir_handles.h"
#include "search/dir_stack.h"
#include "search/path_store.h"
#include "search/walk_ahead.h"
#include "search/walk.h"
#include "search/walk_info.h"
#include "search/walk_results.h"
#include "search/worker_pool.h"

namespace dh::walk {

// Identity keys of directories already read, with one atomic
// insert-if-absent. Sharded so that workers rarely meet on one lock.
class VisitedSet {
public:
    // True when `key` was absent and is now present.
    bool insert(std::string key);

private:
    struct Shard {
        std::mutex mu;
        std::unordered_set<std::string> keys;
    };
    std::array<Shard, 16> shards_;
};

// The walk's counters, added to without a lock.
struct Counters {
    // Apart from the locks' lines, which every push and pop touches.
    alignas(64) std::atomic<int64_t> dirs{0};
    std::atomic<int64_t> files{0};
    std::atomic<int64_t> errors{0};
    std::atomic<int64_t> skipped{0};
};

// Owned together by Walk and its workers (through the pool), so that a
// worker left behind by a stopped walk finds it whole until it ends.
struct WalkState {
    WalkState(std::stop_token c, const WalkOptions& o, std::shared_ptr<const Matcher> m,
              std::vector<std::string> ex, std::string root, int64_t handleBudget, int64_t workers);

    // Read-only while the workers run.
    const std::stop_token cancel;
    const WalkOptions opts;
    const std::shared_ptr<const Matcher> matcherOwner;
    const Matcher& matcher;
    const std::vector<std::string> excludes;

    // Declared before the stack, whose tasks hold directories it owns.
    DirHandles handles;
    DirStack stack;
    ReadAhead ahead;  // directories the spare thread reads for a lone worker
    SharedResults results;
    InfoQueue info;  // matches whose size and time the spare thread looks up
    Counters counters;
    VisitedSet visited;
    std::atomic<int64_t> tickets{0};   // matches offered, counted only under a limit
    std::atomic<bool> stopped{false};  // MaxResults matches recorded
    std::atomic<bool> outOfMemory{false};
    std::atomic<bool> stopping{false};  // beginStop has run
    // The plain tree the root lies in, if it does: set by the worker that
    // reads the root, before it pushes anything.
    std::optional<platform::PlainTree> tree;
    // Grown as directories are pushed. Declared last: destroyed first, once
    // no worker runs.
    WorkerPool pool;

    // Adds a directory to read, and starts another worker when none waits.
    void pushDir(DirTask task);
    // Adds directories (moved out of `tasks`) at once, and starts as many
    // workers as pushing them one by one would have.
    void pushDirs(std::span<DirTask> tasks);
    // Takes the newest directory into `out`; false when the walk is complete.
    // What the worker's batch held back is closed before it waits.
    // `finished`: the worker is done with the directory it took before.
    bool popDir(DirTask& out, bool finished) {
        return stack.pop(out, [this] { handles.flushMine(); }, finished);
    }
    // Whether one more match may be recorded under MaxResults.
    bool takeTicket();
    // An allocation failed: the walk stops and fails.
    void failOutOfMemory() {
        outOfMemory.store(true, std::memory_order_relaxed);
        beginStop();
    }
    // The walk is cancelled, limited or failed: no directory is taken any
    // more, and Walk waits for the workers only for a grace period.
    void beginStop();
    // The context is cancelled, the match limit has been reached, or the
    // walk has failed.
    bool shouldStop() const {
        return cancel.stop_requested() || outOfMemory.load(std::memory_order_relaxed) ||
               (opts.MaxResults > 0 && stopped.load(std::memory_order_relaxed));
    }
};

// What one worker keeps from directory to directory, so that reading a
// directory allocates nothing that outlives it. Empty until the worker
// reads its first directory.
struct Scratch {
    platform::Listing listing;
    std::vector<DirTask> children;                 // subdirectories found, not yet pushed
    std::vector<std::string_view> childNames;      // their names, into listing
    std::vector<std::shared_ptr<OpenDir>> opened;  // those of them opened ahead
    std::vector<platform::Dir> openedDirs;         // the batch's answers
    DirPathText dirPath;                 // the directory being read
    std::string path;            // the entry path being built
    std::string lowerName;       // a directory's lower-cased name
    std::string key;             // the identity key of the directory being read
    std::vector<Result> found;   // matches not yet added to the shared results
    PathStore paths;             // the text of this worker's matches, never moved
};

// A worker of the walk: reads directories until the walk is complete or
// stops.
void runWorker(WalkState& w);

// Reads the directory of `task`: records its matches, pushes its
// subdirectories and adds to the counters. Throws std::bad_alloc when out
// of memory.
void processDir(WalkState& w, DirTask& task, Scratch& scratch);

// Whether an entry of these kind flags is a link, to be followed or skipped.
bool isLink(uint8_t flags);
// Whether the lower-cased `name` matches one of the exclusion patterns.
bool excluded(std::string_view name, const std::vector<std::string>& list);
// Fills Size and ModTime of `r` (whose whole path is `path`) from `atHand`
// (a followed link's target), else the listed entry `index` of `dir`, else
// a fresh look-up.
void fillInfo(Result& r, std::string_view path, const platform::Dir& dir, const platform::Listing& listing,
              size_t index, const platform::Info* atHand);

}  // namespace dh::walk
