// Directories told apart by their listings on a local disk's file system
// (platform::PlainTree): the key that follows from a directory's own entry
// is the one the system gives for it, a subdirectory's id in its parent's
// listing is its own, and other file systems make no plain tree.
#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"
#include "walk_tree.h"

namespace dh::platform {
namespace {

TEST(PlainTree, ALocalDisksDirectoriesAreKnownByTheirListings) {
    test::TempTree t;  // in the temporary directory: a local disk's file system here
    t.file("sub/inner/x");
    auto root = openDir(t.root());
    ASSERT_TRUE(root.has_value()) << root.error().text();
    const auto tree = plainTree(*root);
    ASSERT_TRUE(tree.has_value()) << t.root() << " is not on ext2/3/4, XFS or tmpfs";

    Listing listing;
    ASSERT_TRUE(readDir(*root, t.root(), listing));
    ASSERT_NE(listing.selfId, 0u);
    auto key = dirKey(*root);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(tree->keyOf(listing.selfId), *key);

    ASSERT_EQ(listing.entries.size(), 1u);
    const uint64_t listed = listing.entries[0].id;
    auto sub = openDirAt(*root, "sub", Links::Refuse);
    ASSERT_TRUE(sub.has_value());
    Listing subListing;
    ASSERT_TRUE(readDir(*sub, t.path("sub"), subListing));
    EXPECT_EQ(subListing.selfId, listed) << "a subdirectory's own id differs from its id in its parent's listing";
    auto subKey = dirKey(*sub);
    ASSERT_TRUE(subKey.has_value());
    EXPECT_EQ(tree->keyOf(subListing.selfId), *subKey);
    EXPECT_NE(*subKey, *key);
}

TEST(PlainTree, OtherFileSystemsMakeNone) {
    for (const char* path : {"/proc", "/sys"}) {
        auto dir = openDir(path);
        ASSERT_TRUE(dir.has_value()) << path;
        EXPECT_FALSE(plainTree(*dir).has_value()) << path;
    }
}

}  // namespace
}  // namespace dh::platform
