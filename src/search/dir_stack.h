// The stack of directories the walk's workers share: the directories still
// to be read, newest first, and how many are pushed and not yet finished,
// so that the walk is complete exactly when that count reaches 0.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/dir_handles.h"

namespace dh::walk {

// The path of a directory waiting to be read: its whole text while that
// is short, otherwise its parent's path and its own name. The directories
// waiting in a deep tree thus share their ancestors' text instead of each
// holding a copy of it, so that the memory they take grows with their
// number, not with their number times the depth.
class DirPath {
public:
    // The root: its whole absolute path.
    static std::shared_ptr<const DirPath> root(std::string path);
    // A subdirectory `name` of `parent`.
    static std::shared_ptr<const DirPath> child(const std::shared_ptr<const DirPath>& parent, std::string_view name);

    struct Token {};
    DirPath(Token, std::shared_ptr<const DirPath> parent, std::string text, size_t nameAt, bool root)
        : parent_(std::move(parent)),
          text_(std::move(text)),
          nameAt_(nameAt),
          depth_(parent_ ? parent_->depth_ + 1 : 0),
          root_(root) {}
    // Lets go of a chain of parents one at a time: as deep as the tree.
    ~DirPath();
    DirPath(const DirPath&) = delete;
    DirPath& operator=(const DirPath&) = delete;

    bool isRoot() const { return root_; }
    // The last element (the root's whole path).
    std::string_view name() const { return std::string_view(text_).substr(nameAt_); }

private:
    friend class DirPathText;

    // Paths up to this long are kept whole.
    static constexpr size_t kWhole = 256;

    std::shared_ptr<const DirPath> parent_;  // none when text_ is the whole path
    std::string text_;                       // the whole path, or one element
    size_t nameAt_;                          // where the last element starts in text_
    size_t depth_;                           // levels below the nearest ancestor kept whole
    bool root_;
};

// The whole paths of the directories a worker reads, one after another.
// The text of the ancestors the next directory shares with the last one is
// kept: a worker mostly reads a child or a sibling of the directory before,
// so a path costs its own name, not the depth of the tree.
class DirPathText {
public:
    // The whole path of `dir`, valid until the next call.
    const std::string& build(const std::shared_ptr<const DirPath>& dir);
    const std::string& text() const { return text_; }

private:
    void append(const DirPath& d);

    std::shared_ptr<const DirPath> last_;  // keeps every element of nodes_ alive
    std::vector<const DirPath*> nodes_;    // last_'s chain, from its ancestor kept whole down
    std::vector<size_t> ends_;             // where each of nodes_ ends in text_
    std::vector<const DirPath*> climb_;    // scratch: the new part of the chain, bottom up
    std::string text_;
};

// The identity keys of a directory and of its ancestors, shared by its
// subdirectories, so that a directory met again below itself is told
// apart. A file system that shows links as plain directories (a bind mount
// resolving links, a network share whose server follows them) makes such
// loops without a single link in sight.
class Lineage {
public:
    Lineage(std::string key, std::shared_ptr<const Lineage> parent)
        : key_(std::move(key)), parent_(std::move(parent)) {}
    // Lets go of a chain of parents one at a time: as deep as the tree.
    ~Lineage();
    Lineage(const Lineage&) = delete;
    Lineage& operator=(const Lineage&) = delete;

    // Whether `key` is this directory's or one of its ancestors'.
    bool contains(std::string_view key) const;

private:
    std::string key_;
    std::shared_ptr<const Lineage> parent_;
};

struct AheadSlot;

// A directory waiting to be read.
struct DirTask {
    std::shared_ptr<const DirPath> path;
    std::shared_ptr<OpenDir> parent;           // kept open for it, or none
    std::shared_ptr<const Lineage> ancestors;  // its parent's lineage; none for the root
    AheadSlot* ahead = nullptr;                // where it is read ahead, if it is (walk_ahead.h)
    std::shared_ptr<OpenDir> opened = nullptr; // the directory itself, opened ahead, or none
    // Its file id in its parent's listing when the parent lies in the walk's
    // plain tree (platform::PlainTree) away from mount points; 0 otherwise.
    uint64_t idInParent = 0;
};

class DirStack {
public:
    // Starts with `root` alone, pending.
    explicit DirStack(DirTask root);

    // Adds a directory. True when no worker was waiting for one.
    bool push(DirTask task);
    // Adds the directories of `tasks`, moved out, in their order, at one
    // turn at the lock. True when no worker was waiting for one.
    bool pushAll(std::span<DirTask> tasks);
    // Takes the newest directory into `out`, waiting while the stack is
    // empty and directories are being read; false once the walk is complete.
    // `beforeWait` runs, without the lock, each time before the caller waits.
    // `finished`: the caller's previous directory is done with, as finish()
    // says, at the same turn at the lock.
    bool pop(DirTask& out, const std::function<void()>& beforeWait = {}, bool finished = false);
    // A directory taken by pop is done with: read, or given up.
    void finish();
    // The walk stops: pop returns false from now on, whatever is left.
    void close();
    // Calls `visit` with every directory that a waiting task holds open:
    // its own, opened ahead, and its parent, kept for it.
    void forEachHeld(const std::function<void(OpenDir&)>& visit);
    // Offers `claim` one waiting task to read ahead, under the lock: never
    // the newest (the next to be taken), and none claimed before. Among
    // the newest task's siblings the oldest, which is taken last of them and
    // so is the least likely to be taken while it is read; failing that,
    // the newest of the tasks below them, within `window` of the newest
    // task: all of those wait until the siblings' subtrees are done, and
    // the newest of them is read first. Returns what `claim` returns, or
    // false when no task was offered.
    template <class Claim>
    bool claimAhead(size_t window, Claim&& claim);
    // Changes whenever a task is pushed: the spare thread waits on it
    // without a lock.
    uint64_t pushes() const { return pushes_.load(std::memory_order_acquire); }

private:
    std::mutex mu_;
    std::condition_variable cv_;  // tasks_ or pending_ changed
    std::vector<DirTask> tasks_;
    int64_t pending_ = 0;  // in tasks_ or being read
    int64_t idle_ = 0;     // workers waiting in pop
    bool closed_ = false;
    std::atomic<uint64_t> pushes_{0};
};

template <class Claim>
bool DirStack::claimAhead(size_t window, Claim&& claim) {
    std::lock_guard lock(mu_);
    if (closed_ || tasks_.size() < 2) return false;
    const size_t top = tasks_.size() - 1;
    const size_t lo = top > window ? top - window : 0;
    // Siblings share their parent's lineage (followed links have none:
    // then the window is one group).
    size_t group = top;
    while (group > lo && tasks_[group - 1].ancestors == tasks_[top].ancestors) --group;
    for (size_t i = group; i < top; ++i)
        if (!tasks_[i].ahead) return claim(tasks_[i]);
    for (size_t i = group; i-- > lo;)
        if (!tasks_[i].ahead) return claim(tasks_[i]);
    return false;
}

}  // namespace dh::walk
