#include "cli/output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <sstream>

#include "base/text.h"
#include "cli/cli.h"
#include "search/path_store.h"

namespace dh {
namespace {

TEST(HumanSize, UnitChosenBeforeRoundingAndHalfToEven) {
    struct Case {
        int64_t n;
        const char* want;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},
        {1536, "1.5 KB"},
        {1792, "1.8 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {int64_t{5} << 30, "5.0 GB"},
        {int64_t{1} << 50, "1.0 PB"},
        {int64_t{1} << 60, "1024.0 PB"},
        {INT64_MAX, "8192.0 PB"},
    };
    for (const Case& c : cases) EXPECT_EQ(humanSize(c.n), c.want) << c.n;
}

// printf's "%.1f" of the quotient, the way the size text was first made.
std::string referenceHumanSize(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double f = static_cast<double>(bytes);
    int u = -1;
    while (f >= 1024 && u + 1 < 5) {
        f /= 1024;
        ++u;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %s", f, units[u]);
    return buf;
}

TEST(HumanSize, AgreesWithPrintfOnRandomSizesAndExactHalves) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 200000; ++i) {
        int64_t n = static_cast<int64_t>(rng() >> (rng() % 63));
        ASSERT_EQ(humanSize(n), referenceHumanSize(n)) << n;
    }
    // Quarters of a unit (1.25 KB, 1.75 KB, ...) lie exactly half-way
    // between two tenths, in every unit.
    for (int shift = 10; shift <= 50; shift += 10)
        for (int64_t k = 0; k < 3000; ++k) {
            int64_t n = (2 * k + 1) << (shift - 2);
            ASSERT_EQ(humanSize(n), referenceHumanSize(n)) << n;
        }
}

TEST(SummaryLine, SingularPluralAndOptionalParts) {
    using std::chrono::milliseconds;
    EXPECT_EQ(summaryLine(Stats{1, 1, 1, 0, 0}, milliseconds(850), 1),
              "1 match in 850ms (1 file, 1 dir scanned, 1 worker)\n");
    EXPECT_EQ(summaryLine(Stats{9021, 88310, 1204, 3, 14}, milliseconds(2500), 7),
              "1,204 matches in 2.5s (88,310 files, 9,021 dirs scanned, 14 skipped, 3 unreadable, 7 workers)\n");
    EXPECT_EQ(summaryLine(Stats{0, 0, 0, 0, 0}, std::chrono::nanoseconds(400000), 2),
              "0 matches in 0s (0 files, 0 dirs scanned, 2 workers)\n");
    EXPECT_EQ(summaryLine(Stats{2, 2, 2, 1, 0}, milliseconds(1), 2),
              "2 matches in 1ms (2 files, 2 dirs scanned, 1 unreadable, 2 workers)\n");
}

std::vector<std::string> sortedPaths(std::vector<std::string> paths, unsigned seed) {
    std::mt19937 rng(seed);
    std::shuffle(paths.begin(), paths.end(), rng);
    std::vector<Result> rs;
    for (auto& p : paths) rs.push_back(Result{ResultPath(p), 0, {}, false});
    sortResults(rs);
    std::vector<std::string> out;
    for (auto& r : rs) out.emplace_back(r.Path);
    return out;
}

TEST(SortResults, LowerCasedBytesThenRawBytes) {
    const std::vector<std::string> want = {
        "/d/A.txt",      // same key as a.txt: the upper-case letter first
        "/d/a.txt",      // '.' sorts before '/'
        "/d/a/x",        // '/' sorts before letters and digits
        "/d/a0",
        "/d/B",
        "/d/b/c",
        "/d/Ärger.txt",  // non-ASCII after ASCII in byte order
        "/d/ärger.txt",
        "/d/\xff",       // invalid UTF-8 compared byte for byte
    };
    for (unsigned seed = 0; seed < 20; ++seed) EXPECT_EQ(sortedPaths(want, seed), want) << seed;
}

// The reference order: by the lower-cased path, then by the path itself.
std::vector<std::string> referenceOrder(std::vector<std::string> paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        std::string ka = text::toLower(a), kb = text::toLower(b);
        if (ka != kb) return ka < kb;
        return a < b;
    });
    return paths;
}

// The paths of `rs` after sortResults.
std::vector<std::string> sortedTexts(std::vector<Result> rs) {
    sortResults(rs);
    std::vector<std::string> out;
    for (const Result& r : rs) out.emplace_back(r.Path);
    return out;
}

class SortAgainstReference : public ::testing::TestWithParam<int> {};

