// The walk's directory handles on real trees: the budget and its parts, the
// closer, waiting for a handle, keeping
// directories for their subdirectories and releasing them when the budget
// runs out, opening by path below the root, refusing links, and whole walks
// under a low open-file limit.
#include "search/dir_handles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "search/walk.h"
#include "walk_tree.h"
#include "watchdog.h"

namespace dh::walk {
namespace {

using test::TempTree;
using platform::Links;

// Whether a batch of directory calls holds a descriptor (an io_uring) here.
bool batchesHoldADescriptor() { return platform::DirBatch().batched(); }

// Descriptors open in this process.
int openDescriptors() {
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

TEST(HandleBudget, LeavesRoomForTheRestOfTheProcessAndNeverStarvesTheWalk) {
    struct Case {
        std::optional<int64_t> left;
        int64_t workers;
        int64_t want;
    } cases[] = {
        {std::nullopt, 4, 65536},  // no limit: as many as can help
        {1000000, 2, 65536},
        {20000, 2, 19979},  // 16 for the rest, 5 for the workers' second descriptors and batches
        {29, 3, 15},        // ulimit -n 32: a quarter kept back for each
        {13, 3, 7},
        {5, 8, 3},
        {1, 1, 2},  // the root and one directory being read, whatever is left
        {0, 1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handleBudget(c.left, c.workers), c.want) << (c.left ? *c.left : -1) << " left, " << c.workers;
}

// The budget's parts (the root, the directories being read, those waiting
// for the closer, those kept for their subdirectories) add up to it, none
// is negative, and a walk always has a handle to read with.
TEST(HandleBudget, ItsPartsAddUpAtEveryBudget) {
    for (int64_t budget : {2, 3, 7, 8, 19, 100, 255, 256, 1000, 19982, 65536})
        for (int64_t workers : {1, 2, 3, 8, 64}) {
            const BudgetShares s = divideBudget(budget, workers);
            const std::string what = std::to_string(budget) + " with " + std::to_string(workers) + " workers";
            EXPECT_EQ(s.root + s.reading + s.closing + s.keeping, budget) << what;
            EXPECT_EQ(s.root, 1) << what;
            EXPECT_GE(s.reading, 1) << what;
            EXPECT_LE(s.reading, workers) << what;
            EXPECT_GE(s.closing, 0) << what;
            EXPECT_GE(s.keeping, 0) << what;
            // However many workers, a budget that can spare it keeps a
            // quarter or more for the directories kept open.
            if (budget >= 8) {
                EXPECT_GE(s.keeping, budget / 4) << what;
            }
        }
}

// root/a/b/c/... with `depth` levels, names "l0", "l1", ...
std::vector<std::string> chain(TempTree& t, int depth) {
    std::vector<std::string> paths{t.root()};
    std::string rel;
    for (int i = 0; i < depth; ++i) {
        rel += (rel.empty() ? "" : "/") + std::string("l") + std::to_string(i);
        t.dir(rel);
        paths.push_back(t.path(rel));
    }
    return paths;
}

TEST(DirHandles, KeptDirectoriesAreReleasedWhenTheBudgetRunsOutAndChildrenOpenByPath) {
    TempTree t;
    const std::vector<std::string> p = chain(t, 8);
    const int before = openDescriptors();
    {
        DirHandles h(6, 1, Links::Refuse);
        auto root = h.open(p[0], 0, nullptr);
        ASSERT_TRUE(root.has_value());
        // Levels 1 and 2 are read, then kept for their subdirectories,
        // which wait (here: in `kept`).
        std::vector<std::shared_ptr<OpenDir>> kept;
        h.findKeptWith([&kept](const DirHandles::KeptVisitor& visit) {
            for (auto& d : kept) visit(*d);
        });
        std::shared_ptr<OpenDir> parent = *root;
        for (int i = 1; i <= 2; ++i) {
            auto d = h.open(p[i], p[i].rfind('/') + 1, parent);
            ASSERT_TRUE(d.has_value()) << d.error().text();
            h.doneReading(**d);
            ASSERT_TRUE(h.keep(**d));
            kept.push_back(*d);
            parent = *d;
        }
        EXPECT_EQ(h.openNow(), 3);
        // Three more are being read at once: the budget of 6 is used up.
        std::vector<std::shared_ptr<OpenDir>> reading;
        for (int i = 3; i <= 5; ++i) {
            auto d = h.open(p[i], p[i].rfind('/') + 1, parent);
            ASSERT_TRUE(d.has_value()) << d.error().text();
            EXPECT_FALSE(h.keep(**d)) << "level " << i << " kept beyond the keeping limit";
            reading.push_back(*d);
            parent = *d;
        }
        EXPECT_EQ(h.openNow(), 6);
        EXPECT_LE(openDescriptors() - before, 6);
        // One more open lets go of one kept directory, the oldest, rather
        // than fail or let go of every one.
        auto more = h.open(p[6], p[6].rfind('/') + 1, parent);
        ASSERT_TRUE(more.has_value()) << more.error().text();
        EXPECT_EQ(h.openNow(), 6);  // root, level 2, three being read, the new one
        EXPECT_LE(openDescriptors() - before, 6);
        // A subdirectory of the released level 1 still opens, and is the
        // right directory.
        auto want = platform::dirKey(kept.back()->dir());
        ASSERT_TRUE(want.has_value());
        auto below = h.open(p[2], p[2].rfind('/') + 1, kept.front());
        ASSERT_TRUE(below.has_value()) << below.error().text();
        auto got = platform::dirKey((*below)->dir());
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, *want);
        for (auto& d : reading) h.doneReading(*d);
        h.doneReading(**more);
        h.doneReading(**below);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// Directories the workers are done with go to the closer thread; whatever
// the budget (and so however few may wait for it), they are closed soon,
// not left open until a batch fills.
TEST(DirHandles, TheCloserClosesFinishedDirectoriesSoonAtEveryBudget) {
    TempTree t;
    const int dirs = 40;
    for (int i = 0; i < dirs; ++i) t.dir("d" + std::to_string(i));
    for (int64_t budget : {16, 100, 255, 1000}) {
        test::Watchdog watchdog(std::chrono::seconds(20), "closer at budget " + std::to_string(budget));
        const int before = openDescriptors();
        {
            DirHandles h(budget, 1, Links::Refuse);
            h.closeOffThread();
            std::thread closer([&h] { h.runCloser(); });
            auto root = h.open(t.root(), 0, nullptr);
            ASSERT_TRUE(root.has_value()) << root.error().text();
            for (int i = 0; i < dirs; ++i) {
                const std::string p = t.path("d" + std::to_string(i));
                auto d = h.open(p, p.rfind('/') + 1, *root);
                ASSERT_TRUE(d.has_value()) << d.error().text();
                h.doneReading(**d);
            }
            // Every one is finished; only the root stays open.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (h.openNow() > 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(h.openNow(), 1) << "budget " << budget << ": finished directories still open after 2 s";
            // The root, and the closer's batch where it holds a descriptor of its own.
            EXPECT_EQ(openDescriptors() - before, 1 + (batchesHoldADescriptor() ? 1 : 0)) << "budget " << budget;
            h.finishCloser();
            closer.join();
            h.doneReading(**root);
        }
        EXPECT_EQ(openDescriptors(), before) << "budget " << budget;
    }
}

// Every handle in use: an open waits for one, and its wait ends when one is
// given back (it opens), when the walk stops (every waiter fails at once)
// or when its time is up (it fails, and the walk counts the directory).
TEST(DirHandles, AnOpenWaitingForAHandleEndsWhenOneIsGivenBackTheWalkStopsOrTimeIsUp) {
    enum class Then { GiveBack, Stop, Nothing };
    struct Case {
        const char* what;
        Then then;
        int waiters;
        int opened;
        bool quick;  // every wait ends well before the limit
    } cases[] = {
        {"a handle given back", Then::GiveBack, 1, 1, true},
        {"the walk stopped", Then::Stop, 3, 0, true},
        {"nothing given back", Then::Nothing, 2, 0, false},
    };
    TempTree t;
    t.dir("held");
    for (int i = 0; i < 3; ++i) t.dir("w" + std::to_string(i));
    const auto limit = std::chrono::milliseconds(2000);
    for (const Case& c : cases) {
        test::Watchdog watchdog(std::chrono::seconds(15), std::string("waiting for a handle: ") + c.what);
        DirHandles h(2, 3, Links::Refuse, limit);
        auto root = h.open(t.root(), 0, nullptr);
        ASSERT_TRUE(root.has_value());
        const std::string heldPath = t.path("held");
        auto held = h.open(heldPath, heldPath.rfind('/') + 1, *root);
        ASSERT_TRUE(held.has_value());
        ASSERT_EQ(h.openNow(), 2);

        std::atomic<int> opened{0};
        std::vector<std::chrono::steady_clock::duration> took(c.waiters);
        std::vector<std::thread> waiters;
        for (int i = 0; i < c.waiters; ++i)
            waiters.emplace_back([&, i] {
                const std::string p = t.path("w" + std::to_string(i));
                const auto start = std::chrono::steady_clock::now();
                auto d = h.open(p, p.rfind('/') + 1, *root);
                took[i] = std::chrono::steady_clock::now() - start;
                if (!d) return;
                opened.fetch_add(1);
                h.doneReading(**d);
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (c.then == Then::GiveBack) {
            h.doneReading(**held);
            held->reset();
        } else if (c.then == Then::Stop) {
            h.stop();
        }
        for (std::thread& w : waiters) w.join();
        EXPECT_EQ(opened.load(), c.opened) << c.what;
        for (auto d : took) {
            if (c.quick)
                EXPECT_LT(d, limit / 2) << c.what << ": the wait was not ended by what happened";
            else
                EXPECT_GE(d, limit) << c.what << ": gave up before its time";
        }
        if (*held) h.doneReading(**held);
        h.doneReading(**root);
    }
}

TEST(DirHandles, LinksPutWhereADirectoryWasAreRefusedUnlessFollowed) {
    TempTree outside;
    outside.file("elsewhere/secret.txt");
    TempTree t;
    t.file("real/sub/f.txt");
    t.symlink(outside.path("elsewhere"), "swapped");
    t.symlink("real", "alias");
    auto root = platform::openDir(t.root());
    ASSERT_TRUE(root.has_value());

    struct Case {
        const char* below;
        Links links;
        bool opens;
    } cases[] = {
        {"real", Links::Refuse, true},       {"real/sub", Links::Refuse, true},
        {"swapped", Links::Refuse, false},   {"alias/sub", Links::Refuse, false},
        {"swapped", Links::Follow, true},    {"alias/sub", Links::Follow, true},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.below) + (c.links == Links::Refuse ? " refusing links" : " following");
        auto below = platform::openDirBelow(*root, c.below, c.links);
        EXPECT_EQ(below.has_value(), c.opens) << what;
        if (!c.opens && !below) {
            EXPECT_TRUE(below.error().is(ErrorKind::Link)) << what << ": " << below.error().text();
        }
        if (std::string_view(c.below).find('/') == std::string_view::npos) {
            auto at = platform::openDirAt(*root, c.below, c.links);
            EXPECT_EQ(at.has_value(), c.opens) << what;
            if (!c.opens && !at) {
                EXPECT_TRUE(at.error().is(ErrorKind::Link)) << what << ": " << at.error().text();
            }
        }
    }
}

TEST(DirHandles, OpensBelowTheRootBeyondThePathLimit) {
    TempTree t;
    const std::string name(200, 'd');
    t.deepChain(name, 25, "bottom.txt");
    auto root = platform::openDir(t.root());
    ASSERT_TRUE(root.has_value());
    std::string rel;
    for (int i = 0; i < 25; ++i) rel += (i ? "/" : "") + name;
    for (Links links : {Links::Refuse, Links::Follow}) {
        auto dir = platform::openDirBelow(*root, rel, links);
        ASSERT_TRUE(dir.has_value()) << dir.error().text();
        platform::Listing listing;
        ASSERT_TRUE(platform::readDir(*dir, rel, listing).has_value());
        ASSERT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(listing.entries[0].name, "bottom.txt");
    }
}

// A released directory's subdirectory opens relative to the nearest
// directory above it that is still open, not by its whole path: with the
// path above that directory renamed away, the open still succeeds, and
// reaches the right directory.
TEST(DirHandles, BelowAReleasedDirectoryTheNearestOpenAncestorIsUsed) {
    test::Watchdog watchdog(std::chrono::seconds(20), "open below a released directory");
    TempTree t;
    const std::vector<std::string> p = chain(t, 4);  // root, l0, l0/l1, l0/l1/l2, ...
    t.file("l0/l1/l2/mark");
    // Room for the root and two more: the third open must let one go.
    DirHandles h(3, 1, Links::Refuse);
    auto root = h.open(p[0], 0, nullptr);
    ASSERT_TRUE(root.has_value());
    auto l0 = h.open(p[1], p[1].rfind('/') + 1, *root);
    ASSERT_TRUE(l0.has_value()) << l0.error().text();
    h.doneReading(**l0);
    auto l1 = h.open(p[2], p[2].rfind('/') + 1, *l0);
    ASSERT_TRUE(l1.has_value()) << l1.error().text();
    h.doneReading(**l1);
    // Only l1 waits to be let go of; l0 stays open for other subdirectories.
    h.findKeptWith([&](const DirHandles::KeptVisitor& visit) { visit(**l1); });
    ASSERT_EQ(::rename(p[1].c_str(), (t.root() + "/moved").c_str()), 0);

    auto l2 = h.open(p[3], p[3].rfind('/') + 1, *l1);
    ASSERT_TRUE(l2.has_value()) << l2.error().text();
    EXPECT_EQ(h.openNow(), 3);  // the root, l0, l2: l1 was let go of
    struct stat st;
    EXPECT_EQ(::fstatat(static_cast<int>((*l2)->dir().handle()), "mark", &st, 0), 0) << "not l2 that was opened";
    h.doneReading(**l2);
    h.doneReading(**root);
}

// Subdirectories opened ahead through the thread's batch: the last ones
// first, no more than the keeping share leaves room for; each opens the
// directory it names, holds no user until a worker takes it over, and is
// released like a kept directory when room is needed, to be opened again
// by path in its turn.
TEST(DirHandles, DirectoriesOpenedAheadFitTheKeepingShareAndAreReleasedForRoom) {
    TempTree t;
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        names.push_back("c" + std::to_string(i));
        t.file(names.back() + "/mark" + std::to_string(i));
    }
    const int64_t budget = 32;  // keeping share 32 - 1 - 1 - 4 = 26
    const BudgetShares shares = divideBudget(budget, 1);
    const int before = openDescriptors();
    {
        DirHandles h(budget, 1, Links::Refuse);
        DirHandles::ThreadCalls calls(h);
        ASSERT_TRUE(h.batches()) << "no io_uring here: nothing is opened ahead";
        auto root = h.open(t.root(), 0, nullptr);
        ASSERT_TRUE(root.has_value()) << root.error().text();

        // Six are open already (the root and five being read): room for
        // `keeping - 6` of the twenty, the last ones.
        std::vector<std::shared_ptr<OpenDir>> busy;
        for (int i = 0; i < 5; ++i) {
            const std::string p = t.path(names[i]);
            auto d = h.open(p, p.rfind('/') + 1, *root);
            ASSERT_TRUE(d.has_value());
            busy.push_back(*d);
        }
        const std::vector<std::string_view> asked(names.begin(), names.end());
        std::vector<platform::Dir> dirs;
        std::vector<std::shared_ptr<OpenDir>> ahead;
        h.openAhead(*root, t.root().size() + 1, asked, dirs, ahead);
        ASSERT_EQ(ahead.size(), names.size());
        const size_t room = static_cast<size_t>(shares.keeping - 6);
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(ahead[i] != nullptr, i >= names.size() - room) << names[i];
            if (!ahead[i]) continue;
            struct stat st;
            EXPECT_EQ(::fstatat(static_cast<int>(ahead[i]->dir().handle()), ("mark" + std::to_string(i)).c_str(),
                                &st, 0),
                      0)
                << names[i] << " opened as another directory";
        }
        EXPECT_EQ(h.openNow(), 6 + static_cast<int64_t>(room));
        for (auto& d : busy) h.doneReading(*d);
        busy.clear();
        h.flushMine();  // the batch may hold their closes back

        // Those opened ahead wait (here: in `waiting`) and are let go of,
        // oldest first, when an open finds the budget used up.
        std::vector<std::shared_ptr<OpenDir>> waiting(ahead.end() - static_cast<std::ptrdiff_t>(room), ahead.end());
        h.findKeptWith([&waiting](const DirHandles::KeptVisitor& visit) {
            for (auto& d : waiting) visit(*d);
        });
        std::vector<std::shared_ptr<OpenDir>> more;
        while (h.openNow() < budget) {
            const std::string p = t.path(names[0]);
            auto d = h.open(p, p.rfind('/') + 1, *root);
            ASSERT_TRUE(d.has_value());
            more.push_back(*d);
        }
        const std::string p = t.path(names[1]);
        auto extra = h.open(p, p.rfind('/') + 1, *root);
        ASSERT_TRUE(extra.has_value()) << extra.error().text();
        EXPECT_FALSE(h.takeOpened(*waiting.front())) << "the oldest waiting one was not let go of";
        EXPECT_TRUE(h.takeOpened(*waiting.back())) << "the newest was let go of too";
        h.doneReading(*waiting.back());
        // The one let go of opens again in its turn, by its path.
        const std::string again = t.path(names[names.size() - room]);
        auto reopened = h.open(again, again.rfind('/') + 1, nullptr);
        more.clear();
        h.doneReading(**extra);
        ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
        h.doneReading(**reopened);
        h.doneReading(**root);
    }
    EXPECT_EQ(openDescriptors(), before) << "a directory opened ahead was left open";
}

// Sets the soft open-file limit for the life of the object.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        struct rlimit rl = saved_;
        rl.rlim_cur = soft;
        ok_ = setrlimit(RLIMIT_NOFILE, &rl) == 0;
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }

private:
    struct rlimit saved_;
    bool ok_ = false;
};

// The process out of descriptors while the walk's budget still has room
// (they are shared with the rest of the program): the open lets go of one
// kept directory, the oldest, not of all of them, and succeeds.
TEST(DirHandles, OutOfDescriptorsOneKeptDirectoryIsLetGoOf) {
    test::Watchdog watchdog(std::chrono::seconds(20), "open out of descriptors");
    TempTree t;
    const std::vector<std::string> p = chain(t, 6);
    DirHandles h(64, 1, Links::Refuse);
    auto root = h.open(p[0], 0, nullptr);
    ASSERT_TRUE(root.has_value());
    std::vector<std::shared_ptr<OpenDir>> kept;
    h.findKeptWith([&kept](const DirHandles::KeptVisitor& visit) {
        for (auto& d : kept) visit(*d);
    });
    for (int i = 1; i <= 4; ++i) {
        auto d = h.open(p[i], p[i].rfind('/') + 1, i == 1 ? *root : kept.back());
        ASSERT_TRUE(d.has_value()) << d.error().text();
        h.doneReading(**d);
        ASSERT_TRUE(h.keep(**d));
        kept.push_back(*d);
    }
    ASSERT_EQ(h.openNow(), 5);

    // Every descriptor the limit allows is taken.
    std::vector<int> filler;
    {
        OpenFileLimit limit(static_cast<rlim_t>(openDescriptors() + 8));
        ASSERT_TRUE(limit.ok());
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(null, 0);
        filler.push_back(null);
        for (int fd; (fd = ::fcntl(null, F_DUPFD_CLOEXEC, 0)) >= 0;) filler.push_back(fd);
        ASSERT_EQ(errno, EMFILE);

        auto next = h.open(p[5], p[5].rfind('/') + 1, kept.back());
        ASSERT_TRUE(next.has_value()) << next.error().text();
        // The root, three of the four kept, the new one.
        EXPECT_EQ(h.openNow(), 5) << "not one kept directory let go of, but " << 6 - h.openNow();
        // The oldest went: its subdirectory now opens by path, and no
        // descriptor is free for anything else.
        for (int fd : filler) ::close(fd);
        filler.clear();
        h.doneReading(**next);
    }
    // The others are still open for their subdirectories.
    for (size_t i = 1; i < kept.size(); ++i) {
        auto below = h.open(p[i + 2], p[i + 2].rfind('/') + 1, kept[i]);
        ASSERT_TRUE(below.has_value()) << below.error().text();
        h.doneReading(**below);
    }
    h.doneReading(**root);
}

// A chain of directories with two sibling directories (each with a file)
// at every level: every level waits on its parent while the chain goes
// deeper, so a walk that kept every parent open would need one descriptor
// per level.
TEST(WalkUnderALowLimit, EveryEntryOfADeepChainWithSiblingsIsRead) {
    TempTree t;
    const int depth = 150;
    std::string rel;
    for (int i = 0; i < depth; ++i) {
        rel += (rel.empty() ? "" : "/") + std::string("c");
        t.file(rel + "/s1/f");
        t.file(rel + "/s2/f");
    }
    const int64_t dirs = 1 + 3 * depth, files = 2 * depth;
    for (int64_t workers : {1, 2, 3}) {
        test::Watchdog watchdog(std::chrono::seconds(30), "walk under a low limit, workers " + std::to_string(workers));
        OpenFileLimit limit(static_cast<rlim_t>(openDescriptors() + 10));
        ASSERT_TRUE(limit.ok());
        WalkOptions o;
        o.Root = t.root();
        o.Workers = workers;
        o.Matcher = std::make_shared<const Matcher>(*NewMatcher("", "", "", "", "all"));
        auto out = Walk({}, o);
        ASSERT_TRUE(out.has_value()) << out.error().text();
        EXPECT_EQ(out->Stats.Errors, 0) << "workers " << workers;
        EXPECT_EQ(out->Stats.Dirs, dirs) << "workers " << workers;
        EXPECT_EQ(out->Stats.Files, files) << "workers " << workers;
        EXPECT_EQ(out->Stats.Matches, dirs - 1 + files) << "workers " << workers;
    }
}

}  // namespace
}  // namespace dh::walk
