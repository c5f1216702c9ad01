// The parallel walk: workers share one stack of directories (newest first)
// under one mutex; `pending` counts directories pushed and not yet finished,
// so the walk is complete exactly when it reaches 0. A reporter thread hands
// new matches and the counters to the caller every 100 ms.
#include "search/walk.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "search/pattern.h"
#include "search/walk_state.h"

namespace dh {

namespace walk {

bool VisitedSet::insert(std::string key) {
    Shard& s = shards_[std::hash<std::string>{}(key) % shards_.size()];
    std::lock_guard lock(s.mu);
    return s.keys.insert(std::move(key)).second;
}

void WalkState::pushDir(DirTask task) {
    {
        std::lock_guard lock(mu);
        dirStack.push_back(std::move(task));
        ++pending;
    }
    cv.notify_one();
}

bool WalkState::popDir(DirTask& out) {
    std::unique_lock lock(mu);
    while (dirStack.empty() && pending > 0) cv.wait(lock);
    if (dirStack.empty()) return false;
    out = std::move(dirStack.back());
    dirStack.pop_back();
    return true;
}

void WalkState::finishDir() {
    std::lock_guard lock(mu);
    if (--pending == 0) cv.notify_all();
}

bool WalkState::takeTicket() {
    const int64_t ticket = tickets.fetch_add(1, std::memory_order_relaxed);
    if (ticket >= opts.MaxResults - 1) stopped.store(true, std::memory_order_relaxed);
    return ticket < opts.MaxResults;
}

}  // namespace walk

namespace {

constexpr std::chrono::milliseconds progressInterval{100};

// Hands the matches recorded since the last hand-over to OnMatches.
void flushMatches(walk::WalkState& w) {
    if (!w.opts.OnMatches) return;
    std::vector<Result> batch;
    {
        std::lock_guard lock(w.resultsMu);
        batch.assign(w.results.begin() + static_cast<std::ptrdiff_t>(w.sent), w.results.end());
        w.sent = w.results.size();
    }
    if (!batch.empty()) w.opts.OnMatches(std::move(batch));
}

void reportProgress(walk::WalkState& w) {
    if (!w.opts.OnProgress) return;
    Stats s;
    s.Matches = w.matched.load(std::memory_order_relaxed);
    s.Dirs = w.dirs.load(std::memory_order_relaxed);
    s.Files = w.files.load(std::memory_order_relaxed);
    s.Errors = w.errors.load(std::memory_order_relaxed);
    s.Skipped = w.skipped.load(std::memory_order_relaxed);
    w.opts.OnProgress(s);
}

// The one-shot signal that ends the reporter.
struct DoneSignal {
    std::mutex mu;
    std::condition_variable cv;
    bool raised = false;

    void raise() {
        {
            std::lock_guard lock(mu);
            raised = true;
        }
        cv.notify_all();
    }
};

// Ticks every progressInterval until `done`. A tick that falls due while a
// pass is running is not queued: a slow pass only delays the next one.
void runReporter(walk::WalkState& w, DoneSignal& done) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now() + progressInterval;
    std::unique_lock lock(done.mu);
    for (;;) {
        if (done.cv.wait_until(lock, next, [&] { return done.raised; })) return;
        lock.unlock();
        flushMatches(w);
        reportProgress(w);
        lock.lock();
        next += progressInterval;
        if (auto now = clock::now(); next < now) next = now;
    }
}

void runWorker(walk::WalkState& w) {
    walk::Scratch scratch;
    walk::DirTask task;
    while (w.popDir(task)) {
        walk::processDir(w, task, scratch);
        task.parent.reset();
        w.finishDir();
    }
    {
        // The text stays where it is; only its ownership moves to the walk.
        std::lock_guard lock(w.resultsMu);
        w.paths.absorb(std::move(scratch.paths));
    }
    if (w.liveWorkers.fetch_sub(1) == 1) w.closer.finish();
}

}  // namespace

Expected<std::vector<std::string>> compileExcludes(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& raw : list) {
        std::string_view trimmed = text::trimSpace(raw);
        if (trimmed.empty()) continue;
        std::string pat = text::toLower(trimmed);
        if (auto ok = pattern::validate(pat); !ok)
            return fail(Error::wrap("invalid exclude pattern " + text::quote(pat) + ": " + ok.error().text(),
                                    ok.error()));
        out.push_back(std::move(pat));
    }
    return out;
}

int64_t defaultWorkers() {
    int n = platform::processorCount();
    return n < 3 ? 1 : n - 1;
}

Expected<WalkOutput> Walk(std::stop_token cancel, const WalkOptions& opts) {
    const int64_t workers = std::max<int64_t>(opts.Workers, 1);

    std::shared_ptr<const Matcher> matcher = opts.Matcher;
    if (!matcher) matcher = std::make_shared<const Matcher>();

    auto excludes = compileExcludes(opts.Excludes);
    if (!excludes) return fail(excludes.error());

    auto root = platform::absolutePath(opts.Root);
    if (!root) return fail(Error::wrap("resolve search root: " + root.error().text(), root.error()));

    auto info = platform::lookupPath(*root);
    if (!info) return fail(Error::wrap("search root: " + info.error().text(), info.error()));
    if (!(info->flags & platform::kind::Directory))
        return fail("search root " + *root + " is not a directory");

    walk::WalkState w(std::move(cancel), opts, *matcher, std::move(*excludes));
    w.dirStack.push_back(walk::DirTask{std::move(*root), nullptr, 0});
    w.pending = 1;

    DoneSignal done;
    std::thread reporter;
    if (opts.OnProgress || opts.OnMatches) {
        try {
            reporter = std::thread(runReporter, std::ref(w), std::ref(done));
        } catch (const std::system_error&) {
            // No thread to spare: the matches still arrive in the final hand-over.
        }
    }

    // The closer takes a core of its own, so it only pays when one is spare.
    if (workers >= platform::processorCount()) w.closer.closeInline();
    std::vector<std::thread> pool;
    w.liveWorkers = workers;
    try {
        pool.reserve(static_cast<size_t>(std::min<int64_t>(workers, 4096)));
        for (int64_t i = 0; i < workers; ++i) pool.emplace_back(runWorker, std::ref(w));
    } catch (const std::exception&) {
        // The system ran out of threads: the ones started share the work;
        // with none started, this thread does it.
        const auto missing = workers - static_cast<int64_t>(pool.size());
        if (pool.empty()) {
            w.liveWorkers = 1;
            runWorker(w);
        } else if (w.liveWorkers.fetch_sub(missing) == missing) {
            w.closer.finish();
        }
    }
    // Meanwhile this thread closes the directories the workers are done with.
    w.closer.run();
    for (std::thread& t : pool) t.join();

    done.raise();
    if (reporter.joinable()) reporter.join();
    flushMatches(w);

    WalkOutput out;
    {
        std::lock_guard lock(w.resultsMu);
        out.Results = std::move(w.results);
        out.Paths = std::move(w.paths);
    }
    out.Stats.Dirs = w.dirs.load();
    out.Stats.Files = w.files.load();
    out.Stats.Matches = static_cast<int64_t>(out.Results.size());
    out.Stats.Errors = w.errors.load();
    out.Stats.Skipped = w.skipped.load();
    return out;
}

}  // namespace dh
