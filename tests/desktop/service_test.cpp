// The search service with real walks on real trees; events are recorded
// through the registry's emitter.
#include "desktop/service.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <thread>

#include "desktop/appref.h"
#include "recorder.h"

namespace dh {
namespace {

using namespace std::chrono_literals;
using testing::Event;
using testing::TempTree;
using testing::eventually;
using testing::recorder;

// Only the root is set here; each test then changes just the fields it is about and leaves the
// others at their defaults.
SearchRequest request(const std::string& root) {
    SearchRequest r;
    r.Root = root;
    return r;
}

// Keeps the order of arrival, so a test can compare the exact sequence of slices and not only
// their sum.
std::vector<size_t> batchSizes(const std::vector<Event>& events) {
    std::vector<size_t> out;
    for (const Event& e : events)
        if (e.name == "search-results") out.push_back(e.data["results"].size());
    return out;
}

std::vector<std::string> names(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.name);
    return out;
}

// The rules every finished search keeps: results only before the final
// progress, exactly one done and it comes last, each batch of 1 to 200,
// and the results joined hold every match once, as many as "matches" says.
void expectWellFormed(const std::vector<Event>& ev) {
    // The checks below index ev.size() - 2, which would wrap round for a shorter list. A failed
    // walk sends one event only and so must not be passed to this helper.
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev.back().name, "search-done");
    EXPECT_EQ(ev[ev.size() - 2].name, "search-progress");
    std::set<std::string> paths;
    size_t total = 0;
    // Stops one short of the end, because the last event is the search-done already checked above;
    // another one met in here is one too many.
    for (size_t i = 0; i + 1 < ev.size(); ++i) {
        EXPECT_NE(ev[i].name, "search-done") << "done before the end";
        if (ev[i].name != "search-results") continue;
        size_t n = ev[i].data["results"].size();
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 200u);
        // The set drops repeated paths while total counts every result, so 450 results with one
        // path sent twice give 449 against 450.
        for (const auto& r : ev[i].data["results"]) paths.insert(r["path"].get<std::string>());
        total += n;
    }
    EXPECT_EQ(paths.size(), total) << "a match was sent twice";
    // The final progress must agree with what was really delivered, which also catches a batch
    // that was lost on the way.
    EXPECT_EQ(ev[ev.size() - 2].data["matches"].get<int64_t>(), static_cast<int64_t>(total));
    EXPECT_FALSE(ev.back().data.contains("error"));
}

// The done event can be seen while the search is still registered, so this polls instead of asking
// once. Tests call it before they reuse or cancel an identifier.
void waitUnregistered(SearchService& s, const std::string& id) {
    EXPECT_TRUE(eventually([&] { return !s.IsRunning(id); })) << id << " stays registered";
}

class ServiceTest : public ::testing::Test {
protected:
    // The recorder is shared by the tests of a process, and events left from an earlier test would
    // otherwise be counted or waited on here.
    void SetUp() override { recorder().clear(); }
};

TEST_F(ServiceTest, SearchStreamsResultsThenProgressThenDone) {
    TempTree t;
    t.file("a.txt", "hello");
    t.file("sub/b.txt", "12345678");
    t.file("sub/deeper/c.log");
    SearchService s;
    SearchRequest r = request(t.root());
    r.Extension = "txt";
    auto id = s.Start(r);
    ASSERT_TRUE(id) << id.error().text();
    auto ev = recorder().waitDone(*id);
    expectWellFormed(ev);

    const Event& progress = ev[ev.size() - 2];
    // Comparing the raw text pins the order of the keys as well as their values. The cut leaves
    // out the running time, which differs from run to run. The 3 dirs are the root, sub and
    // sub/deeper; the 3 files include c.log, which the extension keeps out of the 2 matches.
    EXPECT_EQ(progress.raw.substr(0, progress.raw.find(",\"elapsed\"")),
              "{\"id\":\"" + *id + "\",\"dirs\":3,\"files\":3,\"matches\":2,\"skipped\":0,\"errors\":0");
    // The elapsed value is read back from the event itself, so this checks the shape of the text
    // and that no further key is present.
    EXPECT_EQ(ev.back().raw, "{\"id\":\"" + *id + "\",\"elapsed\":" + ev.back().data["elapsed"].dump() + "}");

    // The ordered form keeps the keys as they arrived, which the comparison of the dumped text
    // below depends on.
    std::map<std::string, nlohmann::ordered_json> byPath;
    for (const Event& e : ev)
        if (e.name == "search-results")
            for (const auto& res : e.data["results"]) byPath[res["path"].get<std::string>()] = res;
    ASSERT_EQ(byPath.size(), 2u);
    // "size" false still fills size and date.
    const auto& b = byPath.at(t.root() + "/sub/b.txt");
    // The size 8 is the length of "12345678". The path goes through a JSON dump so that it is
    // quoted and escaped as in the event.
    EXPECT_EQ(b.dump(), "{\"path\":" + nlohmann::json(t.root() + "/sub/b.txt").dump() +
                            ",\"is_dir\":false,\"size\":8,\"mod_time\":" + b["mod_time"].dump() + "}");
    // The expected text above takes mod_time from the result itself and so cannot notice a date
    // left unfilled; this check can.
    EXPECT_NE(b["mod_time"].get<std::string>(), "0001-01-01T00:00:00Z");
    waitUnregistered(s, *id);
}

