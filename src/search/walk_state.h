// The state one call of Walk shares between its workers and its reporter,
// and the reading of one directory that the workers do. Internal to the
// walk (walk.cpp, walk_dir.cpp) and its tests.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/fs.h"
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

struct WalkState {
    WalkState(std::stop_token c, const WalkOptions& o, const Matcher& m, std::vector<std::string> ex)
        : cancel(std::move(c)), opts(o), matcher(m), excludes(std::move(ex)) {}

    // Read-only while the workers run.
    const std::stop_token cancel;
    const WalkOptions& opts;
    const Matcher& matcher;
    const std::vector<std::string> excludes;

    // Guarded by mu.
    std::mutex mu;
    std::condition_variable cv;  // dirStack or pending changed
    std::vector<std::string> dirStack;
    int64_t pending = 0;
    std::vector<Result> resultList;
    size_t sent = 0;

    std::atomic<bool> stopped{false};  // resultList reached MaxResults
    // Apart from the mutex's line, which every push and pop touches.
    alignas(64) std::atomic<int64_t> dirs{0};
    std::atomic<int64_t> files{0};
    std::atomic<int64_t> errors{0};
    std::atomic<int64_t> skipped{0};
    VisitedSet visited;

    void pushDir(std::string path);
    // Takes the newest directory into `out`; false when the walk is complete.
    bool popDir(std::string& out);
    void finishDir();
    void recordMatch(Result r);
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
    std::string path;       // the entry path being built
    std::string lowerName;  // a directory's lower-cased name
};

// Reads the directory at absolute `path`: records its matches, pushes its
// subdirectories and adds to the counters.
void processDir(WalkState& w, const std::string& path, Scratch& scratch);

// Whether an entry of these kind flags is a link, to be followed or skipped.
bool isLink(uint8_t flags);
// The identity key of an open directory.
Expected<std::string> fileDirKey(const platform::Dir& dir);
// Whether the lower-cased `name` matches one of the exclusion patterns.
bool excluded(std::string_view name, const std::vector<std::string>& list);
// Fills Size and ModTime of `r` from `atHand` (a followed link's target),
// else the listed entry `index` of `dir`, else a fresh look-up.
void fillInfo(Result& r, const platform::Dir& dir, const platform::Listing& listing, size_t index,
              const platform::Info* atHand);

}  // namespace dh::walk
