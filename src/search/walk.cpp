// The parallel walk: workers share one stack of directories (newest first);
// the walk is complete when every directory pushed has been finished. Walk
// checks its input, runs the workers (started as work appears) and the
// reporter, and hands over what they found.
#include "search/walk.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string_view>
#include <utility>

#include "platform/fs.h"
#include "platform/platform.h"
#include "search/walk_reporter.h"
#include "search/walk_root.h"
#include "search/walk_state.h"

namespace dh {

namespace walk {

namespace {

// At most this many batches of matches wait for their sizes and times,
// each holding its directory open.
constexpr int64_t kMostInfoWaiting = 64;
// At most this many directories are read ahead of a lone worker, each
// holding its listing and its handle until the worker comes to it.
constexpr int64_t kMostAhead = 64;

}  // namespace

bool VisitedSet::insert(std::string key) {
    Shard& s = shards_[std::hash<std::string>{}(key) % shards_.size()];
    std::lock_guard lock(s.mu);
    return s.keys.insert(std::move(key)).second;
}

WalkState::WalkState(std::stop_token c, const WalkOptions& o, std::shared_ptr<const Matcher> m,
                     std::vector<std::string> ex, std::string root, int64_t handleBudget, int64_t workers)
    : cancel(std::move(c)),
      opts(o),
      matcherOwner(std::move(m)),
      matcher(*matcherOwner),
      excludes(std::move(ex)),
      handles(handleBudget, workers, o.FollowLinks ? platform::Links::Follow : platform::Links::Refuse),
      stack(DirTask{DirPath::root(std::move(root)), nullptr, nullptr}),
      info(static_cast<size_t>(std::clamp<int64_t>(handles.budget() / 16, 0, kMostInfoWaiting))),
      pool(workers, [this] { runWorker(*this); }, [this] { handles.finishCloser(); }) {
    handles.findKeptWith([this](const DirHandles::KeptVisitor& visit) { stack.forEachHeld(visit); });
}

void WalkState::pushDir(DirTask task) { pushDirs(std::span<DirTask>(&task, 1)); }

void WalkState::pushDirs(std::span<DirTask> tasks) {
    if (!stack.pushAll(tasks)) return;
    size_t started = 0;
    while (started < tasks.size() && pool.grow()) ++started;
}

bool WalkState::takeTicket() {
    const int64_t ticket = tickets.fetch_add(1, std::memory_order_relaxed);
    if (ticket >= opts.MaxResults - 1) {
        stopped.store(true, std::memory_order_relaxed);
        if (ticket == opts.MaxResults - 1) beginStop();
    }
    return ticket < opts.MaxResults;
}

void WalkState::beginStop() {
    if (stopping.exchange(true)) return;
    stack.close();
    handles.stop();
    handles.finishCloser();
    pool.stop();
}

// A worker: reads directories until the walk is complete or stops. Running
// out of memory fails the walk but never skips finishing a directory, so
// the walk still ends.
void runWorker(WalkState& w) {
    // Declared first, so that whatever the worker still holds when it ends
    // closes through the batch before the batch goes.
    DirHandles::ThreadCalls calls(w.handles);
    Scratch scratch;
    DirTask task;
    // Each directory taken is finished at the next turn at the stack.
    for (bool finished = false; w.popDir(task, finished); finished = true) {
        try {
            processDir(w, task, scratch);
        } catch (const std::bad_alloc&) {
            w.failOutOfMemory();
        }
        if (task.ahead) w.ahead.drop(*std::exchange(task.ahead, nullptr));  // given up unread
        task.opened.reset();
        task.parent.reset();
        task.path.reset();
        task.ancestors.reset();
    }
    // Matches still waiting to be added (see examineEntries).
    if (w.results.pathsOnly()) {
        try {
            w.results.add(scratch.found);
        } catch (const std::bad_alloc&) {
            w.failOutOfMemory();
        }
    }
    // The text stays where it is; only its ownership moves to the walk.
    w.results.absorb(std::move(scratch.paths));
}

namespace {

// How long a stopped walk waits for its workers. One stuck in a read that
// the system does not give back (a hung network server, a stalled FUSE
// mount) is left to end on its own.
constexpr std::chrono::milliseconds kStopGrace{1000};

// How many matches beyond those recorded the spare thread makes room for:
// 4 MiB of them, filled by a worker in tens of milliseconds at the least.
constexpr size_t kRoomAhead = (size_t{4} << 20) / sizeof(Result);

// Runs the workers and the reporter until the walk is complete, or stops
// and its grace is over. Meanwhile, when a processor is spare for it, the
// calling thread closes the directories the workers are done with, and
// has the system back the room the next matches go to before they come,
// so that faulting it in costs the workers nothing.
// True when every worker has ended.
bool runWalk(WalkState& w, int64_t workers) {
    Reporter reporter(w);
    bool allEnded = true;
    // A processor is spare for the calling thread: it closes directories,
    // and looks up the sizes and times that listings do not carry, from
    // before the first worker starts.
    const bool spare = workers < platform::processorCount();
    if (spare) {
        w.handles.closeOffThread();
        if (w.opts.NeedInfo && !platform::listingsCarryInfo()) w.info.turnOn();
        // A lone worker reads one directory at a time: the spare thread
        // reads some ahead of it.
        if (workers == 1)
            w.ahead.turnOn(static_cast<size_t>(std::clamp<int64_t>(w.handles.budget() / 16, 0, kMostAhead)));
    }
    if (!w.pool.grow()) {
        if (spare) {
            // Nothing was handed to the closer yet: it ends at once, and
            // from now on directories are closed where they are let go of.
            w.handles.finishCloser();
            w.handles.runCloser();
            w.info.turnOff();
        }
        runWorker(w);  // not a single thread to spare: this one does the work
    } else {
        const auto lookUp = [&w] {
            try {
                return lookUpWaiting(w);
            } catch (const std::bad_alloc&) {
                w.failOutOfMemory();
                return false;
            }
        };
        if (spare) {
            bool roomAhead = true;
            w.handles.runCloser([&w, &lookUp, &roomAhead] {
                bool worked = lookUp();
                try {
                    if (w.ahead.readOne(w)) worked = true;
                } catch (const std::bad_alloc&) {
                    w.failOutOfMemory();
                }
                if (worked) return true;
                try {
                    return roomAhead && w.results.prepareRoom(kRoomAhead);
                } catch (const std::bad_alloc&) {
                    // Room made early is no need: the list grows as it fills.
                    roomAhead = false;
                    return false;
                }
            });
        }
        allEnded = w.pool.joinOrLeave(kStopGrace);
        // What the workers handed over last: a walk that stops (at its
        // limit, say) ends the closer while a worker may still be handing
        // over the matches of its directory.
        if (spare) lookUp();
    }
    reporter.stop();
    try {
        flushMatches(w);
    } catch (const std::bad_alloc&) {
        w.failOutOfMemory();
    }
    return allEnded;
}

// The matches' text in a store of their own: what a worker left behind has
// stored is freed only when it ends.
void copyPaths(ResultList& results, PathList& pathList, PathStore& paths) {
    PathStore own;
    std::string_view lastDir, ownDir;
    const auto copy = [&](ResultPath& p) {
        const std::string_view dir = p.dir();
        if (dir.data() != lastDir.data() || dir.size() != lastDir.size()) {
            lastDir = dir;
            ownDir = own.add(dir);
        }
        p = ResultPath::fromParts(ownDir, own.add(p.name()));
    };
    for (Result& r : results) copy(r.Path);
    for (ResultPath& p : pathList) copy(p);
    paths = std::move(own);
}

// How many workers read directories. A lone worker reads in a fixed
// order, which shows in the order of the matches, in which of them a limit
// keeps and, with links followed, in which path to a directory is taken.
// When none of that can be seen (the caller orders the matches itself,
// keeps all of them, follows no link and takes none while the walk runs),
// a spare processor reads as a second worker instead of helping the
// first: the matches and the counts are the same, sooner.
int64_t readersFor(const WalkOptions& opts, int64_t workers) {
    const bool orderSeen = !opts.Unordered || opts.MaxResults > 0 || opts.FollowLinks || opts.OnMatches;
    if (workers != 1 || orderSeen) return workers;
    return platform::processorCount() >= 2 ? 2 : 1;
}

}  // namespace

}  // namespace walk

namespace {

Error outOfMemory() { return Error("search: out of memory", ErrorKind::OutOfMemory); }

}  // namespace

Expected<WalkOutput> Walk(std::stop_token cancel, const WalkOptions& opts) try {
    const int64_t workers = walk::readersFor(opts, std::max<int64_t>(opts.Workers, 1));
    std::shared_ptr<const Matcher> matcher = opts.Matcher;
    if (!matcher) matcher = std::make_shared<const Matcher>();

    auto excludes = compileExcludes(opts.Excludes);
    if (!excludes) return fail(excludes.error());
    auto root = walk::resolveRoot(opts.Root);
    if (!root) return fail(root.error());

    auto w = std::make_shared<walk::WalkState>(cancel, opts, std::move(matcher), std::move(*excludes),
                                               std::move(*root),
                                               walk::handleBudget(platform::handlesLeft(), workers), workers);
    w->pool.setOwner(w);
    if (opts.PathsOnly && !opts.NeedInfo && !opts.OnMatches) w->results.keepPathsOnly();
    std::stop_callback onCancel(cancel, [&state = *w] { state.beginStop(); });
    const bool allEnded = walk::runWalk(*w, workers);
    if (w->outOfMemory.load()) return fail(outOfMemory());

    WalkOutput out;
    w->results.moveTo(out.Results, out.MatchPaths, out.Paths);
    if (!allEnded) walk::copyPaths(out.Results, out.MatchPaths, out.Paths);
    out.Stats.Dirs = w->counters.dirs.load();
    out.Stats.Files = w->counters.files.load();
    out.Stats.Matches = static_cast<int64_t>(out.Results.size() + out.MatchPaths.size());
    out.Stats.Errors = w->counters.errors.load();
    out.Stats.Skipped = w->counters.skipped.load();
    return out;
} catch (const std::bad_alloc&) {
    return fail(outOfMemory());
}

}  // namespace dh
