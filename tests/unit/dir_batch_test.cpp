// Directory calls in batches (platform::DirBatch) on real trees, made
// several at a time through the system's ring and one at a time: the same
// directories open, the same ones do not, and closes held back for a batch
// stay open until the batch goes, and not longer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "walk_tree.h"

namespace dh::platform {
namespace {

using test::TempTree;

bool isOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Whether descriptor `fd` is open on the directory at `path` (a closed
// descriptor's number may be taken again at once by the next open).
bool openOn(int fd, const std::string& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// The inode of the directory open as `d`.
ino_t inodeOf(const Dir& d) {
    struct stat st {};
    EXPECT_EQ(::fstat(static_cast<int>(d.handle()), &st), 0);
    return st.st_ino;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

class DirBatchModes : public ::testing::TestWithParam<DirBatch::Mode> {};

// The machines this runs on (Linux 5.6 and later, io_uring on) batch; the
// other path is the one-at-a-time mode here, and the whole program under a
// seccomp filter in the end-to-end tests.
TEST(DirBatch, BatchesWhereTheSystemOffersARing) {
    EXPECT_TRUE(DirBatch().batched()) << "no io_uring: the batched path is not tested here";
    EXPECT_FALSE(DirBatch(DirBatch::Mode::OneAtATime).batched());
}

// Each name opens as openDirAt would open it, into its own place: the
// directories (more than one batch of them), and not a file, a link when
// links are refused, a missing name or one too long for the system.
TEST_P(DirBatchModes, OpensWhatOpenDirAtOpensEachInItsPlace) {
    TempTree t;
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i) names.push_back("d" + std::to_string(i));
    for (const std::string& n : names) t.dir(n);
    t.file("file");
    t.symlink(t.path("d0"), "link");
    const std::string tooLong(300, 'x');
    names.insert(names.begin() + 70, {"file", "link", "gone", tooLong, "d7"});

    auto parent = openDir(t.root());
    ASSERT_TRUE(parent.has_value()) << parent.error().text();
    for (Links links : {Links::Refuse, Links::Follow}) {
        DirBatch batch(GetParam());
        const std::vector<std::string_view> asked(names.begin(), names.end());
        std::vector<Dir> out;
        EXPECT_EQ(batch.openEach(*parent, asked, links, out), 0u);
        ASSERT_EQ(out.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& n = names[i];
            const bool directory = n[0] == 'd' || (n == "link" && links == Links::Follow);
            EXPECT_EQ(out[i].isOpen(), directory) << n;
            if (directory && out[i].isOpen()) {
                EXPECT_EQ(inodeOf(out[i]), inodeOf(t.path(n))) << n;
            }
            // What openDirAt says of it, one at a time.
            EXPECT_EQ(openDirAt(*parent, n, links).has_value(), directory) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, DirBatchModes,
                         ::testing::Values(DirBatch::Mode::Best, DirBatch::Mode::OneAtATime),
                         [](const auto& info) {
                             return info.param == DirBatch::Mode::Best ? std::string("Best")
                                                                       : std::string("OneAtATime");
                         });

// Closes wait for the batch while there is room, and are counted when they
// are made: when the room is full, with the next opens, on flush, and when
// the batch goes. Without room, or without a ring, each close is made at once.
TEST(DirBatch, ClosesHeldBackAreMadeWithTheNextBatchAndCounted) {
    TempTree t;
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) t.dir(n);
    auto parent = openDir(t.root());
    ASSERT_TRUE(parent.has_value());
    auto open = [&](const char* n) {
        auto d = openDirAt(*parent, n, Links::Refuse);
        EXPECT_TRUE(d.has_value());
        return std::move(*d);
    };

    {
        DirBatch batch;
        ASSERT_TRUE(batch.batched());
        batch.setCloseRoom(3);
        Dir a = open("a"), b = open("b"), c = open("c");
        const int fa = static_cast<int>(a.handle()), fb = static_cast<int>(b.handle());
        EXPECT_EQ(batch.close(std::move(a)), 0u);
        EXPECT_EQ(batch.close(std::move(b)), 0u);
        EXPECT_EQ(batch.waiting(), 2u);
        EXPECT_TRUE(isOpenDescriptor(fa) && isOpenDescriptor(fb)) << "held back, still open";
        // The room is full with the third: all three close.
        EXPECT_EQ(batch.close(std::move(c)), 3u);
        EXPECT_EQ(batch.waiting(), 0u);
        EXPECT_FALSE(isOpenDescriptor(fa) || isOpenDescriptor(fb));

        // Opens take the waiting closes along.
        Dir d = open("d");
        const int fd = static_cast<int>(d.handle());
        EXPECT_EQ(batch.close(std::move(d)), 0u);
        const std::vector<std::string_view> names = {"e"};
        std::vector<Dir> out;
        EXPECT_EQ(batch.openEach(*parent, names, Links::Refuse, out), 1u);
        EXPECT_FALSE(openOn(fd, t.path("d")));
        ASSERT_TRUE(out[0].isOpen());

        // flush makes the rest.
        EXPECT_EQ(batch.close(std::move(out[0])), 0u);
        EXPECT_EQ(batch.flush(), 1u);
        EXPECT_EQ(batch.flush(), 0u);
    }

    // What waits when the batch goes is closed then.
    int held = -1;
    {
        DirBatch batch;
        batch.setCloseRoom(8);
        Dir f = open("f");
        held = static_cast<int>(f.handle());
        EXPECT_EQ(batch.close(std::move(f)), 0u);
        EXPECT_TRUE(isOpenDescriptor(held));
    }
    EXPECT_FALSE(isOpenDescriptor(held)) << "closed when its batch went";

    for (DirBatch::Mode mode : {DirBatch::Mode::Best, DirBatch::Mode::OneAtATime}) {
        DirBatch batch(mode);
        if (mode == DirBatch::Mode::OneAtATime) batch.setCloseRoom(8);  // no ring: no room is used
        Dir a = open("a");
        const int fa = static_cast<int>(a.handle());
        EXPECT_EQ(batch.close(std::move(a)), 1u);
        EXPECT_FALSE(isOpenDescriptor(fa));
        EXPECT_EQ(batch.close(Dir()), 0u) << "a closed directory is no close";
    }
}

}  // namespace
}  // namespace dh::platform
