// The parallel walk on real trees made in a temporary directory: what is
// read, skipped, counted and reported, the callbacks, stopping early, and
// the root checks.
#include "search/walk.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <type_traits>

#include "platform/fs.h"
#include "platform/platform.h"
#include "walk_tree.h"

namespace dh {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

std::shared_ptr<const Matcher> matcher(std::string_view name, std::string_view kind) {
    auto m = NewMatcher(name, "", "", "", kind);
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    return std::make_shared<const Matcher>(std::move(*m));
}

WalkOutput walkOk(const WalkOptions& o, std::stop_token cancel = {}) {
    auto out = Walk(cancel, o);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().text());
    return out ? std::move(*out) : WalkOutput{};
}

std::set<std::string> pathsOf(std::span<const Result> rs) {
    std::set<std::string> out;
    for (const Result& r : rs) out.emplace(r.Path);
    return out;
}

// "d", 3, "/f", 7 -> "d3/f7"
template <class... Parts>
std::string numbered(const Parts&... parts) {
    std::string out;
    auto add = [&out](const auto& p) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(p)>>)
            out += std::to_string(p);
        else
            out += p;
    };
    (add(parts), ...);
    return out;
}

struct Counts {
    int64_t dirs, files, matches, errors, skipped;
    bool operator==(const Counts&) const = default;
};

Counts countsOf(const Stats& s) { return {s.Dirs, s.Files, s.Matches, s.Errors, s.Skipped}; }

std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << "dirs=" << c.dirs << " files=" << c.files << " matches=" << c.matches
              << " errors=" << c.errors << " skipped=" << c.skipped;
}

// root/a.txt, root/.hidden.txt, root/sub/b.txt, root/sub/deeper/c.log,
// root/.hdir/secret.txt, root/empty/
class WalkBasic : public ::testing::Test {
protected:
    void SetUp() override {
        t.file("a.txt");
        t.file(".hidden.txt");
        t.file("sub/b.txt");
        t.file("sub/deeper/c.log");
        t.file(".hdir/secret.txt");
        t.dir("empty");
    }
    TempTree t;
};

TEST_F(WalkBasic, ReadsEveryDirectoryAndReportsFilesByDefault) {
    for (int64_t workers : {0, 1, 2, 8}) {
        WalkOptions o;
        o.Root = t.root();
        o.Workers = workers;
        WalkOutput out = walkOk(o);
        EXPECT_EQ(countsOf(out.Stats), (Counts{5, 5, 5, 0, 0})) << "workers " << workers;
        EXPECT_EQ(pathsOf(out.Results),
                  (std::set<std::string>{t.path("a.txt"), t.path(".hidden.txt"), t.path("sub/b.txt"),
                                         t.path("sub/deeper/c.log"), t.path(".hdir/secret.txt")}));
        for (const Result& r : out.Results) {
            EXPECT_FALSE(r.IsDir);
            EXPECT_EQ(r.Size, 0);
            EXPECT_FALSE(r.ModTime.set);
        }
    }
}

TEST_F(WalkBasic, SkipHiddenSkipsHiddenFilesAndDirectoriesWithoutReadingThem) {
    WalkOptions o;
    o.Root = t.root();
    o.SkipHidden = true;
    o.Matcher = matcher("", "all");
    WalkOutput out = walkOk(o);
    // .hidden.txt and .hdir are skipped; .hdir/secret.txt is never seen.
    EXPECT_EQ(countsOf(out.Stats), (Counts{4, 3, 6, 0, 2}));
    EXPECT_EQ(pathsOf(out.Results),
              (std::set<std::string>{t.path("a.txt"), t.path("sub"), t.path("sub/b.txt"), t.path("sub/deeper"),
                                     t.path("sub/deeper/c.log"), t.path("empty")}));
}

TEST_F(WalkBasic, HiddenRootIsStillRead) {
    WalkOptions o;
    o.Root = t.path(".hdir");
    o.SkipHidden = true;
    WalkOutput out = walkOk(o);
    EXPECT_EQ(countsOf(out.Stats), (Counts{1, 1, 1, 0, 0}));
    EXPECT_EQ(pathsOf(out.Results), (std::set<std::string>{t.path(".hdir/secret.txt")}));
}

TEST_F(WalkBasic, RootIsNeverReportedAndDirectoriesMatchOnlyWhenAsked) {
    WalkOptions o;
    o.Root = t.path("sub");
    o.Matcher = matcher("", "dir");
    WalkOutput out = walkOk(o);
    EXPECT_EQ(countsOf(out.Stats), (Counts{2, 2, 1, 0, 0}));
    ASSERT_EQ(out.Results.size(), 1u);
    EXPECT_EQ(out.Results[0].Path, t.path("sub/deeper"));
    EXPECT_TRUE(out.Results[0].IsDir);

    o.Matcher = matcher("sub", "all");  // the root's own name matches, yet it is not reported
    out = walkOk(o);
    EXPECT_TRUE(out.Results.empty());
}

