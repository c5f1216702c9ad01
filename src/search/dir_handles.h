// The one owner of the directories a walk has open.
//
// Every open directory takes one handle from a budget fixed when the walk
// starts: what the process may still open, less room for the rest of the
// process (see handleBudget). A directory is kept open for its
// subdirectories while they wait on the stack, so that each opens relative
// to it: the system then resolves one name instead of the whole path, and
// without following links a link put in a directory's place is refused.
// Directories stop being kept when the budget is nearly used; should opens
// still run short (the process is out of descriptors), the kept ones are
// released (found through the tasks that wait on them) and their
// subdirectories open by their path below the root.
//
// Closing costs the system about as much as opening, so when a processor is
// spare the thread that called Walk closes the directories the workers are
// done with (runCloser), a batch at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"

namespace dh::walk {

class DirHandles;

// How many directories a walk may have open at once, out of `left` (the
// process's remaining descriptors; none: no limit) with `workers` workers:
// up to a quarter of what is left (at most 16) stays with the rest of the
// process, and as much again for the moments when an open takes a second
// descriptor. At least 2: the root and one directory being read; workers
// beyond the budget wait for a handle.
int64_t handleBudget(std::optional<int64_t> left, int64_t workers);

// A directory the walk has open: read by the worker that opened it, then
// kept open for its subdirectories until the last of them has opened
// itself, unless the owner releases it first.
class OpenDir {
public:
    ~OpenDir();
    OpenDir(const OpenDir&) = delete;
    OpenDir& operator=(const OpenDir&) = delete;

    // The directory, for the worker that opened it until doneReading.
    const platform::Dir& dir() const { return dir_; }

private:
    friend class DirHandles;
    struct Token {};

public:
    OpenDir(Token, DirHandles& owner) : owner_(owner) {}

private:
    // The open directory for one more user, or none once released.
    const platform::Dir* use();
    void unuse();
    // From now on no new user; closed when the last one is done.
    void release();
    // Closes the directory if it is released and unused, once.
    void closeIfDone(uint32_t state);

    // The state: users (the reader, and subdirectories opening relative to
    // it) times kUser, plus kReleased and kClosed. The handle is closed
    // exactly once: by whoever moves the state from "released, no user" to
    // "closed".
    static constexpr uint32_t kReleased = 1, kClosed = 2, kUser = 4;

    DirHandles& owner_;
    platform::Dir dir_;
    std::atomic<uint32_t> state_{kUser};
};

class DirHandles {
public:
    // How long an open waits for a handle when every one is in use.
    static constexpr std::chrono::milliseconds kWaitForHandle{10000};

    // At most `budget` directories open at once (see handleBudget);
    // `workers` may open at the same time; subdirectories open with `links`;
    // an open waits at most `waitLimit` for a handle.
    DirHandles(int64_t budget, int64_t workers, platform::Links links,
               std::chrono::milliseconds waitLimit = kWaitForHandle);
    ~DirHandles();
    DirHandles(const DirHandles&) = delete;
    DirHandles& operator=(const DirHandles&) = delete;

    // Opens the directory at the absolute `path`. The root (nameAt 0) is
    // opened following links and stays open until the walk ends; any other
    // directory, whose last element starts at `nameAt`, opens relative to
    // `parent` while that is open, otherwise by its path below the root.
    // When the process is out of descriptors, room is made and the open
    // tried again, so a failure means the directory cannot be opened: it is
    // not there, or no handle came free within the wait limit, or the walk
    // stopped meanwhile.
    Expected<std::shared_ptr<OpenDir>> open(std::string_view path, size_t nameAt, OpenDir* parent);
    // The worker that opened `dir` has done with it.
    void doneReading(OpenDir& dir) { dir.unuse(); }
    // Whether `dir` may stay open for its subdirectories; if so it is kept
    // until the last of them has let go of it (or it is released).
    bool keep(const OpenDir& dir) const;
    // Where the kept directories are found when they must be released:
    // `forEach` calls its argument with every directory that a waiting task
    // holds (the walk's stack).
    using KeptVisitor = std::function<void(OpenDir&)>;
    void findKeptWith(std::function<void(const KeptVisitor&)> forEach) { forEachKept_ = std::move(forEach); }

    // The walk stops: opens waiting for a handle fail now, and later ones
    // fail rather than wait.
    void stop();

    // Closing on the thread that called Walk: closeOffThread before the
    // workers start, then runCloser until finishCloser.
    void closeOffThread();
    void runCloser();
    void finishCloser();

    // Directories open now (for tests).
    int64_t openNow() const { return open_.load(); }
    int64_t budget() const { return limit_; }

private:
    friend class OpenDir;

    // One handle of the budget, given back unless handed to an OpenDir.
    class Slot;

    Expected<platform::Dir> openOnce(std::string_view path, size_t nameAt, OpenDir* parent);
    Expected<platform::Dir> openRoot(std::string_view path);
    bool tryTake();
    // One handle, waiting up to waitLimit_ for one; false when none came
    // free in time or the walk stopped.
    bool take();
    void give();
    // Makes room: closes the directories waiting for the closer and
    // releases the kept ones.
    void reclaim();
    void closeWaiting();
    void releaseKept();
    void release(OpenDir& dir);
    // Closes `dir` (through the closer when one runs) and gives its handle back.
    void retire(platform::Dir dir);

    const int64_t limit_;      // directories open at once
    const int64_t keepLimit_;  // beyond this many open, none is kept for its subdirectories
    const platform::Links links_;
    std::atomic<int64_t> open_{0};
    std::atomic<int> waitingForSlot_{0};
    const std::chrono::milliseconds waitLimit_;
    std::atomic<bool> stopped_{false};
    std::mutex slotMu_;
    std::condition_variable slotFreed_;

    std::shared_ptr<OpenDir> root_;
    size_t belowAt_ = 0;  // where the part below the root starts in a path

    std::function<void(const KeptVisitor&)> forEachKept_;

    // The closer. At most maxWaiting_ wait (room reserved at the start, so
    // retiring never allocates), beyond that a worker closes its own. The
    // closer wakes when batch_ of them wait (kBatch, or all there is room
    // for), and within kLinger of the first one otherwise.
    static constexpr int64_t kBatch = 32;
    static constexpr std::chrono::milliseconds kLinger{10};
    bool offThread_ = false;  // under closeMu_
    size_t maxWaiting_ = 0;
    size_t batchSize_ = 0;
    std::mutex closeMu_;
    std::condition_variable closeCv_;    // directories to close, or finished
    std::condition_variable closeIdle_;  // runCloser has closed its batch
    std::vector<platform::Dir> waiting_;
    std::vector<platform::Dir> batch_;  // being closed by runCloser
    bool closing_ = false;
    bool finished_ = false;
    bool ended_ = false;  // runCloser has returned
};

}  // namespace dh::walk