TEST_F(ServiceTest, A450MatchHandOverGivesBatchesOf200_200_50) {
    TempTree t;
    for (int i = 0; i < 450; ++i) t.file("f" + std::to_string(i) + ".dat");
    SearchService s;
    SearchRequest r = request(t.root());
    r.Workers = 1;
    auto id = s.Start(r);
    ASSERT_TRUE(id);
    auto ev = recorder().waitDone(*id);
    expectWellFormed(ev);
    size_t progressEvents = 0;
    for (const Event& e : ev) progressEvents += e.name == "search-progress";
    // A single progress event is the final one, so the reporter did not step in during the walk
    // and the batches are fully predictable: 450 is 200 + 200 + 50.
    if (progressEvents == 1) {
        // One hand-over at the end: the whole list in slices of 200.
        EXPECT_EQ(batchSizes(ev), (std::vector<size_t>{200, 200, 50}));
        EXPECT_EQ(names(ev), (std::vector<std::string>{"search-results", "search-results", "search-results",
                                                       "search-progress", "search-done"}));
    } else {
        // The reporter handed over in between: each hand-over is still
        // cut into full slices of 200 and one shorter last slice.
        size_t sum = 0;
        // Hand-overs of 250 and 200 matches, for example, would arrive as 200, 50, 200, so only
        // the sum is fixed. The limit of 200 for each batch was already checked by
        // expectWellFormed.
        for (size_t n : batchSizes(ev)) sum += n;
        EXPECT_EQ(sum, 450u);
    }
    waitUnregistered(s, *id);
}

TEST_F(ServiceTest, GeneratedIdentifiersCountFromZero) {
    TempTree t;
    SearchService s;
    auto a = s.Start(request(t.root()));
    auto b = s.Start(request(t.root()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, "s0");
    EXPECT_EQ(*b, "s1");
    recorder().waitDone(*a);
    recorder().waitDone(*b);
    waitUnregistered(s, "s0");
    waitUnregistered(s, "s1");
}

TEST_F(ServiceTest, GeneratedIdentifiersSkipRegisteredOnes) {
    TempTree t;
    SearchService s;
    // A caller-chosen "s1" stays registered while its events are held.
    recorder().hold("s1");
    SearchRequest mine = request(t.root());
    mine.ID = "s1";
    // The hold has to be in place before this start. On an empty tree the search could otherwise
    // end and free "s1" before the generator gets there.
    ASSERT_TRUE(s.Start(mine));
    auto a = s.Start(request(t.root()));
    // The first generated start takes s0; this one would be s1, finds it registered and moves on
    // to s2.
    auto b = s.Start(request(t.root()));
    // Released before the ASSERT below, which can leave the test early while the search would
    // still be held.
    recorder().release("s1");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, "s0");
    EXPECT_EQ(*b, "s2");
    for (const char* id : {"s0", "s1", "s2"}) {
        recorder().waitDone(id);
        waitUnregistered(s, id);
    }
}