TEST_F(WalkBasic, NeedInfoFillsSizeAndTimeOfFilesAndZeroSizeOfDirectories) {
    t.file("sized.bin", std::string(1234, 'x'));
    fs::last_write_time(t.path("sized.bin"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    WalkOptions o;
    o.Root = t.root();
    o.NeedInfo = true;
    o.Matcher = matcher("", "all");
    WalkOutput out = walkOk(o);
    bool sawSized = false, sawDir = false;
    for (const Result& r : out.Results) {
        EXPECT_TRUE(r.ModTime.set) << r.Path;
        if (r.Path == t.path("sized.bin")) {
            sawSized = true;
            EXPECT_EQ(r.Size, 1234);
            auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(r.ModTime.sec);
            EXPECT_GT(age, std::chrono::hours(24 * 399));
            EXPECT_LT(age, std::chrono::hours(24 * 401));
        }
        if (r.IsDir) {
            sawDir = true;
            EXPECT_EQ(r.Size, 0) << r.Path;
        }
    }
    EXPECT_TRUE(sawSized);
    EXPECT_TRUE(sawDir);
}

// Sizes and times, which a spare thread may look up for the worker, are
// each match's own at every worker count, and asking for them changes
// neither which matches come nor, with one worker, their order.
TEST(WalkInfo, SizesAndTimesLookedUpAnywhereBelongToTheirMatchesInOrder) {
    TempTree t;
    std::map<std::string, std::pair<int64_t, int64_t>> want;  // path -> size, seconds
    const auto now = fs::file_time_type::clock::now();
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 25; ++f) {
            const std::string rel = "d" + std::to_string(d % 7) + "/e" + std::to_string(d) + "/f" + std::to_string(f);
            const int64_t size = d * 25 + f;
            t.file(rel, std::string(static_cast<size_t>(size), 'x'));
            fs::last_write_time(t.path(rel), now - std::chrono::hours(size));
            struct stat st;
            ASSERT_EQ(::stat(t.path(rel).c_str(), &st), 0);
            want[t.path(rel)] = {size, static_cast<int64_t>(st.st_mtim.tv_sec)};
        }
    for (int64_t workers : {1, 2, 4}) {
        WalkOptions o;
        o.Root = t.root();
        o.Workers = workers;
        o.NeedInfo = true;
        WalkOutput sized = walkOk(o);
        ASSERT_EQ(sized.Results.size(), want.size()) << workers << " workers";
        for (const Result& r : sized.Results) {
            auto it = want.find(std::string(r.Path));
            ASSERT_NE(it, want.end()) << r.Path;
            EXPECT_EQ(r.Size, it->second.first) << r.Path << ", " << workers << " workers";
            EXPECT_TRUE(r.ModTime.set) << r.Path;
            EXPECT_EQ(r.ModTime.sec, it->second.second) << r.Path << ", " << workers << " workers";
        }
        if (workers != 1) continue;
        o.NeedInfo = false;
        WalkOutput plain = walkOk(o);
        ASSERT_EQ(plain.Results.size(), sized.Results.size());
        for (size_t i = 0; i < plain.Results.size(); ++i)
            ASSERT_EQ(std::string(plain.Results[i].Path), std::string(sized.Results[i].Path)) << "at " << i;
    }
}

// The fixed order of one worker: a directory's entries in listing order,
// then its subdirectories, the last listed first, each in full.
std::vector<std::string> oneWorkerOrder(const std::string& root) {
    std::vector<std::string> want;
    std::vector<fs::path> stack{root};
    while (!stack.empty()) {
        fs::path dir = stack.back();
        stack.pop_back();
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {  // the same listing order
            want.push_back(e.path().string());
            if (e.is_directory()) stack.push_back(e.path());
        }
    }
    return want;
}

std::vector<std::string> walkOrder(const std::string& root, bool needInfo = false) {
    WalkOptions o;
    o.Root = root;
    o.Workers = 1;
    o.NeedInfo = needInfo;
    o.Matcher = matcher("", "all");
    WalkOutput out = walkOk(o);
    std::vector<std::string> got;
    for (const Result& r : out.Results) got.emplace_back(r.Path);
    return got;
}

TEST_F(WalkBasic, OneWorkerRecordsInListingOrderAndReadsTheLastSubdirectoryFirst) {
    for (const char* d : {"p", "q", "r"})
        for (const char* f : {"1", "2", "3"}) t.file(std::string(d) + "/" + d + f + ".txt");
    t.file("q/inner/z.txt");
    EXPECT_EQ(walkOrder(t.root()), oneWorkerOrder(t.root()));
}

// With a processor spare, another thread reads directories ahead of the
// lone worker (siblings waiting below the next one): on a wide tree with
// subtrees, leaves and empty directories among the siblings, the order is
// still the fixed one, with sizes and times asked for or not.
TEST(WalkOrder, DirectoriesReadAheadKeepTheOneWorkerOrder) {
    TempTree t;
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 9; ++b) {
            const std::string dir = numbered("a", a, "/b", b);
            if (b % 4 == 3) {
                t.dir(dir);  // empty
                continue;
            }
            for (int f = 0; f < 3; ++f) t.file(numbered(dir, "/f", f));
            if (b % 3 == 0)
                for (int c = 0; c < 5; ++c) t.file(numbered(dir, "/c", c, "/g"));
        }
    const std::vector<std::string> want = oneWorkerOrder(t.root());
    for (bool needInfo : {false, true})
        for (int round = 0; round < 3; ++round) ASSERT_EQ(walkOrder(t.root(), needInfo), want) << needInfo;
}