TEST_P(SortAgainstReference, AgreesWithSortingByLowerCasedCopies) {
    // Random paths around the eight-byte steps of the comparison, mixing
    // case, separators, punctuation and letters beyond ASCII. The large
    // list takes the two-threaded path.
    const std::vector<std::string> pieces = {"a", "A", "b", "Z", "z", "/", ".", "-", "_", "0", "9",
                                             "[", "`", "@", "{", "é", "É", "Σ", "σ", "\xff"};
    std::mt19937 rng(42);
    std::vector<std::string> paths;
    for (int i = 0; i < GetParam(); ++i) {
        std::string p = "/root/";
        int len = static_cast<int>(rng() % 24);
        for (int k = 0; k < len; ++k) p += pieces[rng() % pieces.size()];
        paths.push_back(p);
    }
    EXPECT_EQ(sortedPaths(paths, 7), referenceOrder(paths));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SortAgainstReference, ::testing::Values(4000, 150000));

// Directory texts stored once, as the walk stores them, and each
// directory's entries recorded in several runs with other directories'
// between (long runs, as workers hand large directories over in parts) or
// in no order at all (runs of one): both agree with the reference, in a
// short list and in one long enough for the sort's second thread.
TEST(SortResults, DirectoriesRecordedInSeveralRunsAgreeWithReference) {
    const std::vector<std::string> dirs = {"/r/", "/r/a/", "/r/A/", "/r/a-b/", "/r/a/b/", "/r/é/", "/r/É/", "/r/ab/"};
    const std::vector<std::string> names = {"a", "A", "a.b", "b", "a0", "é", "É", "z", "_", "x-y"};
    for (size_t total : {size_t{3000}, size_t{120000}})
    for (size_t runLength : {size_t{1}, size_t{12}}) {
        PathStore store;
        std::vector<std::string_view> dirText;
        for (const std::string& d : dirs) dirText.push_back(store.add(d));
        std::mt19937 rng(static_cast<unsigned>(runLength));
        std::vector<Result> rs;
        std::vector<std::string> want;
        while (rs.size() < total) {
            const size_t d = rng() % dirs.size();
            for (size_t k = 0; k < runLength; ++k) {
                const std::string name = names[rng() % names.size()] + std::to_string(rng() % 50);
                rs.push_back(Result{ResultPath::fromParts(dirText[d], store.add(name)), 0, {}, false});
                want.push_back(dirs[d] + name);
            }
        }
        ASSERT_EQ(sortedTexts(std::move(rs)), referenceOrder(std::move(want)))
            << total << " results in runs of " << runLength;
    }
}

// Lists laid out as the walk records them: a directory's entries together,
// directories in no particular order. Names differ only in case, are
// prefixes of their siblings or run past a separator's byte value.
std::vector<std::string> walkOrderTree(unsigned seed, size_t want) {
    const std::vector<std::string> names = {"a", "A", "a.b", "a-", "a0", "ab", "B", "b", "_", "é",
                                            "É", "\xff", "a/", "0", "Σσ", "σΣ"};
    std::mt19937 rng(seed);
    std::vector<std::string> out, dirs = {"/r/"};
    while (out.size() < want && !dirs.empty()) {
        size_t pick = rng() % dirs.size();
        std::string dir = dirs[pick];
        dirs.erase(dirs.begin() + static_cast<std::ptrdiff_t>(pick));
        size_t count = 1 + rng() % 6;
        for (size_t i = 0; i < count; ++i) {
            std::string name = names[rng() % names.size()];
            if (name == "a/") name = "a";  // no separator inside a name
            if (rng() % 2) name += names[rng() % names.size()].substr(0, 1);
            if (name.find('/') != std::string::npos) continue;
            out.push_back(dir + name);
            if (dir.size() < 40 && rng() % 3 == 0) dirs.push_back(dir + name + "/");
        }
    }
    return out;
}

TEST(SortResults, WalkOrderAgreesWithReference) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::vector<std::string> paths = walkOrderTree(seed, 3000);
        std::vector<Result> rs;
        for (auto& p : paths) rs.push_back(Result{ResultPath(p), 0, {}, false});
        ASSERT_EQ(sortedTexts(std::move(rs)), referenceOrder(paths)) << "seed " << seed;
    }
}

TEST(SortResults, KeepsEachResultWithItsFields) {
    std::vector<Result> rs = {{ResultPath("/b"), 2, {}, true}, {ResultPath("/A"), 1, {}, false}, {ResultPath("/c"), 3, {}, false}};
    sortResults(rs);
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].Path, "/A");
    EXPECT_EQ(rs[0].Size, 1);
    EXPECT_EQ(rs[1].Path, "/b");
    EXPECT_TRUE(rs[1].IsDir);
    EXPECT_EQ(rs[2].Size, 3);
}

// Runs `write` with standard output sent to `path`.
void withStdoutTo(const std::string& path, const std::function<void()>& write) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    dup2(fd, STDOUT_FILENO);
    close(fd);
    write();
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

