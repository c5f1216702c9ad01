// Reading one directory: list it once, then take each entry in turn:
// skip it (hidden, an unfollowed link, an excluded directory) or count it,
// test it, record it when it matches and push it when it is a directory.
#include <memory>
#include <optional>

#include "base/text.h"
#include "platform/platform.h"
#include "search/pattern.h"
#include "search/walk_state.h"

namespace dh::walk {

namespace {

// The stop check runs before every entry whose position is a multiple of this.
constexpr size_t kStopCheckEvery = 1024;

// Per-directory tallies, added to the shared atomics once, when the
// directory is done, so the workers do not meet on them per entry.
struct Tally {
    WalkState& w;
    int64_t files = 0;
    int64_t errors = 0;
    int64_t skipped = 0;
    ~Tally() {
        if (files) w.files.fetch_add(files, std::memory_order_relaxed);
        if (errors) w.errors.fetch_add(errors, std::memory_order_relaxed);
        if (skipped) w.skipped.fetch_add(skipped, std::memory_order_relaxed);
    }
};

}  // namespace

bool isLink(uint8_t flags) {
    if (flags & platform::kind::Symlink) return true;
    if ((flags & platform::kind::Irregular) && !(flags & platform::kind::Directory))
        return (flags & platform::kind::DirAttr) != 0;
    return false;
}

Expected<std::string> fileDirKey(const platform::Dir& dir) { return platform::dirKey(dir); }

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

// Directories held open at once for their children's sake; beyond this
// the children are opened by their whole path.
constexpr int kMaxHeldDirs = 256;
// A large directory hands its matches over in parts of this many.
constexpr size_t kPublishEvery = 4096;

// Moves the matches found so far into the result list, where the hand-over
// sees them.
void publish(WalkState& w, std::vector<Result>& found) {
    if (found.empty()) return;
    w.matched.fetch_add(static_cast<int64_t>(found.size()), std::memory_order_relaxed);
    {
        std::lock_guard lock(w.resultsMu);
        w.results.append(found.data(), found.data() + found.size());
    }
    found.clear();
}

// Publishes what is left however processDir ends.
struct Publisher {
    WalkState& w;
    std::vector<Result>& found;
    ~Publisher() { publish(w, found); }
};

Expected<platform::Dir> openOnce(const DirTask& task) {
    if (task.parent) {
        auto dir = platform::openDirAt(*task.parent, std::string_view(task.path).substr(task.nameAt));
        if (dir) return dir;
    }
    return platform::openDir(task.path);
}

Expected<platform::Dir> openTask(WalkState& w, DirTask& task) {
    auto dir = openOnce(task);
    if (!dir && dir.error().is(ErrorKind::NoHandles)) {
        // Out of descriptors: close the directories waiting to be closed
        // and try again.
        w.closer.closeWaiting();
        dir = openOnce(task);
    }
    task.parent.reset();  // the last child to open closes the parent
    return dir;
}

}  // namespace

void processDir(WalkState& w, DirTask& task, Scratch& scratch) {
    if (w.shouldStop()) {
        task.parent.reset();
        return;
    }
    const std::string& path = task.path;

    auto opened = openTask(w, task);
    if (!opened) {
        w.errors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Shared with the subdirectories pushed below while few are held;
    // closed when the last of them has opened itself, or on return.
    const bool hold = w.heldDirs.fetch_add(1, std::memory_order_relaxed) < kMaxHeldDirs;
    if (!hold) w.heldDirs.fetch_sub(1, std::memory_order_relaxed);
    const std::shared_ptr<const platform::Dir> self(new platform::Dir(std::move(*opened)),
                                                    [&w, hold](const platform::Dir* d) {
                                                        if (hold) w.heldDirs.fetch_sub(1, std::memory_order_relaxed);
                                                        w.closer.add(std::unique_ptr<const platform::Dir>(d));
                                                    });
    const platform::Dir& dir = *self;

    const WalkOptions& opts = w.opts;
    if (opts.FollowLinks) {
        auto key = fileDirKey(dir);
        if (!key) {
            w.errors.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (!w.visited.insert(std::move(*key))) {
            w.skipped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }

    platform::Listing& listing = scratch.listing;
    if (!platform::readDir(dir, path, listing)) {
        w.errors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    w.dirs.fetch_add(1, std::memory_order_relaxed);

    // Every entry path is this prefix plus the entry's name.
    std::string& entryPath = scratch.path;
    platform::joinPath(entryPath, path, "");
    const size_t prefixLen = entryPath.size();

    // The directory part of this directory's matches, stored at the first.
    std::string_view dirText;

    Tally tally{w};
    Publisher publisher{w, scratch.found};
    const bool limited = opts.MaxResults > 0;
    const size_t count = listing.entries.size();
    for (size_t i = 0; i < count; ++i) {
        if (i % kStopCheckEvery == 0 && w.shouldStop()) return;

        const platform::Entry& e = listing.entries[i];
        entryPath.resize(prefixLen);
        entryPath.append(e.name);

        if (opts.SkipHidden && (e.flags & (platform::kind::Hidden | platform::kind::System))) {
            ++tally.skipped;
            continue;
        }

        bool isDir = (e.flags & platform::kind::Directory) != 0;
        std::optional<platform::Info> target;
        if (isLink(e.flags)) {
            if (!opts.FollowLinks) {
                ++tally.skipped;
                continue;
            }
            auto found = platform::lookupAt(dir, e.name, entryPath);
            if (!found) {
                ++tally.errors;
                continue;
            }
            target = *found;
            isDir = (target->flags & platform::kind::Directory) != 0;
        }

        if (isDir && !w.excludes.empty()) {
            scratch.lowerName.clear();
            text::appendLower(scratch.lowerName, e.name);
            if (excluded(scratch.lowerName, w.excludes)) {
                ++tally.skipped;
                continue;
            }
        }

        if (!isDir) ++tally.files;

        if (w.matcher.Match(entryPath, isDir) && (!limited || w.takeTicket())) {
            if (dirText.empty()) dirText = scratch.paths.add(std::string_view(entryPath).substr(0, prefixLen));
            Result r;
            r.Path = ResultPath::fromParts(dirText, scratch.paths.add(e.name));
            r.IsDir = isDir;
            if (opts.NeedInfo) fillInfo(r, entryPath, dir, listing, i, target ? &*target : nullptr);
            scratch.found.push_back(r);
            if (scratch.found.size() >= kPublishEvery) publish(w, scratch.found);
        }

        if (isDir) w.pushDir(DirTask{entryPath, hold ? self : nullptr, prefixLen});
    }
}

}  // namespace dh::walk