// A caller that orders the matches itself lets the processor a lone worker
// leaves spare read as a second worker: the same matches and counts, with
// a link skipped and a hidden entry skipped among them. Where the order
// shows (a limit, links followed, matches taken while the walk runs) the
// lone worker keeps its fixed order.
TEST(WalkOrder, UnorderedLoneWorkerFindsTheSameAndKeepsTheOrderWhereItShows) {
    TempTree t;
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 6; ++b)
            for (int f = 0; f < 4; ++f) t.file(numbered("a", a, "/b", b, "/f", f));
    const std::vector<std::string> want = oneWorkerOrder(t.root());
    t.file("a3/.hidden");
    fs::create_symlink(t.path("a1"), t.path("a2/link"));
    if (platform::processorCount() < 2) GTEST_SKIP() << "no processor to spare";

    WalkOptions o;
    o.Root = t.root();
    o.Workers = 1;
    o.SkipHidden = true;
    o.Matcher = matcher("", "all");
    const WalkOutput ordered = walkOk(o);
    o.Unordered = true;
    for (int round = 0; round < 3; ++round) {
        const WalkOutput any = walkOk(o);
        EXPECT_EQ(pathsOf(any.Results), pathsOf(ordered.Results));
        EXPECT_EQ(countsOf(any.Stats), countsOf(ordered.Stats));
        EXPECT_EQ(ordered.Stats.Skipped, 2);
    }

    const auto orderOf = [](const WalkOutput& out) {
        std::vector<std::string> got;
        for (const Result& r : out.Results) got.emplace_back(r.Path);
        return got;
    };
    fs::remove(t.path("a3/.hidden"));
    fs::remove(t.path("a2/link"));
    o.SkipHidden = false;
    for (int round = 0; round < 3; ++round) {
        WalkOptions limited = o;
        limited.MaxResults = 40;
        EXPECT_EQ(orderOf(walkOk(limited)), std::vector<std::string>(want.begin(), want.begin() + 40));
        WalkOptions following = o;
        following.FollowLinks = true;
        EXPECT_EQ(orderOf(walkOk(following)), want);
        WalkOptions watched = o;
        std::vector<std::string> handed;
        watched.OnMatches = [&handed](std::vector<Result> rs) {
            for (const Result& r : rs) handed.emplace_back(r.Path);
        };
        EXPECT_EQ(orderOf(walkOk(watched)), want);
        EXPECT_EQ(handed, want);
    }
}

// A caller that wants only the paths gets them alone, the same ones and
// the same counts, at any worker count; asking for sizes and times, or for
// matches while the walk runs, keeps whole results as before.
TEST(WalkPathsOnly, TheSamePathsAloneUnlessMoreIsWanted) {
    TempTree t;
    for (int a = 0; a < 8; ++a)
        for (int f = 0; f < 50; ++f) t.file(numbered("a", a, "/f", f));
    WalkOptions o;
    o.Root = t.root();
    o.Matcher = matcher("", "all");
    const WalkOutput whole = walkOk(o);
    ASSERT_EQ(whole.Results.size(), 408u);
    o.PathsOnly = true;
    for (int workers : {1, 2, 5}) {
        o.Workers = workers;
        const WalkOutput paths = walkOk(o);
        EXPECT_TRUE(paths.Results.empty());
        std::set<std::string> got;
        for (const ResultPath& p : paths.MatchPaths) got.insert(p.str());
        EXPECT_EQ(got, pathsOf(whole.Results)) << workers << " workers";
        EXPECT_EQ(countsOf(paths.Stats), countsOf(whole.Stats)) << workers << " workers";
    }
    WalkOptions sized = o;
    sized.NeedInfo = true;
    WalkOptions watched = o;
    watched.OnMatches = [](std::vector<Result>) {};
    for (const WalkOptions* more : {&sized, &watched}) {
        const WalkOutput out = walkOk(*more);
        EXPECT_TRUE(out.MatchPaths.empty());
        EXPECT_EQ(pathsOf(out.Results), pathsOf(whole.Results));
    }
}

TEST(WalkRoot, EmptyRootDirectoryCountsOnlyItself) {
    TempTree t;
    WalkOptions o;
    o.Root = t.root();
    o.Matcher = matcher("", "all");
    WalkOutput out = walkOk(o);
    EXPECT_TRUE(out.Results.empty());
    EXPECT_EQ(countsOf(out.Stats), (Counts{1, 0, 0, 0, 0}));
}

