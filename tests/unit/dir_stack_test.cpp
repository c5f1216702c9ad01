// The paths of waiting directories: built from the chain of parents, and a
// chain as deep as any tree let go of without recursion.
#include "search/dir_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dh::walk {
namespace {

TEST(DirPath, BuildsTheWholePathFromTheChainOfParents) {
    std::string out;
    std::vector<const DirPath*> chain;
    auto root = DirPath::root("/");
    root->build(out, chain);
    EXPECT_EQ(out, "/");
    auto a = DirPath::child(root, "a");
    auto b = DirPath::child(a, "b c");
    b->build(out, chain);
    EXPECT_EQ(out, "/a/b c");
    EXPECT_EQ(b->name(), "b c");
    EXPECT_FALSE(b->isRoot());

    auto deep = DirPath::root("/srv/x");
    DirPath::child(DirPath::child(deep, "y"), "z")->build(out, chain);
    EXPECT_EQ(out, "/srv/x/y/z");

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
            p->build(out, chain);
            ASSERT_EQ(out, want) << "depth " << i + 1;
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
    std::string out;
    std::vector<const DirPath*> chain;
    auto shared = DirPath::child(DirPath::root("/r"), "s");
    auto left = DirPath::child(DirPath::child(shared, "l1"), "l2");
    auto right = DirPath::child(shared, "r1");
    left.reset();
    right->build(out, chain);
    EXPECT_EQ(out, "/r/s/r1");
}

}  // namespace
}  // namespace dh::walk
