// The directories a walk has open, and which of them stay open.
//
// Every open directory takes one handle from the walk's budget
// (handle_budget.h, which also says how the budget is divided). A
// directory is kept open for its subdirectories while they wait on the
// stack, so that each opens relative to it: the system then resolves one
// name instead of the whole path, and without following links a link put
// in a directory's place is refused. Directories stop being kept when the
// budget is nearly used; when an open finds no handle free, or the process
// runs out of descriptors anyway (it shares them with the rest of the
// program), kept directories are released one at a time, the oldest first
// (found through the tasks that wait on them), until the open succeeds.
// Each open directory knows the one above it, so a subdirectory of a
// released directory opens relative to its nearest ancestor still open
// (as far as that chain is still held), the root at worst. Finished
// directories are closed by the DirCloser.
//
// Where the system takes several directory calls in one (ThreadCalls), a
// worker opens the subdirectories of the directory it reads together,
// before it pushes them, while fewer than the keeping share are open: each
// waits on the stack open, and the parent is kept only for those that did
// not open. A directory opened ahead can be released like a kept one; it
// is then opened again in its turn.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/fs.h"
#include "search/dir_closer.h"
#include "search/handle_budget.h"

namespace dh::walk {

class DirHandles;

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
    OpenDir(Token, DirHandles& owner, uint32_t users = 1) : owner_(owner), state_(users * kUser) {}

private:
    // The open directory for one more user, or none once released.
    const platform::Dir* use();
    void unuse();
    // From now on no new user; closed when the last one is done. True
    // when this call released it.
    bool release();
    // Closes the directory if it is released and unused, once.
    void closeIfDone(uint32_t state);

    // The state: users (the reader, and subdirectories opening relative to
    // it) times kUser, plus kReleased and kClosed. The handle is closed
    // exactly once: by whoever moves the state from "released, no user" to
    // "closed". Who may still point at the directory (the shared_ptr's
    // count) is another matter: a released directory is closed while
    // waiting subdirectories still name it as their parent.
    static constexpr uint32_t kReleased = 1, kClosed = 2, kUser = 4;

    DirHandles& owner_;
    platform::Dir dir_;
    std::atomic<uint32_t> state_;
    // The directory this one was opened relative to, while anything holds
    // it: the way to the nearest ancestor still open once this one is
    // released. Not an owner, so it keeps no directory open.
    std::weak_ptr<OpenDir> above_;
    size_t pathLen_ = 0;  // of the directory's whole path
};

class DirHandles {
public:
    // How long an open waits for a handle when every one is in use.
    static constexpr std::chrono::milliseconds kWaitForHandle{10000};

    // At most `budget` directories open at once (see handleBudget and
    // divideBudget); `workers` may open at the same time; subdirectories
    // open with `links`; an open waits at most `waitLimit` for a handle.
    DirHandles(int64_t budget, int64_t workers, platform::Links links,
               std::chrono::milliseconds waitLimit = kWaitForHandle);
    ~DirHandles();
    DirHandles(const DirHandles&) = delete;
    DirHandles& operator=(const DirHandles&) = delete;

    // Opens the directory at the absolute `path`. The root (nameAt 0) is
    // opened following links and stays open until the walk ends; any other
    // directory, whose last element starts at `nameAt`, opens relative to
    // `parent` (its parent, when kept) while that is open, otherwise
    // relative to the nearest directory above it that still is, as far as
    // the directories above are still held (by the tasks waiting on them),
    // the root at worst.
    // When the process is out of descriptors, room is made and the open
    // tried again, so a failure means the directory cannot be opened: it is
    // not there, or no handle came free within the wait limit, or the walk
    // stopped meanwhile.
    Expected<std::shared_ptr<OpenDir>> open(std::string_view path, size_t nameAt,
                                            const std::shared_ptr<OpenDir>& parent);
    // Like open, for a directory read ahead of its turn: fails at once,
    // with ErrorKind::NoHandles, rather than wait for a handle or make room.
    Expected<std::shared_ptr<OpenDir>> openIfFree(std::string_view path, size_t nameAt,
                                                  const std::shared_ptr<OpenDir>& parent);
    // The worker that opened `dir` has done with it.
    void doneReading(OpenDir& dir) { dir.unuse(); }

