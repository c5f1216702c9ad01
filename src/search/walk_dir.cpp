// Reading one directory: list it once, then take each entry in turn:
// skip it (hidden, an unfollowed link, an excluded directory) or count it,
// test it, record it when it matches and push it when it is a directory.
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

void fillInfo(Result& r, const platform::Dir& dir, const platform::Listing& listing, size_t index,
              const platform::Info* atHand) {
    std::optional<platform::Info> info;
    if (atHand) {
        info = *atHand;
    } else if (auto listed = platform::entryInfo(dir, listing, index, r.Path)) {
        info = *listed;
    } else if (auto fresh = platform::lookupAt(dir, listing.entries[index].name, r.Path)) {
        info = *fresh;
    }
    if (!info) return;
    r.Size = info->size;
    r.ModTime = info->mtime;
}

void processDir(WalkState& w, const std::string& path, Scratch& scratch) {
    if (w.shouldStop()) return;

    auto opened = platform::openDir(path);
    if (!opened) {
        w.errors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const platform::Dir& dir = *opened;  // closed when this function returns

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

    Tally tally{w};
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

        if (w.matcher.Match(entryPath, isDir)) {
            Result r;
            r.Path = entryPath;
            r.IsDir = isDir;
            if (opts.NeedInfo) fillInfo(r, dir, listing, i, target ? &*target : nullptr);
            w.recordMatch(std::move(r));
        }

        if (isDir) w.pushDir(entryPath);
    }
}

}  // namespace dh::walk
