// Directories read ahead for a lone worker. With one worker and a
// processor spare, the spare thread opens and lists some of the
// directories waiting on the stack before the worker comes to them: among
// the siblings of the directory the worker takes next, the oldest, which it
// takes last (the two meet in the middle); else the newest of those waiting
// below the siblings (DirStack::claimAhead). It keeps each one open, with
// its listing, until the worker comes to it. The worker still takes every
// directory in its turn and does everything else with it (the identity and
// loop checks, the entries, the matches, the pushes), so the walk's order
// and results are the same; for a directory read ahead it only finds the
// listing done. When the spare
// thread cannot read one (no handle free, an open or a read that fails)
// the worker reads it itself, as it would have.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/watched.h"
#include "platform/fs.h"
#include "search/dir_handles.h"
#include "search/dir_stack.h"

namespace dh::walk {

struct WalkState;

// One directory being read ahead, or read.
struct AheadSlot {
    static constexpr uint32_t kFree = 0, kReading = 1, kReady = 2, kFailed = 3;
    Watched<uint32_t> state{kFree};
    std::shared_ptr<const DirPath> path;
    std::shared_ptr<OpenDir> parent;  // the task's, given back when the read fails
    std::shared_ptr<OpenDir> opened;  // the task's directory, when it was opened ahead
    std::shared_ptr<OpenDir> dir;
    platform::Listing listing;
};

class ReadAhead {
public:
    // On with `slots` directories read ahead at most, before the worker
    // starts; at fewer than two it stays off.
    void turnOn(size_t slots);
    bool on() const { return !slots_.empty(); }
    // Whether a directory may be read ahead now.
    bool room() const { return free_.load(std::memory_order_relaxed) > 0; }

    // The spare thread: reads one waiting directory ahead. False when
    // there was none to read (after a short wait for the worker to push
    // more), or no room.
    bool readOne(WalkState& w);

    // The worker, for a task taken with `slot`: waits for the read to end.
    // When it succeeded, moves the open directory into `dir` and the
    // listing into `listing` (swapped: `listing`'s storage goes to the
    // slot) and returns true; otherwise gives the task back its parent, for
    // the worker to read it. The slot is free again either way.
    bool takeOver(AheadSlot& slot, DirTask& task, std::shared_ptr<OpenDir>& dir, platform::Listing& listing);
    // The worker, for a task given up unread: frees its slot.
    void drop(AheadSlot& slot);

private:
    AheadSlot* claimSlot();
    void freeSlot(AheadSlot& slot);
    static uint32_t awaitRead(AheadSlot& slot);

    std::vector<std::unique_ptr<AheadSlot>> slots_;
    std::mutex mu_;
    std::vector<AheadSlot*> freeList_;
    std::atomic<size_t> free_{0};
    DirPathText pathText_;  // the spare thread's
};

}  // namespace dh::walk