TEST(WalkRoot, FailuresOfInputAndRootComeInOrder) {
    TempTree t;
    t.file("plain.txt");
    const std::string missing = t.path("no/such");
    struct Case {
        std::string root;
        std::vector<std::string> excludes;
        std::string want;
    };
    const Case cases[] = {
        {missing, {"ok", " [] "}, "invalid exclude pattern \"[]\": syntax error in pattern"},
        {missing, {}, "search root: stat " + missing + ": no such file or directory"},
        {t.path("plain.txt"), {}, "search root " + t.path("plain.txt") + " is not a directory"},
        {t.path("plain.txt/x"), {}, "search root: stat " + t.path("plain.txt/x") + ": not a directory"},
        {t.root() + "/./sub/../plain.txt", {}, "search root " + t.path("plain.txt") + " is not a directory"},
        // The system would end the path at the NUL and read the root instead.
        {t.root() + std::string("\0/zzz", 5), {}, "search root must not contain a NUL character (U+0000)"},
    };
    for (const Case& c : cases) {
        WalkOptions o;
        o.Root = c.root;
        o.Excludes = c.excludes;
        auto out = Walk({}, o);
        ASSERT_FALSE(out.has_value()) << c.root;
        EXPECT_EQ(out.error().text(), c.want);
    }
}

TEST(WalkRoot, RelativeAndEmptyRootsResolveAgainstTheCurrentDirectory) {
    TempTree t;
    t.file("inner/x.txt");
    t.file("y.txt");
    test::CurrentDir cd(t.root());

    WalkOptions o;
    o.Root = "inner";
    EXPECT_EQ(pathsOf(walkOk(o).Results), (std::set<std::string>{t.path("inner/x.txt")}));
    o.Root = "./inner/../inner/";
    EXPECT_EQ(pathsOf(walkOk(o).Results), (std::set<std::string>{t.path("inner/x.txt")}));
    o.Root = "";
    EXPECT_EQ(pathsOf(walkOk(o).Results), (std::set<std::string>{t.path("inner/x.txt"), t.path("y.txt")}));
    o.Root = ".";
    EXPECT_EQ(pathsOf(walkOk(o).Results), (std::set<std::string>{t.path("inner/x.txt"), t.path("y.txt")}));
}

TEST(WalkRoot, RootThatIsALinkIsRead) {
    TempTree t;
    t.file("real/x.txt");
    t.symlink("real", "via");
    WalkOptions o;
    o.Root = t.path("via");
    WalkOutput out = walkOk(o);
    EXPECT_EQ(countsOf(out.Stats), (Counts{1, 1, 1, 0, 0}));
    EXPECT_EQ(pathsOf(out.Results), (std::set<std::string>{t.path("via/x.txt")}));
}

// root/real/f.txt (5 bytes), root/real/up -> .. (the root), links to the
// file, two links to real, and a dangling link.
class WalkLinks : public ::testing::Test {
protected:
    void SetUp() override {
        t.file("real/f.txt", "hello");
        t.symlink("..", "real/up");
        t.symlink("real/f.txt", "lfile");
        t.symlink("real", "ldir1");
        t.symlink(t.path("real"), "ldir2");
        t.symlink("nowhere", "dangling");
    }
    TempTree t;
};

TEST_F(WalkLinks, LinksAreSkippedWhenNotFollowed) {
    for (const char* kind : {"file", "all"}) {
        WalkOptions o;
        o.Root = t.root();
        o.Matcher = matcher("", kind);
        o.Workers = 4;
        WalkOutput out = walkOk(o);
        // Skipped: lfile, ldir1, ldir2, dangling, real/up.
        EXPECT_EQ(countsOf(out.Stats), (Counts{2, 1, kind == std::string("all") ? 2 : 1, 0, 5})) << kind;
        for (const Result& r : out.Results) EXPECT_TRUE(r.Path == t.path("real/f.txt") || r.Path == t.path("real"));
    }
}

TEST_F(WalkLinks, FollowedLinksAreReadOnceWithoutLoops) {
    for (int64_t workers : {1, 2, 8}) {
        WalkOptions o;
        o.Root = t.root();
        o.FollowLinks = true;
        o.NeedInfo = true;
        o.Workers = workers;
        WalkOutput out = walkOk(o);
        // real is read once, under one of its three paths; the other two and
        // the loop back to the root are skipped; the dangling link is an error.
        EXPECT_EQ(countsOf(out.Stats), (Counts{2, 2, 2, 1, 3})) << "workers " << workers;
        std::set<std::string> got = pathsOf(out.Results);
        EXPECT_TRUE(got.count(t.path("lfile"))) << "workers " << workers;
        const std::set<std::string> underReal{t.path("real/f.txt"), t.path("ldir1/f.txt"), t.path("ldir2/f.txt")};
        int viaReal = 0;
        for (const std::string& p : got) viaReal += static_cast<int>(underReal.count(p));
        EXPECT_EQ(viaReal, 1);
        for (const Result& r : out.Results) {
            EXPECT_FALSE(r.IsDir);
            EXPECT_EQ(r.Size, 5) << r.Path;  // a followed link carries its target's size
            EXPECT_TRUE(r.ModTime.set);
        }
    }
}