TEST_F(ServiceTest, AnIdentifierIsFreeAgainAfterItsSearchEnded) {
    TempTree t;
    SearchService s;
    const std::string id = "again-1";
    recorder().hold(id);
    SearchRequest r = request(t.root());
    r.ID = id;
    auto first = s.Start(r);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, id);
    // While its events are held the search cannot leave the registry, so the refusal of the second
    // start does not depend on timing.
    EXPECT_TRUE(s.IsRunning(id));
    auto second = s.Start(r);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), "search \"again-1\" is already running");
    recorder().release(id);
    recorder().waitDone(id);
    // Without this wait the third start could still meet the first search in the registry and be
    // refused.
    waitUnregistered(s, id);
    auto third = s.Start(r);
    ASSERT_TRUE(third) << third.error().text();
    EXPECT_EQ(*third, id);
    // The recorder still has the first search's done, so waiting for a done event would return at
    // once. An empty tree gives two events for each search, progress and done, so four mean that
    // both have ended.
    EXPECT_TRUE(eventually([&] { return recorder().of(id).size() >= 4; }));  // two searches, two done
    waitUnregistered(s, id);
}

TEST_F(ServiceTest, ConcurrentStartsWithOneIdentifierRegisterItOnce) {
    TempTree t;
    SearchService s;
    const std::string id = "race";
    // Keeps the winning search registered until all threads have tried; if it ended early, a late
    // thread could start the same identifier again.
    recorder().hold(id);
    SearchRequest r = request(t.root());
    r.ID = id;
    constexpr int kThreads = 8;
    std::atomic<int> ready = 0, ok = 0, refused = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            // Each thread counts itself in and then spins until all eight are there, so that the
            // Start calls fall as close together as possible.
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            auto got = s.Start(r);
            if (got) {
                ++ok;
            } else {
                EXPECT_EQ(got.error().text(), "search \"race\" is already running");
                ++refused;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(refused, kThreads - 1);
    EXPECT_TRUE(s.IsRunning(id));
    // The refused starts must not leave a task behind either: only the winner's is counted.
    EXPECT_EQ(s.tasks().live(), 1u);
    recorder().release(id);
    auto ev = recorder().waitDone(id);
    size_t dones = 0;
    for (const Event& e : ev) dones += e.name == "search-done";
    EXPECT_EQ(dones, 1u);
    waitUnregistered(s, id);
    // The task count is polled separately, since leaving the registry does not by itself show that
    // the task is over.
    EXPECT_TRUE(eventually([&] { return s.tasks().live() == 0; }));
}

TEST_F(ServiceTest, RefusedStartsRegisterNothingAndSendNothing) {
    TempTree t;
    struct Case {
        const char* what;
        SearchRequest req;
        // Left empty for the bad regex and the bad glob, where only the presence of some text is
        // checked.
        std::string message;
    };
    // Builds a valid request and breaks one thing in it, so that each refusal has a single cause.
    auto with = [&](auto set) {
        SearchRequest r = request(t.root());
        set(r);
        return r;
    };
    // The NUL strings are built with an explicit length, 5 for the NUL and "/zzz", because a plain
    // C string would end at the NUL and lose the rest.
    std::vector<Case> cases = {
        {"empty root", with([](SearchRequest& r) { r.Root.clear(); }), "search root must not be empty"},
        // The system would end the path at the NUL and search the tree above.
        {"NUL in root", with([](SearchRequest& r) { r.Root += std::string("\0/zzz", 5); }),
         "search root must not contain a NUL character (U+0000)"},
        {"root only NUL", with([](SearchRequest& r) { r.Root = std::string(1, '\0'); }),
         "search root must not contain a NUL character (U+0000)"},
        {"unknown type", with([](SearchRequest& r) { r.Type = "x"; }), "-type must be file, dir or all, got \"x\""},
        {"bad regex", with([](SearchRequest& r) { r.Regex = "("; }), ""},
        {"bad glob", with([](SearchRequest& r) { r.Glob = "["; }), ""},
    };
    SearchService s;
    const size_t before = recorder().total();
    for (Case& c : cases) {
        // A known identifier lets the test ask the registry about this very start after its
        // refusal.
        c.req.ID = std::string("refused-") + c.what;
        auto got = s.Start(c.req);
        ASSERT_FALSE(got) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(got.error().text(), c.message) << c.what;
        }
        EXPECT_FALSE(got.error().text().empty()) << c.what;
        EXPECT_FALSE(s.IsRunning(c.req.ID)) << c.what;
        // The second try has no identifier, so it takes the path where one would be generated. The
        // s0 check at the end relies on these tries.
        c.req.ID.clear();
        EXPECT_FALSE(s.Start(c.req)) << c.what;
    }
    // An event could come from another thread after Start has returned, so its absence is checked
    // only after a short wait.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder().total(), before) << "a refused start sent an event";
    // The counter did not move: the first generated identifier is still s0.
    auto first = s.Start(request(t.root()));
    ASSERT_TRUE(first);
    // Six starts without an identifier were refused above; had any of them used up a number, this
    // would be s1 or higher.
    EXPECT_EQ(*first, "s0");
    recorder().waitDone("s0");
    waitUnregistered(s, "s0");
}

