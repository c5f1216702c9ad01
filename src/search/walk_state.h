// The state one call of Walk shares between its workers and its reporter,
// and the reading of one directory that the workers do. Internal to the
// walk (walk.cpp, walk_dir.cpp) and its tests.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/fs.h"
#include "search/dir_closer.h"
#include "search/path_store.h"
#include "search/walk.h"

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

// A directory waiting to be read. While its parent is still open, it is
// opened relative to it: the kernel then resolves one name instead of
// every element of a long path.
struct DirTask {
    std::string path;                             // absolute
    std::shared_ptr<const platform::Dir> parent;  // open parent, when one is held
    size_t nameAt = 0;                            // where the last element starts in `path`
};

struct WalkState {
    WalkState(std::stop_token c, const WalkOptions& o, const Matcher& m, std::vector<std::string> ex)
        : cancel(std::move(c)), opts(o), matcher(m), excludes(std::move(ex)) {}

    // Read-only while the workers run.
    const std::stop_token cancel;
    const WalkOptions& opts;
    const Matcher& matcher;
    const std::vector<std::string> excludes;

    // Declared before anything that holds a directory, so it outlives them.
    DirCloser closer;
    std::atomic<int64_t> liveWorkers{0};  // the last worker to end finishes the closer

    // Guarded by mu.
    std::mutex mu;
    std::condition_variable cv;  // dirStack or pending changed
    std::vector<DirTask> dirStack;
    int64_t pending = 0;

    // Guarded by resultsMu, apart from the stack's lock. Workers add their
    // matches a directory (or a few thousand matches) at a time.
    std::mutex resultsMu;
    ResultList results;
    size_t sent = 0;  // how many the hand-overs have taken
    PathStore paths;  // the text of finished workers' matches

    std::atomic<bool> stopped{false};  // MaxResults matches recorded
    // Apart from the mutex's line, which every push and pop touches.
    alignas(64) std::atomic<int64_t> dirs{0};
    std::atomic<int64_t> files{0};
    std::atomic<int64_t> errors{0};
    std::atomic<int64_t> skipped{0};
    std::atomic<int64_t> matched{0};  // matches recorded
    std::atomic<int64_t> tickets{0};  // matches offered, counted only under a limit
    std::atomic<int> heldDirs{0};     // directories kept open for their children
    VisitedSet visited;

    void pushDir(DirTask task);
    // Takes the newest directory into `out`; false when the walk is complete.
    bool popDir(DirTask& out);
    void finishDir();
    // Whether one more match may be recorded under MaxResults.
    bool takeTicket();
    // The context is cancelled, or the match limit has been reached.
    bool shouldStop() const {
        return cancel.stop_requested() ||
               (opts.MaxResults > 0 && stopped.load(std::memory_order_relaxed));
    }
};

// What one worker keeps from directory to directory, so that reading a
// directory allocates nothing that outlives it.
struct Scratch {
    platform::Listing listing;
    std::string path;            // the entry path being built
    std::string lowerName;       // a directory's lower-cased name
    std::vector<Result> found;   // matches not yet added to the result list
    PathStore paths;             // the text of this worker's matches, never moved
};

// Reads the directory of `task`: records its matches, pushes its
// subdirectories and adds to the counters.
void processDir(WalkState& w, DirTask& task, Scratch& scratch);

// Whether an entry of these kind flags is a link, to be followed or skipped.
bool isLink(uint8_t flags);
// The identity key of an open directory.
Expected<std::string> fileDirKey(const platform::Dir& dir);
// Whether the lower-cased `name` matches one of the exclusion patterns.
bool excluded(std::string_view name, const std::vector<std::string>& list);
// Fills Size and ModTime of `r` (whose whole path is `path`) from `atHand`
// (a followed link's target), else the listed entry `index` of `dir`, else
// a fresh look-up.
void fillInfo(Result& r, std::string_view path, const platform::Dir& dir, const platform::Listing& listing,
              size_t index, const platform::Info* atHand);

}  // namespace dh::walk