TEST_F(WalkLinks, FollowedLinkToADirectoryCountsAsADirectory) {
    WalkOptions o;
    o.Root = t.root();
    o.FollowLinks = true;
    o.Workers = 1;
    o.Matcher = matcher("", "dir");
    WalkOutput out = walkOk(o);
    // real, ldir1 and ldir2 match as directories, and so does `up` in
    // whichever of the three is read; the other two are skipped unread.
    std::set<std::string> got = pathsOf(out.Results);
    EXPECT_EQ(out.Stats.Matches, 4);
    EXPECT_TRUE(got.count(t.path("real")) && got.count(t.path("ldir1")) && got.count(t.path("ldir2")));
    int ups = 0;
    for (const char* d : {"real", "ldir1", "ldir2"}) ups += static_cast<int>(got.count(t.path(d) + "/up"));
    EXPECT_EQ(ups, 1);
    for (const Result& r : out.Results) EXPECT_TRUE(r.IsDir) << r.Path;
    EXPECT_EQ(countsOf(out.Stats), (Counts{2, 2, 4, 1, 3}));
}

TEST_F(WalkLinks, HiddenLinkCountsOnceAsSkipped) {
    t.symlink("real", ".hiddenlink");
    WalkOptions o;
    o.Root = t.root();
    o.SkipHidden = true;
    WalkOutput out = walkOk(o);
    EXPECT_EQ(countsOf(out.Stats), (Counts{2, 1, 1, 0, 6}));
}

TEST(WalkExcludes, ExcludedDirectoriesAreNeitherEnteredNorReportedAtAnyDepth) {
    TempTree t;
    t.file("node_modules/x.js");
    t.file("a/node_modules/y.js");
    t.file("a/b/Node_Modules/z.js");
    t.file("a/b/c/node_stuff/w.js");
    t.file("a/b/keep/node_modules");  // a file of that name is still examined
    t.file("a/b/keep/k.js");

    WalkOptions o;
    o.Root = t.root();
    o.Matcher = matcher("node", "all");
    o.Excludes = {"  NODE_MODULES ", "", "node_s*"};
    WalkOutput out = walkOk(o);
    EXPECT_EQ(pathsOf(out.Results), (std::set<std::string>{t.path("a/b/keep/node_modules")}));
    // Dirs: root, a, a/b, a/b/c, a/b/keep; Files: the file node_modules and k.js.
    EXPECT_EQ(countsOf(out.Stats), (Counts{5, 2, 1, 0, 4}));
}

TEST(WalkExcludes, CompileExcludesTrimsLowerCasesAndValidates) {
    auto ok = compileExcludes({" .Git ", "\t", "Node_*", "[a-c]x"});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, (std::vector<std::string>{".git", "node_*", "[a-c]x"}));

    auto bad = compileExcludes({"fine", " [A- "});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().text(), "invalid exclude pattern \"[a-\": syntax error in pattern");
    ASSERT_NE(bad.error().cause(), nullptr);
    EXPECT_EQ(bad.error().cause()->text(), "syntax error in pattern");
}

TEST(WalkLimit, MaxResultsKeepsExactlyThatManyWithManyWorkers) {
    TempTree t;
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 20; ++f) t.file(numbered("d", d, "/f", f));
    struct Case {
        int64_t max;
        size_t want;
    };
    for (const Case& c : {Case{1, 1}, Case{7, 7}, Case{400, 400}, Case{0, 400}, Case{-3, 400}}) {
        for (int rep = 0; rep < 5; ++rep) {
            WalkOptions o;
            o.Root = t.root();
            o.Workers = 8;
            o.MaxResults = c.max;
            WalkOutput out = walkOk(o);
            EXPECT_EQ(out.Results.size(), c.want) << "max " << c.max;
            EXPECT_EQ(out.Stats.Matches, static_cast<int64_t>(c.want));
            EXPECT_EQ(pathsOf(out.Results).size(), c.want);  // no duplicates
        }
    }
}

// With sizes asked for and a processor spare, the worker hands its
// directory's matches to the spare thread, whose loop the limit ends: the
// matches handed over after that are kept all the same, with their sizes.
TEST(WalkLimit, MatchesHandedOverForTheirSizesAsTheLimitIsReachedAreKept) {
    TempTree t;
    for (int f = 0; f < 10; ++f) t.file(numbered("f", f), std::string(static_cast<size_t>(f) + 1, 'x'));
    WalkOptions o;
    o.Root = t.root();
    o.Workers = 1;
    o.NeedInfo = true;
    o.MaxResults = 3;
    for (int rep = 0; rep < 300; ++rep) {
        WalkOutput out = walkOk(o);
        ASSERT_EQ(out.Results.size(), 3u) << "run " << rep;
        for (const Result& r : out.Results) EXPECT_EQ(r.Size, std::stoi(std::string(r.Path.name().substr(1))) + 1);
    }
}

TEST(WalkLimit, TheLimitEndsTheWalkInsideALargeDirectory) {
    // One directory far larger than any check interval: once the limit is
    // reached the rest of it is not examined, and exactly the limit is kept.
    TempTree t;
    for (int f = 0; f < 20000; ++f) t.file(numbered("big/f", f));
    WalkOptions o;
    o.Root = t.path("big");
    o.Workers = 1;
    for (int64_t limit : {1, 1500}) {
        SCOPED_TRACE(limit);
        o.MaxResults = limit;
        WalkOutput out = walkOk(o);
        EXPECT_EQ(out.Stats.Matches, limit);
        EXPECT_EQ(static_cast<int64_t>(pathsOf(out.Results).size()), limit);
        EXPECT_GE(out.Stats.Files, limit);
        EXPECT_LT(out.Stats.Files, 20000) << "the whole directory was examined after the limit";
    }
}

