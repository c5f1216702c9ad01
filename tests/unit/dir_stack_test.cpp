// The paths of waiting directories: built from the chain of parents, and a
// chain as deep as any tree let go of without recursion.
#include "search/dir_stack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace dh::walk