    // A worker's batch of directory calls, for as long as it lives: the
    // directories the thread lets go of close through it, and openAhead
    // opens through it.
    class ThreadCalls {
    public:
        explicit ThreadCalls(DirHandles& handles);
        ~ThreadCalls();  // closes what the batch held back
        ThreadCalls(const ThreadCalls&) = delete;
        ThreadCalls& operator=(const ThreadCalls&) = delete;

    private:
        DirHandles& handles_;
        platform::DirBatch batch_;
    };
    // Whether the calling thread's batch takes several calls in one: then
    // it opens subdirectories ahead.
    bool batches() const;
    // Opens, through the calling thread's batch, subdirectories `names` of
    // `parent` (which the thread is reading), as many as the budget leaves
    // room for, the last ones first: those are read first. `out[i]` is
    // the directory of names[i], or none; the whole path of names[i] is
    // `prefixLen` long (the parent's path and a separator) plus the name.
    // `dirs` is the caller's room for the batch's answers.
    void openAhead(const std::shared_ptr<OpenDir>& parent, size_t prefixLen, std::span<const std::string_view> names,
                   std::vector<platform::Dir>& dirs, std::vector<std::shared_ptr<OpenDir>>& out);
    // The worker takes over a directory opened ahead, to read it; false
    // when it has been released meanwhile (then it opens it anew).
    bool takeOpened(OpenDir& dir) { return dir.use() != nullptr; }
    // Closes now what the calling thread's batch holds back: before it
    // waits, so that no handle it no longer needs is held meanwhile.
    void flushMine() { closer_.flushMine(); }
    // Calls `f` with `dir` open for the length of the call, or with none
    // when it has been released meanwhile.
    template <class F>
    void withDir(OpenDir& dir, F&& f) {
        struct Using {
            OpenDir& dir;
            const platform::Dir* d;
            ~Using() {
                if (d) dir.unuse();
            }
        } using_{dir, dir.use()};
        f(using_.d);
    }
    // Whether `dir` may stay open for its subdirectories; if so it is kept
    // until the last of them has let go of it (or it is released).
    bool keep(const OpenDir& dir) const;
    // Where the kept directories (and those opened ahead) are found when
    // they must be released: `forEach` calls its argument with every
    // directory that a waiting task holds (the walk's stack).
    using KeptVisitor = std::function<void(OpenDir&)>;
    void findKeptWith(std::function<void(const KeptVisitor&)> forEach) { forEachKept_ = std::move(forEach); }

    // The walk stops: opens waiting for a handle fail now, and later ones
    // fail rather than wait.
    void stop() { budget_.stop(); }

    // Closing on the thread that called Walk: closeOffThread before the
    // workers start, then runCloser until finishCloser.
    void closeOffThread() { closer_.offThread(); }
    void runCloser(const std::function<bool()>& between = {}) { closer_.run(between); }
    void finishCloser() { closer_.finish(); }
    void pokeCloser() { closer_.poke(); }

    // Directories open now (for tests).
    int64_t openNow() const { return budget_.inUse(); }
    int64_t budget() const { return budget_.limit(); }

private:
    friend class OpenDir;

    // One handle of the budget, given back unless handed to an OpenDir.
    class Slot;

    Expected<std::shared_ptr<OpenDir>> openWith(Slot& slot, std::string_view path, size_t nameAt,
                                                const std::shared_ptr<OpenDir>& parent, bool makeRoom);
    Expected<platform::Dir> openOnce(std::string_view path, size_t nameAt, OpenDir* parent);
    // Opens `path` relative to `from`, which is above it, if `from` is
    // still open; none when it is not.
    std::optional<Expected<platform::Dir>> openBelow(OpenDir& from, std::string_view path);
    Expected<platform::Dir> openRoot(std::string_view path);
    // openOnce, making room as long as the process is out of descriptors.
    Expected<platform::Dir> openMakingRoom(std::string_view path, size_t nameAt, OpenDir* parent);
    // Releases one kept directory other than `spare`, the oldest; false
    // when there is none left.
    bool evictOne(const OpenDir* spare);
    // Makes room for one more: closes the directories waiting for the
    // closer, or else releases the oldest kept directory.
    void reclaim();

    const BudgetShares shares_;
    const platform::Links links_;
    HandleBudget budget_;
    DirCloser closer_;  // gives back to budget_, so declared after it

    std::shared_ptr<OpenDir> root_;
    size_t belowAt_ = 0;  // where the part below the root starts in a path

    std::function<void(const KeptVisitor&)> forEachKept_;
};

}  // namespace dh::walk
