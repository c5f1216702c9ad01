// Sizes and times looked up off the workers. Where a listing does not carry
// them (Linux), each match costs a look-up that takes the kernel about as
// long as reading its directory did; when a processor is spare, the worker
// hands a directory's matches over with the directory still open, and the
// spare thread looks them up and adds them to the results. Every batch of
// matches then goes through this queue, in order, so the results keep the
// order in which they were recorded. When the queue is long, the worker
// looks its directory's matches up itself and hands them over ready.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "search/dir_handles.h"
#include "search/result.h"

namespace dh::walk {

struct WalkState;

// A batch of matches; `dir` is where those without size and time are to be
// looked up, none when every one has them.
struct InfoJob {
    std::shared_ptr<OpenDir> dir;
    std::vector<Result> found;
};

class InfoQueue {
public:
    // Lookups are handed over while fewer than `most` batches wait.
    explicit InfoQueue(size_t most) : most_(most) {}

    // On from before the workers start: batches go through the queue.
    void turnOn() { on_ = true; }
    void turnOff() { on_ = false; }
    bool on() const { return on_; }
    // Whether a worker starting a directory may leave its lookups to the
    // spare thread.
    bool room() const;

    // The worker: hands `found` over, leaving it empty, with room reserved
    // from a batch that was handed over before. True when the queue was
    // empty: the spare thread may be asleep.
    bool put(std::shared_ptr<OpenDir> dir, std::vector<Result>& found);
    // The spare thread: the oldest batch; false when none waits.
    bool take(InfoJob& out);
    // The spare thread: a batch's vector, emptied, for the workers to reuse.
    void recycle(std::vector<Result>&& used);

private:
    const size_t most_;
    bool on_ = false;
    mutable std::mutex mu_;
    std::deque<InfoJob> jobs_;
    std::vector<std::vector<Result>> spare_;  // emptied vectors, room kept
};

// The spare thread's part: looks up what the waiting batches lack and adds
// them to the results. False when none waited. Throws std::bad_alloc when
// out of memory.
bool lookUpWaiting(WalkState& w);

}  // namespace dh::walk
