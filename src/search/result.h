// What a search yields: one Result per match, and the walk's counters.
#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"

namespace dh {

struct Result {
    std::string Path;    // absolute path; below a followed link it runs through the link
    int64_t Size = 0;    // bytes (of a followed link's target); 0 unless asked for
    FileTime ModTime;    // last-write time; the zero time unless asked for
    bool IsDir = false;  // a directory once a followed link is resolved
};

struct Stats {
    int64_t Dirs = 0;     // directories whose listing was read, the root included
    int64_t Files = 0;    // non-directories tested against the criteria
    int64_t Matches = 0;  // matches recorded
    int64_t Errors = 0;   // unreadable directories and unresolvable followed links
    int64_t Skipped = 0;  // hidden, links not followed, excluded, seen twice
};

}  // namespace dh