TEST_F(ServiceTest, PathsWithANulAreRefusedBeforeTheyReachTheSystem) {
    // The system would end each path at the NUL: another file would be
    // shown, another folder opened.
    SearchService s;
    // The length 7 covers "/tmp", the NUL and "/x"; without it the string would be just "/tmp".
    const std::string nul("/tmp\0/x", 7);
    // A success becomes a text that none of the cases wants, so a call that is wrongly accepted
    // shows up as a plain mismatch. The generic parameter lets one lambda take the different
    // result types.
    auto failure = [](const auto& got) { return got ? std::string("<no failure>") : got.error().text(); };
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    };
    // With no picker stored, PickRoot must still answer with the NUL message and not with "folder
    // picker unavailable", so the check has to come before the lookup.
    const Case cases[] = {
        {"reveal", failure(s.RevealInExplorer(nul)), "path must not contain a NUL character (U+0000)"},
        {"reveal, NUL alone", failure(s.RevealInExplorer(std::string(1, '\0'))),
         "path must not contain a NUL character (U+0000)"},
        {"pick root", failure(s.PickRoot(nul)), "folder must not contain a NUL character (U+0000)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(ServiceTest, WalkFailuresArriveAsTheOnlyEventSearchDone) {
    TempTree t;
    struct Case {
        const char* id;
        SearchRequest req;
        std::string errorPrefix;
        // Set where the full message is known; for the others only the start is compared, as the
        // rest depends on the path or the system.
        bool exact;
    };
    SearchRequest badExclude = request(t.root());
    badExclude.ID = "bad-exclude";
    // The list is split at the comma and the blanks are trimmed, so the pattern named in the error
    // is "[" without the space before it.
    badExclude.Exclude = "node_modules, [";
    SearchRequest missing = request(t.root() + "/no/such/dir");
    missing.ID = "missing-root";
    // Three blanks are not an empty root, so Start accepts them and the failure comes from the
    // walk.
    SearchRequest blanks = request("   ");
    blanks.ID = "blank-root";
    SearchRequest file = request(t.file("plain.txt"));
    file.ID = "file-root";
    std::vector<Case> cases = {
        {"bad-exclude", badExclude, "invalid exclude pattern \"[\": syntax error in pattern", true},
        {"missing-root", missing, "search root: ", false},
        {"blank-root", blanks, "search root: ", false},
        {"file-root", file, "search root ", false},
    };
    SearchService s;
    for (const Case& c : cases) {
        auto got = s.Start(c.req);
        // Unlike a refused request, these start successfully; the error travels in the done event,
        // with no progress before it.
        ASSERT_TRUE(got) << c.id << ": " << got.error().text();
        auto ev = recorder().waitDone(c.id);
        ASSERT_EQ(ev.size(), 1u) << c.id;
        EXPECT_EQ(ev[0].name, "search-done");
        std::string error = ev[0].data.value("error", "");
        if (c.exact) {
            EXPECT_EQ(error, c.errorPrefix);
        } else {
            EXPECT_TRUE(error.starts_with(c.errorPrefix)) << c.id << ": " << error;
        }
        // Equal first and last positions mean the key stands once in the raw text. The parsed
        // object could not show this, as it keeps one value for a repeated key.
        EXPECT_EQ(ev[0].raw.find("\"error\""), ev[0].raw.rfind("\"error\""));
        waitUnregistered(s, c.id);
    }
}

TEST_F(ServiceTest, CancelOfUnknownAndFinishedSearchesFails) {
    TempTree t;
    SearchService s;
    auto never = s.Cancel("never-started");
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().text(), "no such search");

    auto id = s.Start(request(t.root()));
    ASSERT_TRUE(id);
    recorder().waitDone(*id);
    // Needed before the cancel below: a search that is still registered can be cancelled
    // successfully even when its work is done.
    waitUnregistered(s, *id);
    auto after = s.Cancel(*id);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().text(), "no such search");
}