// What `write` puts on standard output.
std::string capturedStdout(const std::function<void()>& write) {
    std::string file = (std::filesystem::temp_directory_path() / ("dh-out-" + std::to_string(getpid()))).string();
    withStdoutTo(file, write);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(file);
    return text.str();
}

// Results in walk order from many small trees, each field varying, with
// the text their paths view.
struct ManyResults {
    std::vector<std::string> paths;
    std::vector<Result> results;
};

ManyResults manyResults(unsigned trees) {
    ManyResults m;
    for (unsigned seed = 1; seed <= trees; ++seed)
        for (const std::string& p : walkOrderTree(seed, 3000)) m.paths.push_back("/s" + std::to_string(seed) + p);
    int64_t size = 1;
    for (const std::string& p : m.paths) {
        size = size * 7 % 100003;
        m.results.push_back(Result{ResultPath(p), size, FileTime{1700000000 + size * 997, 0, true}, size % 3 == 0});
    }
    return m;
}

struct Form {
    const char* name;
    bool size, json;
};
const Form kForms[] = {{"plain", false, false}, {"size", true, false}, {"json", false, true}};

options optionsFor(const Form& f) {
    options o;
    o.size = f.size;
    o.jsonOut = f.json;
    return o;
}

// Writing by sorted indexes, with the results left where they lie, gives
// the same bytes as sorting the list and writing it, in every form. The
// long list takes the path where two threads make the lines; the sorted
// list written a short piece at a time, one thread, is the reference.
TEST(WriteSortedResults, SameBytesAsSortingThenWriting) {
    for (unsigned trees : {200u, 1500u}) {
        const ManyResults many = manyResults(trees);
        const std::vector<Result>& rs = many.results;
        // The long list's plain lines are written while the order is still
        // being put down.
        if (trees == 1500) {
            ASSERT_GT(rs.size(), 65536u);
        }
        for (const Form& f : kForms) {
            const options o = optionsFor(f);
            std::vector<Result> byOrder = rs, sorted = rs;
            std::string got =
                capturedStdout([&] { ASSERT_TRUE(writeSortedResults(platform::Stream::Out, byOrder, o)); });
            sortResults(sorted);
            std::string want = capturedStdout([&] {
                for (size_t at = 0; at < sorted.size(); at += 1000) {
                    auto piece = std::span<const Result>(sorted).subspan(at, std::min<size_t>(1000, sorted.size() - at));
                    ASSERT_TRUE(writeResults(platform::Stream::Out, piece, o));
                }
            });
            EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), static_cast<std::ptrdiff_t>(rs.size())) << f.name;
            EXPECT_TRUE(got == want) << f.name << ", " << rs.size() << " results";
        }
    }
}

// Paths alone, as the walk keeps them for plain lines, are written as the
// whole results would be, for a short list (one thread) and a long one
// (the order put down while the lines are written); sortPaths puts them in
// the same order as sortResults.
TEST(WriteSortedPaths, SameBytesAsTheWholeResults) {
    for (unsigned trees : {200u, 1500u}) {
        const ManyResults many = manyResults(trees);
        std::vector<Result> whole = many.results;
        std::vector<ResultPath> paths;
        for (const Result& r : whole) paths.push_back(r.Path);
        const options plain = optionsFor(kForms[0]);
        std::string got = capturedStdout([&] { ASSERT_TRUE(writeSortedPaths(platform::Stream::Out, paths, plain)); });
        std::string want = capturedStdout([&] { ASSERT_TRUE(writeSortedResults(platform::Stream::Out, whole, plain)); });
        EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), static_cast<std::ptrdiff_t>(whole.size()));
        EXPECT_TRUE(got == want) << whole.size() << " paths";

        sortResults(whole);
        sortPaths(paths);
        ASSERT_EQ(paths.size(), whole.size());
        for (size_t i = 0; i < paths.size(); ++i) ASSERT_TRUE(paths[i] == whole[i].Path.str()) << "at " << i;
    }
}

// A full disk fails the write at once, whichever way the lines are made.
TEST(WriteResults, FullDiskFails) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const ManyResults many = manyResults(1500);
    const std::vector<Result>& rs = many.results;
    ASSERT_GT(rs.size(), 4u * 4096);
    for (const Form& f : kForms) {
        Status st;
        withStdoutTo("/dev/full", [&] { st = writeResults(platform::Stream::Out, rs, optionsFor(f)); });
        ASSERT_FALSE(st) << f.name;
        EXPECT_NE(st.error().text().find("write /dev/stdout: no space left on device"), std::string::npos) << st.error().text();
        std::vector<Result> sorted = rs;
        withStdoutTo("/dev/full", [&] { st = writeSortedResults(platform::Stream::Out, sorted, optionsFor(f)); });
        ASSERT_FALSE(st) << f.name << ", sorted";
    }
}

}  // namespace
}  // namespace dh
