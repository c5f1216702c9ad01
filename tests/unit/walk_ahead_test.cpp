// Directories read ahead for a lone worker, on a real tree with the walk's
// own state: what the worker takes over is the directory's own listing,
// and a read that fails, or finds no handle free, is left to the worker
// with everything it needs to read the directory itself.
#include "search/walk_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "search/match.h"
#include "search/walk_state.h"
#include "walk_tree.h"

namespace dh::walk {
namespace {

using test::TempTree;

std::vector<std::string> namesOf(const platform::Listing& listing) {
    std::vector<std::string> out;
    for (const platform::Entry& e : listing.entries) out.emplace_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
}

// The walk's state over `t`, its root taken from the stack and open, and
// the root's subdirectories `names` pushed as a worker pushes them.
struct Walking {
    Walking(const TempTree& t, std::vector<std::string> names, int64_t budget)
        : w(std::stop_token{}, WalkOptions{}, std::make_shared<const Matcher>(), {}, t.root(), budget, 1) {
        EXPECT_TRUE(w.stack.pop(root));
        auto opened = w.handles.open(t.root(), 0, nullptr);
        EXPECT_TRUE(opened.has_value());
        if (opened) rootDir = *opened;
        auto line = std::make_shared<const Lineage>("root", nullptr);
        for (const std::string& n : names) w.stack.push(DirTask{DirPath::child(root.path, n), rootDir, line});
    }
    DirTask pop() {
        DirTask t;
        EXPECT_TRUE(w.stack.pop(t));
        return t;
    }
    WalkState w;
    DirTask root;
    std::shared_ptr<OpenDir> rootDir;
};

TEST(ReadAhead, TheWorkerTakesOverTheListingOrReadsTheDirectoryItself) {
    TempTree t;
    t.file("a/a1");
    t.file("a/a2");
    t.dir("a/inner");
    t.dir("gone");
    t.file("c/c1");
    Walking walk(t, {"a", "gone", "c"}, 64);
    WalkState& w = walk.w;
    w.ahead.turnOn(4);
    // The directory vanishes after its parent was listed.
    std::filesystem::remove(t.path("gone"));

    // "c" is the next to be taken: only its older siblings are read ahead.
    EXPECT_TRUE(w.ahead.readOne(w));
    EXPECT_TRUE(w.ahead.readOne(w));
    EXPECT_FALSE(w.ahead.readOne(w));

    DirTask c = walk.pop();
    EXPECT_EQ(c.ahead, nullptr);

    DirTask gone = walk.pop();
    ASSERT_NE(gone.ahead, nullptr);
    std::shared_ptr<OpenDir> dir;
    platform::Listing listing;
    EXPECT_FALSE(w.ahead.takeOver(*gone.ahead, gone, dir, listing));
    EXPECT_EQ(dir, nullptr);
    EXPECT_EQ(gone.parent, walk.rootDir) << "the worker opens it relative to its parent, as if never read ahead";

    DirTask a = walk.pop();
    ASSERT_NE(a.ahead, nullptr);
    ASSERT_TRUE(w.ahead.takeOver(*a.ahead, a, dir, listing));
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(namesOf(listing), (std::vector<std::string>{"a1", "a2", "inner"}));
    // The directory taken over is the one listed, open for its subdirectories.
    EXPECT_TRUE(std::filesystem::is_directory(t.path("a/inner")));
    auto inner = platform::openDirAt(dir->dir(), "inner", platform::Links::Refuse);
    EXPECT_TRUE(inner.has_value());
    w.handles.doneReading(*dir);

    // Every slot is free again.
    EXPECT_TRUE(w.ahead.room());
    for (const char* n : {"p", "q", "r", "s", "u"}) t.dir(n);
    auto line = std::make_shared<const Lineage>("again", nullptr);
    for (const char* n : {"p", "q", "r", "s", "u"}) w.stack.push(DirTask{DirPath::child(walk.root.path, n), walk.rootDir, line});
    int read = 0;
    while (w.ahead.readOne(w)) ++read;
    EXPECT_EQ(read, 4);
    EXPECT_FALSE(w.ahead.room());
    for (int i = 0; i < 5; ++i) {
        DirTask task = walk.pop();
        if (task.ahead) w.ahead.drop(*std::exchange(task.ahead, nullptr));
    }
    EXPECT_TRUE(w.ahead.room());
}

// With every handle taken, the spare thread neither waits nor makes room:
// the directory is left to the worker, whose open may.
TEST(ReadAhead, WithNoHandleFreeTheDirectoryIsLeftToTheWorker) {
    TempTree t;
    t.file("a/a1");
    t.file("b/b1");
    Walking walk(t, {"a", "b"}, 2);  // the root and one more
    WalkState& w = walk.w;
    w.ahead.turnOn(2);
    auto held = w.handles.open(t.path("b"), t.root().size() + 1, walk.rootDir);
    ASSERT_TRUE(held.has_value());

    EXPECT_TRUE(w.ahead.readOne(w));
    DirTask b = walk.pop();
    held->reset();
    DirTask a = walk.pop();
    ASSERT_NE(a.ahead, nullptr);
    std::shared_ptr<OpenDir> dir;
    platform::Listing listing;
    EXPECT_FALSE(w.ahead.takeOver(*a.ahead, a, dir, listing));
    EXPECT_EQ(a.parent, walk.rootDir);
}

}  // namespace
}  // namespace dh::walk
