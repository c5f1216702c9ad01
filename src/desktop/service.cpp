/*
 * Runs searches on detached threads and reports them to the page as events. Start checks the
 * request, registers a cancel function under the search's ID and launches run, which walks the
 * tree and emits results, progress and completion. The lock mu guards the registry and the ID
 * counter, and is released before a cancel function is called. Threads are counted apart in
 * tasks_, because a task uses the service up to its last step and the destructor must outwait it.
 */
#include "desktop/service.h"

#include <chrono>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "base/product.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/time.h"
#include "desktop/appref.h"
#include "desktop/events.h"
#include "platform/shell.h"
#include "search/walk.h"

namespace dh {

namespace {

constexpr size_t kBatch = 200;  // results per "search-results" event

using Clock = std::chrono::steady_clock;

std::string elapsedSince(Clock::time_point start) { return elapsedText(Clock::now() - start); }

// A path handed to the system ends at its first NUL: what follows would be
// dropped silently and another path used. Such text is refused instead.
Status refuseNul(std::string_view what, const std::string& path) {
    if (path.find('\0') == std::string::npos) return {};
    return fail(std::string(what) + " must not contain a NUL character (U+0000)");
}

// Runs `f` when the scope ends, whichever way it ends.
template <class F>
struct AtExit {
    F f;
    ~AtExit() { f(); }
};
template <class F>
AtExit(F) -> AtExit<F>;

}  // namespace

SearchService::~SearchService() {
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard lock(mu);
        for (auto& [id, stop] : cancel) stops.push_back(stop);
    }
    // Every stop is requested before the wait, so the searches wind down side by side. The wait
    // comes last because the tasks still use mu, cancel and tasks_.
    for (auto& stop : stops) stop();
    tasks_.waitForNone();
}

Expected<SearchID> SearchService::Start(SearchRequest req) {
    if (req.Root.empty()) return fail("search root must not be empty");
    if (auto ok = refuseNul("search root", req.Root); !ok) return fail(ok.error());
    if (req.MaxResults < 0) req.MaxResults = 0;
    if (req.Workers <= 0) req.Workers = defaultWorkers();
    // Built before anything is registered, so a failure here leaves nothing to undo.
    auto matcher = NewMatcher(req.Name, req.Extension, req.Glob, req.Regex, req.Type);
    if (!matcher) return fail(matcher.error());
    auto shared = std::make_shared<const Matcher>(std::move(*matcher));

    SearchID id;
    std::stop_source source;  // the search's own: only its cancel function stops it
    {
        // The check and the insertion share one lock, so of two simultaneous calls with the same
        // ID only one gets through.
        std::lock_guard lock(mu);
        if (!req.ID.empty()) {
            if (cancel.contains(req.ID)) return fail("search " + text::quote(req.ID) + " is already running");
            id = req.ID;
        } else {
            // Skips identifiers the page has already taken: with next at 0 and "s0" registered,
            // the search becomes "s1" and next ends at 2.
            do id = "s" + std::to_string(next++);
            while (cancel.contains(id));
        }
        // The copied source shares its stop state with the token given to the task, so it still
        // works after Start returns.
        cancel[id] = [source]() mutable { source.request_stop(); };
    }

    // Counted before the thread exists: a quick task could otherwise call done() first and take
    // the unsigned count below zero.
    tasks_.add();
    auto task = startThread(&SearchService::run, this, id, std::move(shared), source.get_token(), std::move(req));
    if (!task) {
        unregister(id);
        tasks_.done();
        return fail(Error::wrap("start search: " + task.error().text(), task.error()));
    }
    task->detach();
    return id;
}

void SearchService::unregister(const SearchID& id) {
    std::lock_guard lock(mu);
    cancel.erase(id);
}

Status SearchService::Cancel(const SearchID& id) {
    std::function<void()> stop;
    {
        std::lock_guard lock(mu);
        auto it = cancel.find(id);
        if (it == cancel.end()) return fail("no such search");
        stop = it->second;
    }
    // Called without mu, since request_stop runs any stop callbacks on this thread. The copy stays
    // usable even if the task unregisters in between.
    stop();
    return {};
}

bool SearchService::IsRunning(const SearchID& id) {
    std::lock_guard lock(mu);
    return cancel.contains(id);
}

void SearchService::run(SearchID id, std::shared_ptr<const Matcher> matcher, std::stop_token stop,
                        SearchRequest req) {
    // The last steps of the task: the search is no longer registered, and
    // then the task no longer counts.
    AtExit cleanup{[this, &id] {
        // This comes before done(), which may release the destructor's wait; after that the
        // service, mu included, may be gone.
        unregister(id);
        tasks_.done();
    }};

    const Clock::time_point start = Clock::now();

    WalkOptions opts;
    opts.Root = req.Root;
    opts.Matcher = std::move(matcher);
    opts.Workers = req.Workers;
    opts.FollowLinks = req.Follow;
    opts.SkipHidden = req.SkipHidden;
    opts.Excludes = text::splitComma(req.Exclude);
    opts.MaxResults = req.MaxResults;
    opts.NeedInfo = true;  // the page always shows size and date, whatever "size" says
    opts.OnMatches = [id](std::vector<Result> matches) {
        std::span<const Result> all(matches);
        // 450 matches go out as events of 200, 200 and 50; an empty vector emits nothing.
        for (size_t at = 0; at < all.size(); at += kBatch)
            emitEvent(kResultsEvent, id, resultsPayload(id, all.subspan(at, std::min(kBatch, all.size() - at))));
    };
    opts.OnProgress = [id, start](const Stats& stats) {
        emitEvent(kProgressEvent, id, progressPayload(id, stats, elapsedSince(start)));
    };

    try {
        auto out = Walk(stop, opts);
        const std::string elapsed = elapsedSince(start);
        // A walk that fails after a stop request counts as cancelled: it takes the path below,
        // with default counters and an empty error text.
        if (!out && !stop.stop_requested()) {
            emitEvent(kDoneEvent, id, donePayload(id, elapsed, out.error().text()));
            return;
        }
        emitEvent(kProgressEvent, id, progressPayload(id, out ? out->Stats : Stats{}, elapsed));
        emitEvent(kDoneEvent, id, donePayload(id, elapsed, ""));
    } catch (const std::bad_alloc&) {
        // Out of memory around the walk: the search ends with that failure,
        // if there is memory left to say so.
        try {
            emitEvent(kDoneEvent, id, donePayload(id, elapsedSince(start), "search: out of memory"));
        } catch (const std::bad_alloc&) {
        }
    }
}

AboutInfo SearchService::About() const {
    return AboutInfo{std::string(product::name), std::string(product::version),
                     std::string(product::copyright), std::string(product::url)};
}

std::string SearchService::Version() const { return product::versionLine(); }

Status SearchService::RevealInExplorer(const std::string& path) const {
    if (auto ok = refuseNul("path", path); !ok) return ok;
    return shell::revealInFileManager(path);
}

Expected<std::string> SearchService::PickRoot(const std::string& current) const {
    if (auto ok = refuseNul("folder", current); !ok) return fail(ok.error());
    // Holding the shared pointer keeps the dialog service alive while the picker is open.
    std::shared_ptr<shell::DialogService> dialogs = shellDialogs();
    if (!dialogs) return fail("folder picker unavailable");
    shell::FolderPickerSettings settings;
    if (!current.empty()) {
        settings.buttonText = "Use this folder";
        settings.directory = current;
    }
    return dialogs->OpenFolder(settings);
}

}  // namespace dh