TEST(WalkCancel, CancelledContextReadsNothing) {
    TempTree t;
    t.file("a/b.txt");
    std::stop_source src;
    src.request_stop();
    int calls = 0;
    WalkOptions o;
    o.Root = t.root();
    o.Workers = 4;
    o.OnMatches = [&](std::vector<Result>) { ++calls; };
    o.OnProgress = [&](const Stats&) { ++calls; };
    WalkOutput out = walkOk(o, src.get_token());
    EXPECT_TRUE(out.Results.empty());
    EXPECT_EQ(countsOf(out.Stats), (Counts{0, 0, 0, 0, 0}));
    EXPECT_EQ(calls, 0);
}

TEST(WalkCancel, ACancelInsideALargeDirectoryEndsTheWalkPromptly) {
    TempTree t;
    for (int f = 0; f < 5000; ++f) t.file(numbered("big/f", f));
    WalkOptions o;
    o.Root = t.path("big");
    o.Workers = 1;
    o.NeedInfo = true;  // a look-up per match keeps the worker inside the directory a while
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(walkOk(o).Stats.Files, 5000);
    const auto full = std::chrono::steady_clock::now() - start;

    // Cancel from another thread at delays spread over a whole walk:
    // wherever it lands, the walk returns soon after, with what it found
    // and nothing twice.
    for (int rep = 0; rep <= 20; ++rep) {
        std::stop_source src;
        std::atomic<bool> go{false};
        std::atomic<int64_t> stoppedAt{0};
        std::thread canceller([&] {
            while (!go.load()) std::this_thread::yield();
            std::this_thread::sleep_for(full * rep / 20);
            stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            src.request_stop();
        });
        go = true;
        WalkOutput out = walkOk(o, src.get_token());
        const auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
        canceller.join();
        SCOPED_TRACE(rep);
        EXPECT_LE(out.Stats.Files, 5000);
        EXPECT_EQ(out.Stats.Matches, static_cast<int64_t>(out.Results.size()));
        EXPECT_EQ(pathsOf(out.Results).size(), out.Results.size());
        if (returned > stoppedAt.load()) {
            EXPECT_LT(std::chrono::steady_clock::duration(returned - stoppedAt.load()), std::chrono::seconds(1))
                << "the walk went on after the cancel";
        }
    }
}

// The lists handed to OnMatches, joined, are the result list; none is
// empty; no two callbacks overlap; the last hand-over comes from the caller.
TEST(WalkCallbacks, HandOversJoinToTheResultListWithoutOverlap) {
    TempTree t;
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 150; ++f) t.file(numbered("d", d, "/e", d, "/f", f));
    for (int64_t workers : {1, 4}) {
        std::vector<Result> joined;
        std::atomic<int> inside{0};
        std::atomic<bool> overlap{false}, emptyBatch{false}, shrinking{false};
        std::vector<Stats> progress;
        size_t handedSoFar = 0;
        std::thread::id lastCaller;
        WalkOptions o;
        o.Root = t.root();
        o.Workers = workers;
        o.NeedInfo = true;  // a look-up per match makes the walk long enough for ticks
        o.Matcher = matcher("", "all");
        o.OnMatches = [&](std::vector<Result> batch) {
            if (inside.fetch_add(1) != 0) overlap = true;
            if (batch.empty()) emptyBatch = true;
            lastCaller = std::this_thread::get_id();
            for (Result& r : batch) joined.push_back(std::move(r));
            handedSoFar = joined.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            inside.fetch_sub(1);
        };
        o.OnProgress = [&](const Stats& s) {
            if (inside.fetch_add(1) != 0) overlap = true;
            if (static_cast<size_t>(s.Matches) < handedSoFar) shrinking = true;
            if (!progress.empty() && (s.Dirs < progress.back().Dirs || s.Files < progress.back().Files))
                shrinking = true;
            progress.push_back(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            inside.fetch_sub(1);
        };
        auto start = std::chrono::steady_clock::now();
        WalkOutput out = walkOk(o);
        auto took = std::chrono::steady_clock::now() - start;

        ASSERT_EQ(joined.size(), out.Results.size());
        for (size_t i = 0; i < joined.size(); ++i) EXPECT_EQ(joined[i].Path.str(), out.Results[i].Path.str());
        EXPECT_EQ(out.Results.size(), 40u * 150 + 80);
        EXPECT_FALSE(overlap);
        EXPECT_FALSE(emptyBatch);
        EXPECT_FALSE(shrinking);
        // Progress ticks every 100 ms: none before the first 100 ms, and no pile-up.
        EXPECT_LE(progress.size(), static_cast<size_t>(took / std::chrono::milliseconds(100)) + 1);
        if (took > std::chrono::milliseconds(300)) {
            EXPECT_GE(progress.size(), 1u);
        }
        for (const Stats& s : progress) EXPECT_LE(s.Matches, out.Stats.Matches);
    }
}

