// Match for each kind of criterion over 100,000 paths shaped like a
// developer's disk. Items per second is names per second on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "search/match.h"

namespace {

// Each benchmark passes its criteria to bench, which builds one Matcher and hands it to runMatch
// to be timed over every path. All of them read the same list, built by entries() on first use and
// kept for the rest of the process, so their rates can be compared. The paths come from a
// generator with a fixed seed, and every draw moves its state on, so adding, dropping or
// reordering a draw changes all the names that follow.
struct Entry {
    std::string path;
    bool isDir;
};

// A small deterministic generator, so every run sees the same names.
struct Rng {
    // The seed must not be zero: shifts and xors of zero give zero, and every draw would then be
    // the same.
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s);
    }
    template <class T, size_t N>
    const T& pick(const T (&a)[N]) { return a[next() % N]; }
};

const std::vector<Entry>& entries() {
    static const std::vector<Entry> list = [] {
        const char* roots[] = {"/home/u/src/proj", "/home/u/src/dirhound", "/home/u/Documents", "/usr/share/doc",
                               "/home/u/.cache/pip", "/home/u/Música/Álbum"};
        const char* dirs[] = {"node_modules", "src", "lib", "dist", "test", "build", "docs", "assets", ".git",
                              "objects", "components", "utils", "Überblick", "vendor", "include"};
        const char* pkgs[] = {"react", "lodash", "typescript", "webpack", "@babel", "eslint", "chalk", "ms"};
        const char* stems[] = {"index", "file_name", "README", "package", "utils", "main", "Report", "test_helper",
                               "CHANGELOG", "LICENSE", "app", "config", "Überweisung", "ärger", "schema", "api_client",
                               "Makefile", "q3-summary", "invoice-2024", "image0001"};
        const char* exts[] = {".js", ".ts", ".d.ts", ".json", ".md", ".MD", ".txt", ".log", ".cpp", ".h", ".py",
                              ".pdf", ".PNG", ".min.js", "", ".tar.gz", ".lock", ".yml"};
        Rng rng;
        std::vector<Entry> out;
        out.reserve(100000);
        while (out.size() < 100000) {
            std::string p = rng.pick(roots);
            int depth = 1 + static_cast<int>(rng.next() % 6);
            for (int d = 0; d < depth; ++d) {
                p += '/';
                // The draw for node_modules happens only at the first level. It takes a third of
                // the paths, and pick(dirs) adds a fifteenth of the rest, so about 38% have it
                // right below the root.
                p += (d == 0 && rng.next() % 3 == 0) ? "node_modules" : rng.pick(dirs);
                // The package directory comes on top of depth, so a path with depth 6 can have
                // seven directories below its root.
                if (d == 0 && rng.next() % 4 == 0) {
                    p += '/';
                    p += rng.pick(pkgs);
                }
            }
            // About one entry in eight is a directory. It keeps the bare stem, while a file may
            // gain a number and an extension, as in "index" + "42" + ".js".
            bool isDir = rng.next() % 8 == 0;
            p += '/';
            p += rng.pick(stems);
            if (!isDir) {
                if (rng.next() % 3 == 0) p += std::to_string(rng.next() % 100);
                p += rng.pick(exts);
            }
            // The parts are joined with '/' and converted once at the end, so Match sees the
            // platform's own separator.
            for (char& c : p)
                if (c == '/') c = dh::platform::separator();
            out.push_back({std::move(p), isDir});
        }
        return out;
    }();
    return list;
}

void runMatch(benchmark::State& state, const dh::Matcher& m) {
    // Fetched before the timed loop, so building the list is not charged to whichever benchmark
    // runs first.
    const auto& list = entries();
    int64_t hits = 0;
    for (auto _ : state) {
        for (const Entry& e : list) hits += m.Match(e.path, e.isDir);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
    // hits adds up over all iterations, so dividing by their number gives the matches in one pass
    // over the list.
    state.counters["matched"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void bench(benchmark::State& state, const char* name, const char* ext, const char* glob, const char* regex,
           const char* kind) {
    auto m = dh::NewMatcher(name, ext, glob, regex, kind);
    // Criteria that are refused end this benchmark with the error's text, and the others still
    // run.
    if (!m) {
        state.SkipWithError(m.error().text().c_str());
        return;
    }
    runMatch(state, *m);
}

void TypeOnly(benchmark::State& s) { bench(s, "", "", "", "", ""); }
void Substring(benchmark::State& s) { bench(s, "report", "", "", "", ""); }
void SubstringNonAscii(benchmark::State& s) { bench(s, "ärger", "", "", "", "all"); }
void NamePattern(benchmark::State& s) { bench(s, "*test*.js", "", "", "", ""); }
void Extensions(benchmark::State& s) { bench(s, "", "js,ts,md", "", "", ""); }
void GlobList(benchmark::State& s) { bench(s, "", "", "*.log,report?.pdf,*.min.js", "", ""); }
void Regex(benchmark::State& s) { bench(s, "", "", "", "node_modules/.*\\.d\\.ts$", ""); }
void RegexCaseless(benchmark::State& s) { bench(s, "", "", "", "(?i)invoice.*\\.pdf$", ""); }

BENCHMARK(TypeOnly);
BENCHMARK(Substring);
BENCHMARK(SubstringNonAscii);
BENCHMARK(NamePattern);
BENCHMARK(Extensions);
BENCHMARK(GlobList);
BENCHMARK(Regex);
BENCHMARK(RegexCaseless);

}  // namespace