TEST_F(ServiceTest, CancelStopsTheWalkAndEndsLikeAFinishedSearch) {
    TempTree t;
    constexpr int kDirs = 3000;
    // File 250, for example, becomes d2/e250/x.txt: 30 outer directories, each with 100 inner ones
    // that hold one file.
    for (int i = 0; i < kDirs; ++i) t.file("d" + std::to_string(i / 100) + "/e" + std::to_string(i) + "/x.txt");
    SearchService s;
    SearchRequest r = request(t.root());
    // A single worker makes the walk slower, which leaves the cancel time to take effect.
    r.Workers = 1;
    r.ID = "cancelled";
    auto id = s.Start(r);
    ASSERT_TRUE(id);
    ASSERT_TRUE(s.Cancel(*id));
    ASSERT_TRUE(s.Cancel(*id)) << "a second cancel of a registered search succeeds";
    auto ev = recorder().waitDone(*id);
    // A cancelled search keeps the same event rules: its matches so far, a final progress that
    // agrees with them, and a done without an error.
    expectWellFormed(ev);
    int64_t dirs = ev[ev.size() - 2].data["dirs"].get<int64_t>();
    // A complete walk would count 3031 directories: 3000 inner ones, 30 outer ones and the root. A
    // smaller number shows that it ended early.
    EXPECT_LT(dirs, kDirs + 30 + 1) << "the walk was not stopped";
    waitUnregistered(s, *id);
}

TEST_F(ServiceTest, CancelWhileTheLastEventsAreOnTheirWayChangesNothing) {
    TempTree t;
    t.file("one.txt");
    SearchService s;
    SearchRequest r = request(t.root());
    r.ID = "late-cancel";
    recorder().hold(r.ID);
    ASSERT_TRUE(s.Start(r));
    // The walk is over by now; the search is still registered until its
    // events have been handed over.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(s.IsRunning(r.ID));
    EXPECT_TRUE(s.Cancel(r.ID));
    recorder().release(r.ID);
    auto ev = recorder().waitDone(r.ID);
    expectWellFormed(ev);
    // The match found before the late cancel is still counted and delivered.
    EXPECT_EQ(ev[ev.size() - 2].data["matches"], 1);
    waitUnregistered(s, r.ID);
}

TEST_F(ServiceTest, ASearchEndingWithin100msSendsOnlyTheFinalProgress) {
    TempTree t;
    t.file("x.txt");
    t.file("y.txt");
    SearchService s;
    // Taken before Start and read again after the done event, so the measured time covers the
    // whole search. If it is below 100ms, the search was too.
    auto started = std::chrono::steady_clock::now();
    auto id = s.Start(request(t.root()));
    ASSERT_TRUE(id);
    auto ev = recorder().waitDone(*id);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_LT(took, 100ms) << "the machine is too slow for this check";
    EXPECT_EQ(names(ev), (std::vector<std::string>{"search-results", "search-progress", "search-done"}));
    EXPECT_EQ(batchSizes(ev), std::vector<size_t>{2});
    waitUnregistered(s, *id);
}

TEST_F(ServiceTest, AnEmptyResultStillSendsProgressAndDone) {
    TempTree t;
    t.file("a.txt");
    SearchService s;
    SearchRequest r = request(t.root());
    r.Name = "nothing-matches-this";
    auto id = s.Start(r);
    ASSERT_TRUE(id);
    auto ev = recorder().waitDone(*id);
    // No empty results batch may be sent. This is an ASSERT because the lines below read the first
    // event as the progress.
    ASSERT_EQ(names(ev), (std::vector<std::string>{"search-progress", "search-done"}));
    EXPECT_EQ(ev[0].data["matches"], 0);
    // Files and directories are counted as they are visited, whether or not they match; the one
    // directory is the root.
    EXPECT_EQ(ev[0].data["files"], 1);
    EXPECT_EQ(ev[0].data["dirs"], 1);
    waitUnregistered(s, *id);
}

TEST_F(ServiceTest, LimitsAreNormalised) {
    TempTree t;
    for (int i = 0; i < 10; ++i) t.file("f" + std::to_string(i));
    SearchService s;
    struct Case {
        int64_t maxResults, workers;
        int64_t expect;
    };
    // A maximum of zero or less means no limit, so all 10 files are found, and a worker count of
    // zero or less must still give a working search. The last case sets the limit to exactly the
    // number of files.
    for (Case c : {Case{-5, 0, 10}, Case{0, -3, 10}, Case{3, 1, 3}, Case{10, 2, 10}}) {
        SearchRequest r = request(t.root());
        r.MaxResults = c.maxResults;
        r.Workers = c.workers;
        auto id = s.Start(r);
        ASSERT_TRUE(id);
        auto ev = recorder().waitDone(*id);
        expectWellFormed(ev);
        EXPECT_EQ(ev[ev.size() - 2].data["matches"], c.expect) << "maxResults " << c.maxResults;
        waitUnregistered(s, *id);
    }
}