TEST(WalkCallbacks, QuickWalkHandsOverOnceFromTheCallersThreadAndNeverReportsProgress) {
    TempTree t;
    t.file("a.txt");
    t.file("b/c.txt");
    int matchCalls = 0, progressCalls = 0;
    std::thread::id caller;
    std::vector<Result> got;
    WalkOptions o;
    o.Root = t.root();
    o.Workers = 2;
    o.OnMatches = [&](std::vector<Result> batch) {
        ++matchCalls;
        caller = std::this_thread::get_id();
        got = std::move(batch);
    };
    o.OnProgress = [&](const Stats&) { ++progressCalls; };
    WalkOutput out = walkOk(o);
    EXPECT_EQ(matchCalls, 1);
    EXPECT_EQ(progressCalls, 0);
    EXPECT_EQ(caller, std::this_thread::get_id());
    EXPECT_EQ(pathsOf(got), pathsOf(out.Results));
    EXPECT_EQ(got.size(), 2u);
}

TEST(WalkCallbacks, NoMatchesMeansNoHandOver) {
    TempTree t;
    t.file("a.txt");
    int matchCalls = 0;
    WalkOptions o;
    o.Root = t.root();
    o.Matcher = matcher("zzz", "");
    o.OnMatches = [&](std::vector<Result>) { ++matchCalls; };
    walkOk(o);
    EXPECT_EQ(matchCalls, 0);
}

// Running out of memory while handing matches over, on the reporter's
// thread or in the final hand-over, fails the walk; it never ends the
// process, and every thread has ended when Walk returns.
TEST(WalkMemory, AnAllocationFailureInAHandOverFailsTheWalk) {
    TempTree t;
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 50; ++f) t.file(numbered("d", d, "/f", f));
    for (int64_t workers : {1, 3}) {
        WalkOptions o;
        o.Root = t.root();
        o.Workers = workers;
        o.OnMatches = [](std::vector<Result>) { throw std::bad_alloc(); };
        auto out = Walk({}, o);
        ASSERT_FALSE(out.has_value()) << workers;
        EXPECT_TRUE(out.error().is(ErrorKind::OutOfMemory));
        EXPECT_EQ(out.error().text(), "search: out of memory");
    }
}

// Directories whose listings take several reads, with names long enough
// that a read can end just short of the room of one more entry: every
// entry is found. Also on a tmpfs (/dev/shm) when there is one.
TEST(WalkListing, LargeListingsAreReadToTheEnd) {
    std::vector<std::string> bases = {""};
    if (fs::is_directory("/dev/shm")) bases.push_back("/dev/shm");
    for (const std::string& base : bases) {
        std::optional<TempTree> tree;
        if (base.empty()) tree.emplace();
        else tree.emplace(base);
        TempTree& t = *tree;
        const size_t sizes[] = {1, 290, 291, 292, 600, 1500};
        for (size_t n : sizes) {
            std::string dir = "d" + std::to_string(n);
            for (size_t i = 0; i < n; ++i) {
                std::string name = std::to_string(i) + "-";
                name.append(200 - name.size() - (i % 7), 'x');
                t.file(dir + "/" + name);
            }
        }
        WalkOptions o;
        o.Root = t.root();
        o.Matcher = matcher("", "file");
        WalkOutput out = walkOk(o);
        size_t want = 0;
        for (size_t n : sizes) want += n;
        EXPECT_EQ(out.Results.size(), want) << (base.empty() ? "temp dir" : base);
        EXPECT_EQ(out.Stats.Files, static_cast<int64_t>(want));
    }
}

// Descriptors open in this process; -1 where the system does not list them.
int openDescriptors() {
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return ec ? -1 : n;
}

// Directories are closed away from the workers when a processor is spare:
// whatever the worker count, and also when the walk is cut short, every
// one of them is closed by the time Walk returns.
TEST(WalkDescriptors, EveryDirectoryIsClosedWhenTheWalkReturns) {
    if (openDescriptors() < 0) GTEST_SKIP() << "no /proc/self/fd";
    TempTree t;
    for (int a = 0; a < 30; ++a)
        for (int b = 0; b < 20; ++b) t.file(numbered("a", a, "/b", b, "/f.txt"));
    struct Case {
        int64_t workers;
        int64_t maxResults;
    } cases[] = {{1, 0}, {2, 0}, {4, 0}, {1, 7}, {3, 7}};
    for (const Case& c : cases) {
        WalkOptions o;
        o.Root = t.root();
        o.Workers = c.workers;
        o.MaxResults = c.maxResults;
        const int before = openDescriptors();
        WalkOutput out = walkOk(o);
        EXPECT_EQ(openDescriptors(), before) << "workers " << c.workers << " max " << c.maxResults;
        EXPECT_EQ(out.Results.size(), c.maxResults ? 7u : 600u);
    }
}

