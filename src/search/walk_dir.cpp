// Reading one directory: open it, make sure it is read once when links are
// followed, list it once and make sure it is not one of its own ancestors,
// then take each entry in turn: skip it (hidden, an unfollowed link,
// an excluded directory) or count it, test it, record it when it matches
// and push it when it is a directory.
#include <memory>
#include <optional>
#include <utility>

#include "base/text.h"
#include "platform/platform.h"
#include "search/pattern.h"
#include "search/walk_state.h"

namespace dh::walk {

bool isLink(uint8_t flags) { return (flags & platform::kind::Link) != 0; }

bool excluded(std::string_view name, const std::vector<std::string>& list) {
    for (const std::string& pat : list)
        if (pattern::match(pat, name) == pattern::Outcome::Match) return true;
    return false;
}

void fillInfo(Result& r, std::string_view path, const platform::Dir& dir, const platform::Listing& listing,
              size_t index, const platform::Info* atHand) {
    std::optional<platform::Info> info;
    if (atHand) {
        info = *atHand;
    } else if (auto listed = platform::entryInfo(dir, listing, index, path)) {
        info = *listed;
    } else if (auto fresh = platform::lookupAt(dir, listing.entries[index].name, path)) {
        info = *fresh;
    }
    if (!info) return;
    r.Size = info->size;
    r.ModTime = info->mtime;
}

namespace {

// The stop check runs before every entry whose position is a multiple of this.
constexpr size_t kStopCheckEvery = 1024;
// A large directory hands its matches over in parts of this many.
constexpr size_t kPublishEvery = 4096;
// Where nothing is handed over while the walk runs, a worker adds the
// matches of several directories at once, from this many on: one turn at
// the shared list per directory made the two workers queue at it.
constexpr size_t kPublishFrom = 1024;

// Per-directory tallies, added to the shared counters once, when the
// directory is done, so the workers do not meet on them per entry.
struct Tally {
    Counters& c;
    int64_t files = 0;
    int64_t errors = 0;
    int64_t skipped = 0;
    ~Tally() {
        if (files) c.files.fetch_add(files, std::memory_order_relaxed);
        if (errors) c.errors.fetch_add(errors, std::memory_order_relaxed);
        if (skipped) c.skipped.fetch_add(skipped, std::memory_order_relaxed);
    }
};

// What the walk does with one listed entry.
enum class Verdict { Skip, Error, File, Directory };

// The per-entry decision: the hidden test, then the link test (following
// the link when asked, its target's information into `target`), then, for
// a directory, the exclusion test.
Verdict decide(const WalkState& w, const platform::Dir& dir, const platform::Entry& e, std::string_view entryPath,
               std::optional<platform::Info>& target, std::string& lowerName) {
    const WalkOptions& opts = w.opts;
    if (opts.SkipHidden && (e.flags & platform::kind::Hidden)) return Verdict::Skip;

    bool isDir = (e.flags & platform::kind::Directory) != 0;
    if (isLink(e.flags)) {
        if (!opts.FollowLinks) return Verdict::Skip;
        auto found = platform::lookupAt(dir, e.name, entryPath);
        if (!found) return Verdict::Error;
        target = *found;
        isDir = (target->flags & platform::kind::Directory) != 0;
    }

    if (isDir && !w.excludes.empty()) {
        lowerName.clear();
        text::appendLower(lowerName, e.name);
        if (excluded(lowerName, w.excludes)) return Verdict::Skip;
    }
    return isDir ? Verdict::Directory : Verdict::File;
}

// Moves the matches found so far into the shared results, where the
// hand-over sees them: through the spare thread when it is on, which looks
// up the sizes and times left to it in `dir` (none: nothing left).
void publish(WalkState& w, std::vector<Result>& found, const std::shared_ptr<OpenDir>& dir) {
    if (w.info.on()) {
        if (!found.empty() && w.info.put(dir, found)) w.handles.pokeCloser();
        return;
    }
    w.results.add(found);
    found.clear();
}

// A match of entry `name` of this directory, whose text (with its
// separator) is `dirText`, stored at the first match from `entryPath`.
Result matchOf(Scratch& scratch, std::string_view& dirText, size_t prefixLen, std::string_view name, bool isDir) {
    if (dirText.empty()) dirText = scratch.paths.add(std::string_view(scratch.path).substr(0, prefixLen));
    Result r;
    r.Path = ResultPath::fromParts(dirText, scratch.paths.add(name));
    r.IsDir = isDir;
    return r;
}

// Records a match in the worker's own list, handed over a directory (or a
// few thousand matches) at a time.
void recordMatch(WalkState& w, std::vector<Result>& found, const Result& r, const std::shared_ptr<OpenDir>& dir) {
    found.push_back(r);
    if (found.size() >= kPublishEvery) publish(w, found, dir);
}

// Opens the directory of `task`, counting a failure: a link met where the
// directory was (the tree changed since its parent was listed) is skipped
// like a link in a listing, anything else is an error.
std::shared_ptr<OpenDir> openTask(WalkState& w, DirTask& task, const std::string& path) {
    const size_t nameAt = task.path->isRoot() ? 0 : path.size() - task.path->name().size();
    auto opened = w.handles.open(path, nameAt, task.parent);
    task.parent.reset();  // the last subdirectory to open lets go of its parent
    if (opened) return std::move(*opened);
    if (w.shouldStop()) return nullptr;  // not opened because the walk stopped: nothing to count
    auto& counter = opened.error().is(ErrorKind::Link) ? w.counters.skipped : w.counters.errors;
    counter.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

// The identity key of the open directory, into `key`; a failure counts the
// directory as unreadable.
bool identify(WalkState& w, const platform::Dir& dir, std::string& key) {
    auto found = platform::dirKey(dir);
    if (!found) {
        w.counters.errors.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    key = std::move(*found);
    return true;
}

// Whether the listing holds a subdirectory. A directory that is its own
// ancestor holds the path down to itself, so one without is no loop.
bool holdsDirectory(const platform::Listing& listing) {
    for (const platform::Entry& e : listing.entries)
        if (e.flags & platform::kind::Directory) return true;
    return false;
}

// Subdirectories on their way to the stack. Where the worker's batch takes
// several opens in one call, they are gathered and opened ahead together
// (as many as the budget leaves room for), then pushed in the order found;
// otherwise each is pushed as it is found. The parent is kept open for
// those that wait unopened, when the budget allows.
class Children {
public:
    Children(WalkState& w, const DirTask& task, const std::shared_ptr<OpenDir>& self, Scratch& scratch,
             size_t prefixLen)
        : w_(w), task_(task), self_(self), s_(scratch), prefixLen_(prefixLen), ahead_(w.handles.batches()) {
        s_.children.clear();
        s_.childNames.clear();
    }
    ~Children() {
        // Whatever was gathered and not pushed (the walk failed) is let go of.
        s_.children.clear();
        s_.childNames.clear();
    }

    // A subdirectory `name`, of file id `id` in this listing; `plain` when
    // this directory lies in the plain tree away from mount points.
    void add(std::string_view name, uint64_t id, bool plain) {
        if (!lineage_ && !w_.opts.FollowLinks)
            // Followed links are told apart by the visited set instead.
            lineage_ = std::make_shared<const Lineage>(s_.key, task_.ancestors);
        DirTask t{DirPath::child(task_.path, name), nullptr, lineage_};
        t.idInParent = plain ? id : 0;
        ++count_;
        if (!ahead_) {
            t.parent = parentForWaiting();
            w_.pushDir(std::move(t));
            return;
        }
        s_.children.push_back(std::move(t));
        s_.childNames.push_back(name);
        if (s_.children.size() >= kOpenAheadEvery) flush();
    }

    // Opens ahead and pushes what was gathered.
    void flush() {
        if (s_.children.empty()) return;
        if (!w_.shouldStop())
            w_.handles.openAhead(self_, prefixLen_, s_.childNames, s_.openedDirs, s_.opened);
        else
            s_.opened.assign(s_.children.size(), nullptr);
        for (size_t i = 0; i < s_.children.size(); ++i) {
            DirTask& t = s_.children[i];
            if (s_.opened[i])
                t.opened = std::move(s_.opened[i]);
            else
                t.parent = parentForWaiting();
        }
        w_.pushDirs(s_.children);
        s_.children.clear();
        s_.childNames.clear();
    }

    size_t count() const { return count_; }

private:
    // A batch of subdirectories opened together: a directory's worth, or
    // this many when it has more.
    static constexpr size_t kOpenAheadEvery = 64;

    // The parent for a subdirectory that waits unopened: kept open for it
    // when the budget allows (asked once).
    std::shared_ptr<OpenDir> parentForWaiting() {
        if (!kept_) kept_ = w_.handles.keep(*self_);
        return *kept_ ? self_ : nullptr;
    }

    WalkState& w_;
    const DirTask& task_;
    const std::shared_ptr<OpenDir>& self_;
    Scratch& s_;
    const size_t prefixLen_;
    const bool ahead_;
    std::optional<bool> kept_;
    // This directory's lineage (its key is known: it holds a directory),
    // made at the first subdirectory.
    std::shared_ptr<const Lineage> lineage_;
    size_t count_ = 0;
};

// Takes the entries of the listing in order: decides, counts, records and
// pushes.
void examineEntries(WalkState& w, const DirTask& task, const std::shared_ptr<OpenDir>& self, Scratch& scratch,
                    bool plain) {
    const WalkOptions& opts = w.opts;
    const platform::Dir& dir = self->dir();
    const platform::Listing& listing = scratch.listing;

    // Every entry path is this prefix plus the entry's name.
    std::string& entryPath = scratch.path;
    platform::joinPath(entryPath, scratch.dirPath.text(), "");
    const size_t prefixLen = entryPath.size();
    // The directory part of this directory's matches, stored at the first.
    std::string_view dirText;
    Children children(w, task, self, scratch, prefixLen);

    // Matches wait in the worker for later directories' where nothing is
    // handed over while the walk runs (runWorker adds what is left).
    const bool gathering = w.results.pathsOnly();
    if (!gathering) scratch.found.clear();
    Tally tally{w.counters};
    // Sizes and times the listing does not carry are left to the spare
    // thread while it keeps up.
    const bool leaveInfo = opts.NeedInfo && w.info.on() && listing.infos.empty() && w.info.room();
    const std::shared_ptr<OpenDir> infoDir = leaveInfo ? self : nullptr;
    const bool limited = opts.MaxResults > 0;
    const size_t count = listing.entries.size();
    for (size_t i = 0; i < count; ++i) {
        if (i % kStopCheckEvery == 0) {
            if (w.shouldStop()) break;
            // In a large directory the other workers need not wait for the end.
            if (i > 0) children.flush();
        }

        const platform::Entry& e = listing.entries[i];
        entryPath.resize(prefixLen);
        entryPath.append(e.name);

        std::optional<platform::Info> target;
        const Verdict v = decide(w, dir, e, entryPath, target, scratch.lowerName);
        if (v == Verdict::Skip) {
            ++tally.skipped;
            continue;
        }
        if (v == Verdict::Error) {
            ++tally.errors;
            continue;
        }
        const bool isDir = v == Verdict::Directory;
        if (!isDir) ++tally.files;

        if (w.matcher.Match(entryPath, isDir) && (!limited || w.takeTicket())) {
            Result r = matchOf(scratch, dirText, prefixLen, e.name, isDir);
            if (opts.NeedInfo && (target || !leaveInfo))
                fillInfo(r, entryPath, dir, listing, i, target ? &*target : nullptr);
            recordMatch(w, scratch.found, r, infoDir);
        }

        if (isDir) children.add(e.name, e.id, plain);
    }
    children.flush();
    if (!gathering || scratch.found.size() >= kPublishFrom) publish(w, scratch.found, infoDir);
    // Siblings below the next directory to take: something to read ahead.
    if (children.count() >= 2 && w.ahead.on() && w.ahead.room()) w.handles.pokeCloser();
}

// Whether the directory of `task`, open as `dir` and listed as `listing`,
// lies in the walk's plain tree away from mount points: the root, when its
// file system makes one (asked here, once, before anything is pushed), and
// below it every directory whose own id is the one its parent listed.
bool inPlainTree(WalkState& w, const DirTask& task, const platform::Dir& dir, const platform::Listing& listing) {
    if (listing.selfId == 0) return false;
    if (task.path->isRoot()) {
        w.tree = platform::plainTree(dir);
        return w.tree.has_value();
    }
    return task.idInParent != 0 && task.idInParent == listing.selfId && w.tree.has_value();
}

// Lets the handles know when the worker is done with its directory,
// however processDir ends.
struct Reading {
    DirHandles& handles;
    OpenDir& dir;
    ~Reading() { handles.doneReading(dir); }
};

}  // namespace

void processDir(WalkState& w, DirTask& task, Scratch& scratch) {
    if (w.shouldStop()) return;

    const std::string& dirPath = scratch.dirPath.build(task.path);
    // Read ahead by the spare thread, or else opened here and read below.
    std::shared_ptr<OpenDir> self;
    const bool readAhead = task.ahead && w.ahead.takeOver(*std::exchange(task.ahead, nullptr), task, self,
                                                          scratch.listing);
    if (!readAhead && task.opened) {
        // Opened ahead, unless it was released meanwhile to make room.
        if (w.handles.takeOpened(*task.opened)) {
            self = std::move(task.opened);
            task.parent.reset();
        }
        task.opened.reset();
    }
    if (!readAhead && !self) self = openTask(w, task, dirPath);
    if (!self) return;
    Reading reading{w.handles, *self};

    // With links followed a directory is read once, whichever path leads
    // to it (its ancestors included).
    const bool follow = w.opts.FollowLinks;
    if (follow) {
        if (!identify(w, self->dir(), scratch.key)) return;
        if (!w.visited.insert(scratch.key)) {
            w.counters.skipped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }

    // A listing that fails partway counts as unreadable, and the entries
    // read before the failure are taken all the same.
    const bool listed = readAhead || static_cast<bool>(platform::readDir(self->dir(), dirPath, scratch.listing));
    if (!listed && scratch.listing.entries.empty()) {
        w.counters.errors.fetch_add(1, std::memory_order_relaxed);
        return;
    }

    // Without links followed, a directory met again below itself is a loop
    // that a file system showing links as plain directories makes (a bind
    // mount resolving links, a share whose server follows them, a directory
    // mounted below itself): it is skipped. Leaves need no identity, and
    // most directories are leaves; in a plain tree away from mount points
    // no loop can reach a directory, and its listing tells its identity.
    const bool plain = !follow && inPlainTree(w, task, self->dir(), scratch.listing);
    if (!follow && holdsDirectory(scratch.listing)) {
        if (plain) {
            scratch.key = w.tree->keyOf(scratch.listing.selfId);
        } else {
            if (!identify(w, self->dir(), scratch.key)) return;
            if (task.ancestors && task.ancestors->contains(scratch.key)) {
                w.counters.skipped.fetch_add(1, std::memory_order_relaxed);
                return;
            }
        }
    }
    (listed ? w.counters.dirs : w.counters.errors).fetch_add(1, std::memory_order_relaxed);

    examineEntries(w, task, self, scratch, plain);
}

}  // namespace dh::walk