TEST_F(ServiceTest, SkipHiddenFollowAndExcludeReachTheWalk) {
    TempTree t, outside;
    t.file("visible.txt");
    t.file(".hidden.txt");
    t.file("node_modules/inside.txt");
    outside.file("target.txt");
    // The link leads to a second tree outside the root, so its file can only be found by following
    // the link.
    ASSERT_EQ(::symlink(outside.root().c_str(), (t.root() + "/link").c_str()), 0);
    SearchService s;
    auto paths = [&](SearchRequest r) {
        auto id = s.Start(r);
        // An EXPECT, since ASSERT needs a function returning void and this lambda returns the set.
        EXPECT_TRUE(id);
        std::set<std::string> out;
        for (const Event& e : recorder().waitDone(*id))
            if (e.name == "search-results")
                for (const auto& res : e.data["results"])
                    out.insert(res["path"].get<std::string>().substr(t.root().size() + 1));
        waitUnregistered(s, *id);
        return out;
    };
    SearchRequest r = request(t.root());
    // By default hidden files are found, nothing is excluded, and the link is neither followed nor
    // listed.
    EXPECT_EQ(paths(r), (std::set<std::string>{"visible.txt", ".hidden.txt", "node_modules/inside.txt"}));
    r.SkipHidden = true;
    r.Follow = true;
    // The blanks and the empty entry after the comma must be ignored. All three settings change
    // together: two paths go away and one is gained, named by its place under the link and not by
    // its real folder.
    r.Exclude = " node_modules ,";
    EXPECT_EQ(paths(r), (std::set<std::string>{"visible.txt", "link/target.txt"}));
}

TEST_F(ServiceTest, ManySearchesRunAtOnce) {
    TempTree t;
    for (int i = 0; i < 300; ++i) t.file("d" + std::to_string(i % 7) + "/f" + std::to_string(i));
    SearchService s;
    std::vector<std::string> ids;
    for (int i = 0; i < 12; ++i) {
        auto id = s.Start(request(t.root()));
        ASSERT_TRUE(id);
        ids.push_back(*id);
    }
    // The searches may end in any order; events are looked up by identifier, so waiting in the
    // order of the starts works.
    for (const std::string& id : ids) {
        auto ev = recorder().waitDone(id);
        expectWellFormed(ev);
        EXPECT_EQ(ev[ev.size() - 2].data["matches"], 300);
        waitUnregistered(s, id);
    }
}

// In a process of its own, as an unprivileged user (the process limit does
// not bind root) allowed no more processes, so that no thread can be
// created: Start must fail and leave nothing registered, and once threads
// can be made again the same identifier starts, runs and ends. Exits 0
// with the failure's text when all holds.
[[noreturn]] void startWithoutThreads() {
    // Ends the process at once, without destructors or exit handlers, so nothing can wait on a
    // search that is stuck. The text on stderr names the check that failed.
    auto fault = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::_Exit(1);
    };
    // The group has to change first: once the user is no longer root, setgid would be refused.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) fault("cannot become an unprivileged user");
    rlimit old{};
    if (getrlimit(RLIMIT_NPROC, &old) != 0) fault("getrlimit");
    // Only the soft limit drops to zero. The hard limit keeps its value, because an unprivileged
    // process may raise the soft limit back up to it but could not raise the hard one.
    rlimit none{0, old.rlim_max};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) fault("setrlimit");
    std::string text;
    {
        // Not destroyed, so that a task counted by mistake shows as a
        // failure here instead of a destructor that waits for ever.
        SearchService& s = *new SearchService;
        // The root does not exist, so the second, successful start ends quickly with a failed
        // walk.
        SearchRequest r = request("/nonexistent-dirhound-root");
        r.ID = "x";
        auto refused = s.Start(r);
        if (refused) fault("started without threads");
        text = refused.error().text();
        if (s.IsRunning("x")) fault("registered after a failed start");
        if (s.Cancel("x")) fault("cancellable after a failed start");
        if (s.tasks().live() != 0) fault("a task counted after a failed start");
        // Must come before the second start, which needs a thread.
        if (setrlimit(RLIMIT_NPROC, &old) != 0) fault("setrlimit back");
        auto started = s.Start(r);
        if (!started) fault(("no start once threads can be made: " + started.error().text()).c_str());
        // Both conditions are polled together: the identifier has to be free and the task gone.
        if (!eventually([&] { return !s.IsRunning("x") && s.tasks().live() == 0; })) fault("the search never ended");
    }
    // Printed only after every check has passed; the death test looks for this text on stderr.
    std::fprintf(stderr, "refused: %s\n", text.c_str());
    std::_Exit(0);
}