TEST(WalkDeep, DirectoryBeyondThePathLimitIsStillRead) {
    TempTree t;
    const std::string name(200, 'd');
    const int depth = 25;  // 25 * 201 bytes: well beyond 4096
    t.deepChain(name, depth, "bottom.txt");
    WalkOptions o;
    o.Root = t.root();
    o.Matcher = matcher("", "all");
    for (int64_t workers : {1, 3}) {
        o.Workers = workers;
        o.FollowLinks = workers == 3;  // the identity key is taken through the long path too
        WalkOutput out = walkOk(o);
        EXPECT_EQ(countsOf(out.Stats), (Counts{depth + 1, 1, depth + 1, 0, 0}));
        std::string want = t.root();
        for (int i = 0; i < depth; ++i) want += "/" + name;
        want += "/bottom.txt";
        EXPECT_GT(want.size(), 4096u);
        EXPECT_EQ(pathsOf(out.Results).count(want), 1u);
    }

    // A root beyond the limit is looked up and read as well.
    std::string deepRoot = t.root();
    for (int i = 0; i < depth; ++i) deepRoot += "/" + name;
    o.Root = deepRoot;
    o.Workers = 1;
    WalkOutput out = walkOk(o);
    EXPECT_EQ(countsOf(out.Stats), (Counts{1, 1, 1, 0, 0}));
    EXPECT_EQ(pathsOf(out.Results), (std::set<std::string>{deepRoot + "/bottom.txt"}));
    o.Root = deepRoot + "/bottom.txt";
    auto notDir = Walk({}, o);
    ASSERT_FALSE(notDir.has_value());
    EXPECT_EQ(notDir.error().text(), "search root " + deepRoot + "/bottom.txt is not a directory");
}

// What the probe program printed: the counters, then one path a line.
struct ProbeReport {
    Counts counts{};
    std::set<std::string> paths;
};

ProbeReport readProbe(const std::string& file) {
    ProbeReport rep;
    std::ifstream in(file);
    in >> rep.counts.dirs >> rep.counts.files >> rep.counts.matches >> rep.counts.errors >> rep.counts.skipped;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) rep.paths.insert(line);
    return rep;
}

// Runs `command` through the shell; true when it exited with status 0.
bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A directory without read access is counted in Errors, not Dirs, and can
// still be reported by its parent. The walk runs as an unprivileged user,
// since the superuser reads everything.
TEST(WalkPermissions, UnreadableDirectoryCountsAsAnError) {
    TempTree t;
    t.file("open/f.txt");
    t.file("locked/secret.txt");
    namespace fs = std::filesystem;
    fs::permissions(t.root(), fs::perms::all, fs::perm_options::replace);
    fs::permissions(t.path("open"), fs::perms::all, fs::perm_options::replace);
    fs::permissions(t.path("locked"), fs::perms::none, fs::perm_options::replace);

    // Whoever cannot list `locked` runs the probe directly; the superuser
    // runs it through setpriv as nobody, from a copy beside the tree: the
    // build may lie below a folder that nobody cannot enter.
    const std::string report = t.root() + ".probe";
    const std::string probeCopy = t.root() + ".probe-bin";
    struct Cleanup {
        std::string report, probe;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove(report, ignored);
            std::filesystem::remove(probe, ignored);
        }
    } cleanup{report, probeCopy};
    std::error_code ec;
    fs::directory_iterator probeAccess(t.path("locked"), ec);
    std::string prefix = "'" DIRHOUND_WALK_PROBE "'";
    if (!ec) {
        ASSERT_TRUE(shell("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1"))
            << "this user reads every directory, and setpriv (util-linux) cannot switch to uid 65534";
        fs::copy_file(DIRHOUND_WALK_PROBE, probeCopy, fs::copy_options::overwrite_existing);
        fs::permissions(probeCopy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups '" + probeCopy + "'";
    }

    ASSERT_TRUE(shell(prefix + " '" + t.root() + "' all > '" + report + "' 2>&1"));
    ProbeReport all = readProbe(report);
    EXPECT_EQ(all.counts, (Counts{2, 1, 3, 1, 0}));
    EXPECT_EQ(all.paths, (std::set<std::string>{t.path("open"), t.path("open/f.txt"), t.path("locked")}));

    // With links followed, the failed open is counted the same way.
    ASSERT_TRUE(shell(prefix + " '" + t.root() + "' file follow > '" + report + "' 2>&1"));
    ProbeReport files = readProbe(report);
    EXPECT_EQ(files.counts, (Counts{2, 1, 1, 1, 0}));

    // An unreadable root is no failure of the walk: it is one error.
    ASSERT_TRUE(shell(prefix + " '" + t.path("locked") + "' all > '" + report + "' 2>&1"));
    EXPECT_EQ(readProbe(report).counts, (Counts{0, 0, 0, 1, 0}));
}

// The processors the process may run on decide the default, not the
// machine's: each case runs in a child whose affinity is cut to the first
// `processors` of those it has (cases needing more are left out).
TEST(WalkDefaults, DefaultWorkersFollowTheProcessorsTheProcessMayUse) {
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &own)) cpus.push_back(c);
    struct Case {
        size_t processors;
        int64_t workers;
    };
    for (Case c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{8, 7}}) {
        if (c.processors > cpus.size()) continue;
        SCOPED_TRACE(c.processors);
        EXPECT_EXIT(
            {
                cpu_set_t set;
                CPU_ZERO(&set);
                for (size_t k = 0; k < c.processors; ++k) CPU_SET(cpus[k], &set);
                if (sched_setaffinity(0, sizeof set, &set) != 0) std::_Exit(99);
                std::_Exit(defaultWorkers() == c.workers ? 0 : 10 + static_cast<int>(defaultWorkers()));
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace dh
