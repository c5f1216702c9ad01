// The progress line of a command-line search on a terminal: the walk's
// counters and the elapsed time, rewritten in place on standard error while
// the walk runs, and erased before the report so that the report reads as
// it does without it.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "search/result.h"

namespace dh {

// Quick searches show no progress at all.
inline constexpr std::chrono::milliseconds kProgressDelay{500};
// At most one drawing per this much time.
inline constexpr std::chrono::milliseconds kProgressPeriod{100};

// "Scanned 88,310 files in 9,021 dirs · 1,204 matches · 3 unreadable · 2.5s";
// the unreadable part only when there are any.
std::string progressText(const Stats& s, std::chrono::nanoseconds elapsed);

// The longest prefix of `text` that holds whole characters and at most
// `cells` of them; every character the progress text uses is one cell wide.
std::string_view fitCells(std::string_view text, int cells);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // Draws on `line`, which must be usable, for the search started at
    // `start`.
    ProgressLine(platform::StatusLine& line, Clock::time_point start) : line_(line), start_(start) {}

    // The walk's counters now (its progress callback): redraws the line
    // once the search has run for kProgressDelay, at most once per
    // kProgressPeriod, and only while the program has the terminal.
    void update(const Stats& s);
    // Erases the line, if it is shown, and draws no more.
    void finish();

private:
    platform::StatusLine& line_;
    const Clock::time_point start_;
    std::mutex mu_;
    bool shown_ = false;      // a line of ours is on the cursor's line
    bool finished_ = false;
    int64_t lastPeriod_ = -1;  // the period of the last drawing, counted from start_
};

}  // namespace dh
