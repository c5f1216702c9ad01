// The walk's reporter: every 100 ms, on a thread of its own, it hands the
// caller the matches recorded since the last hand-over and then the
// counters. Ticks that fall due while a pass runs are not queued: a slow
// pass only delays the next one.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "search/walk_state.h"

namespace dh::walk {

class Reporter {
public:
    // Starts ticking when the walk has a callback; otherwise does nothing.
    explicit Reporter(WalkState& w);
    ~Reporter() { stop(); }
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // Ends the ticking (the walk's done signal) and waits for the thread.
    void stop();

private:
    void run();

    WalkState& w_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Hands the matches recorded since the last hand-over to OnMatches, if
// any. Throws std::bad_alloc when out of memory.
void flushMatches(WalkState& w);

}  // namespace dh::walk