TEST(ServiceStart, AThreadThatCannotBeCreatedFailsStartAndRegistersNothing) {
    // This style runs the test binary afresh for the child instead of only forking, so the child
    // does not begin as a copy of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The change of user and the process limit stay in the child, so the other tests are not
    // affected.
    EXPECT_EXIT(startWithoutThreads(), ::testing::ExitedWithCode(0),
                "refused: start search: create thread: resource temporarily unavailable");
}

TEST_F(ServiceTest, WithoutAnEmitterSearchesRunAndEndSilently) {
    TempTree t;
    t.file("a.txt");
    // The emitter is shared by the whole process, so it is kept here and put back below for the
    // tests that record events.
    auto saved = shellEmitter();
    setShellEmitter(nullptr);
    SearchService s;
    auto id = s.Start(request(t.root()));
    ASSERT_TRUE(id);
    // With no emitter there is no done event to wait for; leaving the registry is the only sign of
    // the end. It has to be seen before the emitter is put back, or a late event could still be
    // recorded.
    waitUnregistered(s, *id);
    setShellEmitter(saved);
    EXPECT_TRUE(recorder().of(*id).empty());
}

// Records what PickRoot asks the picker for and answers as told.
class FakeDialogs : public shell::DialogService {
public:
    Expected<std::string> OpenFolder(const shell::FolderPickerSettings& s) override {
        // Replaces the whole of the previous settings, so a field that PickRoot leaves empty shows
        // as empty and not as the value from an earlier call.
        asked = s;
        return answer;
    }
    shell::FolderPickerSettings asked;
    Expected<std::string> answer;
};

TEST_F(ServiceTest, PickRootAsksTheStoredPicker) {
    SearchService s;
    // CTest runs each test in a process of its own, where nothing is stored yet.
    if (!shellDialogs()) {
        auto none = s.PickRoot("/tmp");
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().text(), "folder picker unavailable");
    }

    auto fake = std::make_shared<FakeDialogs>();
    // The test keeps its own pointer to the stored picker, which lets it change the answer and
    // read the settings between calls.
    setShellDialogs(fake);
    fake->answer = std::string("/home/someone/Documents");
    EXPECT_EQ(s.PickRoot("/home/someone").value(), "/home/someone/Documents");
    EXPECT_EQ(fake->asked.buttonText, "Use this folder");
    EXPECT_EQ(fake->asked.directory, "/home/someone");

    fake->answer = fail("cancelled by user");
    auto cancelled = s.PickRoot("");
    ASSERT_FALSE(cancelled);
    // The picker's failure has to come through with its text unchanged.
    EXPECT_EQ(cancelled.error().text(), "cancelled by user");
    // Without a start folder the button text stays empty as well; the two are only set together.
    EXPECT_EQ(fake->asked.buttonText, "");
    EXPECT_EQ(fake->asked.directory, "");
}

TEST_F(ServiceTest, AboutAndVersion) {
    SearchService s;
    AboutInfo a = s.About();
    EXPECT_EQ(a.Name, "dirhound");
    // Any release's version: numbers, dot-separated.
    EXPECT_TRUE(std::regex_match(a.Version, std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)"))) << a.Version;
    // Only the beginnings are fixed, so the rest of the notice and of the address can change
    // without touching this test.
    EXPECT_TRUE(a.Copyright.starts_with("(c)"));
    EXPECT_TRUE(a.URL.starts_with("https://"));
    // Built from the values About returned, so a new release needs no edit here. For a version
    // 1.2.3 the line begins "dirhound 1.2.3 - (c)".
    EXPECT_EQ(s.Version(), "dirhound " + a.Version + " - " + a.Copyright + " (" + a.URL + ")");
}

}  // namespace
}  // namespace dh
