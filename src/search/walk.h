// The parallel directory walk: a pool of workers sharing one stack of
// directories, recording the entries the Matcher accepts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "search/match.h"
#include "search/path_store.h"
#include "search/result.h"
#include "search/result_list.h"

namespace dh {

struct WalkOptions {
    std::string Root;                         // relative: against the current directory; empty: it
    std::shared_ptr<const dh::Matcher> Matcher;  // none: every file matches
    int64_t Workers = 1;                      // below 1 means 1
    bool FollowLinks = false;
    bool SkipHidden = false;
    std::vector<std::string> Excludes;        // as typed; compiled by compileExcludes
    int64_t MaxResults = 0;                   // 0 or less: no limit
    bool NeedInfo = false;                    // fill Size and ModTime
    // The caller puts the matches in an order of its own, so the order in
    // which they are recorded does not matter to it.
    bool Unordered = false;
    // The caller wants only the matches' paths: they are kept in
    // WalkOutput::MatchPaths, in half the memory, and Results stays empty.
    // Taken only without NeedInfo and OnMatches.
    bool PathsOnly = false;
    std::function<void(const Stats&)> OnProgress;          // every 100 ms
    // New matches since the last call; their paths stay valid as long as
    // the WalkOutput that Walk returns.
    std::function<void(std::vector<Result>)> OnMatches;
};

struct WalkOutput {
    ResultList Results;  // in recording order (the order of the hand-overs)
    PathList MatchPaths;  // instead of Results, with WalkOptions::PathsOnly
    dh::Stats Stats;
    PathStore Paths;              // the text the Results' paths view
};

// Searches the tree. Fails only on bad input or an unusable root; a
// cancelled or limited walk returns what it found, without failure.
Expected<WalkOutput> Walk(std::stop_token cancel, const WalkOptions& opts);

// Trimmed, lower-cased, validated exclusion patterns.
Expected<std::vector<std::string>> compileExcludes(const std::vector<std::string>& list);

// The default worker count: logical processors minus one, and 1 below three.
int64_t defaultWorkers();

}  // namespace dh
