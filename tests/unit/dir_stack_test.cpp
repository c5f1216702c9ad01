// The paths of waiting directories: built from the chain of parents, and a
// chain as deep as any tree let go of without recursion; the lineage that
// tells loops; a stack closed while workers wait on it; every worker learns
// that the walk is complete, whoever finishes last.
#include "search/dir_stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "watchdog.h"

namespace dh::walk {
namespace {

TEST(DirPath, BuildsTheWholePathFromTheChainOfParents) {
    DirPathText text;
    auto root = DirPath::root("/");
    EXPECT_EQ(text.build(root), "/");
    auto a = DirPath::child(root, "a");
    auto b = DirPath::child(a, "b c");
    EXPECT_EQ(text.build(b), "/a/b c");
    EXPECT_EQ(b->name(), "b c");
    EXPECT_FALSE(b->isRoot());

    auto deep = DirPath::root("/srv/x");
    EXPECT_EQ(text.build(DirPath::child(DirPath::child(deep, "y"), "z")), "/srv/x/y/z");

    // Beyond a few hundred bytes the levels are chained, not copied: the
    // text comes out the same at every depth.
    for (const char* top : {"/", "/top"}) {
        auto p = DirPath::root(top);
        std::string want = top;
        for (int i = 0; i < 300; ++i) {
            const std::string name = "level-" + std::to_string(i);
            p = DirPath::child(p, name);
            if (want.back() != '/') want += "/";
            want += name;
            ASSERT_EQ(text.build(p), want) << "depth " << i + 1;
            ASSERT_EQ(DirPathText().build(p), want) << "depth " << i + 1;
            ASSERT_EQ(p->name(), name);
        }
    }
}

TEST(DirPath, AChainOfAMillionIsLetGoOfWithoutRecursion) {
    auto p = DirPath::root("/r");
    for (int i = 0; i < 1000000; ++i) p = DirPath::child(std::move(p), "d");
    // Destroyed from the bottom: one destructor in another a million times
    // deep would overflow any thread's stack.
    p.reset();
    SUCCEED();
}

TEST(DirPath, ABranchLetGoOfLeavesTheSharedPartWhole) {
    DirPathText text;
    auto shared = DirPath::child(DirPath::root("/r"), "s");
    auto left = DirPath::child(DirPath::child(shared, "l1"), "l2");
    auto right = DirPath::child(shared, "r1");
    left.reset();
    EXPECT_EQ(text.build(right), "/r/s/r1");
}

// One builder, as a worker uses it: deep chains (linked, past the whole
// text), jumps between branches and roots, and directories let go of and
// others made in their place, which may take the same addresses. Each path
// must come out as a fresh builder writes it.
TEST(DirPath, OneBuilderGivesEachPathWhateverCameBefore) {
    const std::string longName(60, 'n');
    std::vector<std::pair<std::shared_ptr<const DirPath>, std::string>> made;
    auto add = [&](const std::shared_ptr<const DirPath>& parent, const std::string& parentText, std::string name) {
        std::string whole = parentText;
        if (whole.back() != '/') whole += "/";
        whole += name;
        made.emplace_back(DirPath::child(parent, name), whole);
        return made.back();
    };
    DirPathText text;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    made.emplace_back(DirPath::root("/"), "/");
    made.emplace_back(DirPath::root("/top/x"), "/top/x");
    for (int step = 0; step < 20000; ++step) {
        const size_t pick = next() % made.size();
        auto [dir, want] = made[pick];
        ASSERT_EQ(text.build(dir), want) << "step " << step;
        ASSERT_EQ(text.text(), want);
        switch (next() % 4) {
            case 0:  // let go of a directory read
                if (!dir->isRoot()) made.erase(made.begin() + static_cast<std::ptrdiff_t>(pick));
                break;
            default:  // its children, one with a long name to reach past the whole text
                add(dir, want, "c" + std::to_string(step));
                add(dir, want, longName + std::to_string(step));
        }
        if (made.size() > 400) made.erase(made.begin() + 2, made.begin() + 200);
    }
}

TEST(Lineage, TellsADirectoryMetBelowItselfAndOnlyThat) {
    auto root = std::make_shared<const Lineage>("1:2", nullptr);
    auto a = std::make_shared<const Lineage>("1:3", root);
    auto b = std::make_shared<const Lineage>("1:4", a);
    auto sibling = std::make_shared<const Lineage>("1:5", root);
    struct Case {
        const Lineage* line;
        const char* key;
        bool found;
    };
    const Case cases[] = {
        {b.get(), "1:4", true},  {b.get(), "1:3", true},  {b.get(), "1:2", true},
        {b.get(), "1:5", false},  // a sibling's branch is no ancestor
        {b.get(), "2:4", false},  // the same inode on another device
        {b.get(), "1:", false},   {sibling.get(), "1:3", false}, {root.get(), "1:2", true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line->contains(c.key), c.found) << c.key;
}

TEST(Lineage, AChainOfAMillionIsLetGoOfWithoutRecursion) {
    auto p = std::make_shared<const Lineage>("0", nullptr);
    for (int i = 1; i < 1000000; ++i) p = std::make_shared<const Lineage>(std::to_string(i), std::move(p));
    EXPECT_TRUE(p->contains("0"));
    p.reset();
}

// The walk is complete when the last directory taken is finished: every
// worker waiting for work then learns it, whether it was waiting alone or
// with the rest, and not one before.
TEST(DirStack, TheLastDirectoryFinishedEndsTheWalkForEveryWorker) {
    test::Watchdog watchdog(std::chrono::seconds(10), "workers waiting at the end of the walk");
    {
        // The root is being read while three workers wait; it pushes nothing.
        DirStack stack(DirTask{DirPath::root("/r"), nullptr, nullptr});
        DirTask root;
        ASSERT_TRUE(stack.pop(root));
        std::atomic<int> ended{0};
        std::vector<std::thread> waiting;
        for (int i = 0; i < 3; ++i)
            waiting.emplace_back([&] {
                DirTask t;
                EXPECT_FALSE(stack.pop(t));
                ended.fetch_add(1);
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ended.load(), 0) << "pop returned while a directory was being read";
        stack.finish();
        for (std::thread& t : waiting) t.join();
        EXPECT_EQ(ended.load(), 3);
    }
    {
        // Four workers read a tree three wide and four deep: each directory
        // once, and all of them end after the last.
        DirStack stack(DirTask{DirPath::root("/r"), nullptr, nullptr});
        std::atomic<int> read{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i)
            workers.emplace_back([&] {
                DirTask t;
                while (stack.pop(t)) {
                    read.fetch_add(1);
                    size_t depth = 0;
                    for (std::string_view n = t.path->name(); !n.empty() && n.front() == 'd'; n.remove_prefix(1)) ++depth;
                    if (depth < 3)
                        for (int k = 0; k < 3; ++k)
                            stack.push(DirTask{DirPath::child(t.path, std::string(depth + 1, 'd') + std::to_string(k)),
                                               nullptr, nullptr});
                    t = DirTask{};
                    stack.finish();
                }
            });
        for (std::thread& w : workers) w.join();
        EXPECT_EQ(read.load(), 1 + 3 + 9 + 27);
    }
}

TEST(DirStack, ClosingEndsEveryWaitingPopAndLeavesTheRest) {
    DirStack stack(DirTask{DirPath::root("/r"), nullptr, nullptr});
    DirTask root;
    ASSERT_TRUE(stack.pop(root));
    // The root is being read: a second worker waits for what it pushes.
    std::atomic<int> ended{0};
    std::vector<std::thread> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.emplace_back([&] {
            DirTask t;
            EXPECT_FALSE(stack.pop(t));
            ended.fetch_add(1);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ended.load(), 0) << "pop returned while a directory was being read";
    stack.close();
    for (std::thread& t : waiting) t.join();
    EXPECT_EQ(ended.load(), 3);
    // Pushed after closing (by a worker still reading): never handed out.
    stack.push(DirTask{DirPath::child(root.path, "late"), nullptr, nullptr});
    DirTask late;
    EXPECT_FALSE(stack.pop(late));
}

// What the spare thread may read ahead: never the newest task (the next one
// taken), never one claimed before; the oldest of the newest task's
// siblings first, then the newest within the window below them.
TEST(DirStack, ReadAheadClaimsTheOldestSiblingOfTheNextTaskAndNeverTheNext) {
    DirStack stack(DirTask{DirPath::root("/r"), nullptr, nullptr});
    DirTask root;
    ASSERT_TRUE(stack.pop(root));
    // Siblings share their parent's lineage.
    auto rootLine = std::make_shared<const Lineage>("r", nullptr);
    for (const char* n : {"a", "b", "c"}) stack.push(DirTask{DirPath::child(root.path, n), nullptr, rootLine});
    DirTask c;
    ASSERT_TRUE(stack.pop(c));  // the worker is in c, with a and b waiting
    auto cLine = std::make_shared<const Lineage>("c", rootLine);
    for (const char* n : {"c1", "c2", "c3"}) stack.push(DirTask{DirPath::child(c.path, n), nullptr, cLine});

    AheadSlot* const mark = reinterpret_cast<AheadSlot*>(&stack);  // any address: only compared
    std::vector<std::string> claimed;
    const auto claim = [&](DirTask& t) {
        claimed.emplace_back(t.path->name());
        t.ahead = mark;
        return true;
    };
    while (stack.claimAhead(16, claim)) {
    }
    // c3 is next; then c's other children, oldest first, then what waits
    // below them, newest first.
    EXPECT_EQ(claimed, (std::vector<std::string>{"c1", "c2", "b", "a"}));

    // A claim refused leaves the task to be offered again.
    DirStack again(DirTask{DirPath::root("/s"), nullptr, nullptr});
    ASSERT_TRUE(again.pop(root));
    for (const char* n : {"x", "y"}) again.push(DirTask{DirPath::child(root.path, n), nullptr, rootLine});
    EXPECT_FALSE(again.claimAhead(16, [](DirTask&) { return false; }));
    claimed.clear();
    EXPECT_TRUE(again.claimAhead(16, claim));
    EXPECT_EQ(claimed, std::vector<std::string>{"x"});

    // The window bounds how deep the offer reaches; one task alone is never offered.
    DirStack deep(DirTask{DirPath::root("/t"), nullptr, nullptr});
    ASSERT_TRUE(deep.pop(root));
    for (int i = 0; i < 5; ++i)
        deep.push(DirTask{DirPath::child(root.path, "n" + std::to_string(i)),
                          nullptr, std::make_shared<const Lineage>(std::to_string(i), nullptr)});
    claimed.clear();
    while (deep.claimAhead(2, claim)) {
    }
    EXPECT_EQ(claimed, (std::vector<std::string>{"n3", "n2"}));
    DirStack alone(DirTask{DirPath::root("/u"), nullptr, nullptr});
    EXPECT_FALSE(alone.claimAhead(16, claim));
}

// Workers that take directories from `stack`, push `fanout` children of
// each one above `depth`, and finish it; each ends when pop says the walk is
// complete. Returns the directories taken. A lost wake-up leaves a worker in
// pop for ever: the watchdog then fails the test within seconds instead.
int64_t walkTree(size_t workers, int fanout, int depth) {
    DirStack stack(DirTask{DirPath::root("/r"), nullptr, nullptr});
    std::atomic<int64_t> taken{0};
    std::atomic<size_t> ended{0};
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            DirTask t;
            while (stack.pop(t)) {
                ++taken;
                // A child's name is its level in 'x's.
                const int level = t.path->isRoot() ? 0 : static_cast<int>(t.path->name().size());
                if (level < depth)
                    for (int c = 0; c < fanout; ++c)
                        stack.push(DirTask{DirPath::child(t.path, std::string(level + 1, 'x')), nullptr, nullptr});
                t = DirTask{};
                stack.finish();
            }
            ++ended;
        });
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ended.load() < workers) {
        if (std::chrono::steady_clock::now() > limit) {
            std::fprintf(stderr, "%zu of %zu workers never learnt that the walk was complete\n", workers - ended.load(),
                         workers);
            std::_Exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& th : threads) th.join();
    return taken.load();
}

TEST(DirStack, EveryWorkerEndsWhenTheLastDirectoryIsFinished) {
    struct Case {
        size_t workers;
        int fanout;
        int depth;
        int64_t dirs;  // 1 + fanout + fanout^2 + ... + fanout^depth
    };
    const Case cases[] = {
        {1, 0, 0, 1},      // the root alone
        {8, 0, 0, 1},      // the root alone, seven workers only waiting
        {4, 1, 200, 201},  // a chain: one directory at a time, the others wait
        {3, 3, 6, 1093},
        {16, 2, 10, 2047},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, fanout " + std::to_string(c.fanout));
        for (int rep = 0; rep < 20; ++rep) EXPECT_EQ(walkTree(c.workers, c.fanout, c.depth), c.dirs);
    }
}

}  // namespace
}  // namespace dh::walk
