// The report's hot paths on a million results shaped like a developer's
// disk: sorting by path, and formatting the three output forms.
#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/output.h"
#include "search/path_store.h"

namespace {

// Results as a walk records them: each directory's entries together,
// directory parts shared, names in the order of the listing. The text
// lives in `store`.
std::vector<dh::Result> makeResults(size_t n, dh::PathStore& store) {
    static const char* const dirs[] = {"src", "lib", "node_modules", "Tests", "docs", ".git", "objects", "Build",
                                       "include", "vendor", "assets", "Images", "core", "util", "ÄRGER", "pkg"};
    static const char* const stems[] = {"main", "Report", "index", "README", "config", "utils", "test_case",
                                        "HEAD", "Makefile", "photo_2021", "data", "Ärger", "mod", "App"};
    static const char* const exts[] = {".c", ".h", ".cpp", ".js", ".ts", ".json", ".md", ".txt", ".png", ""};
    std::mt19937_64 rng(1);
    std::vector<dh::Result> out;
    out.reserve(n);
    std::vector<std::string> pending = {"/home/user/work/"};
    std::set<std::string> seen;
    while (out.size() < n) {
        if (pending.empty()) pending.push_back("/home/user/work" + std::to_string(out.size()) + "/");
        std::string dir = std::move(pending.back());
        pending.pop_back();
        std::string_view dirText = store.add(dir);
        const size_t files = 1 + rng() % 20;
        for (size_t f = 0; f < files && out.size() < n; ++f) {
            std::string name = stems[rng() % std::size(stems)];
            name += std::to_string(rng() % 997);
            name += exts[rng() % std::size(exts)];
            dh::Result r;
            r.Path = dh::ResultPath::fromParts(dirText, store.add(name));
            r.Size = static_cast<int64_t>(rng() % 100000);
            r.ModTime = dh::FileTime{1600000000 + static_cast<int64_t>(rng() % 150000000), 0, true};
            out.push_back(r);
        }
        const size_t subdirs = dir.size() < 120 ? rng() % 4 : 0;
        for (size_t d = 0; d < subdirs; ++d) {
            std::string sub = dir + dirs[rng() % std::size(dirs)];
            if (rng() % 3 == 0) sub += std::to_string(rng() % 50);
            if (seen.insert(sub).second) pending.push_back(sub + "/");  // each directory once
        }
    }
    return out;
}

// Results in the same order, each directory text a copy of its own, as a
// list built from separate strings has it.
std::vector<dh::Result> ownTexts(const std::vector<dh::Result>& rs, dh::PathStore& store) {
    std::vector<dh::Result> out = rs;
    for (dh::Result& r : out) r.Path = dh::ResultPath::fromParts(store.add(r.Path.dir()), r.Path.name());
    return out;
}

// Arg 0: in the walk's order; arg 1: shuffled; arg 2: in the walk's order,
// every directory text apart.
void BM_SortResults(benchmark::State& state) {
    static dh::PathStore store;
    static const auto base = makeResults(1'000'000, store);
    static dh::PathStore apart;
    static const auto separate = ownTexts(base, apart);
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = state.range(0) == 2 ? separate : base;
        if (state.range(0) == 1) std::shuffle(copy.begin(), copy.end(), std::mt19937(7));
        state.ResumeTiming();
        dh::sortResults(copy);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(base.size()));
}
BENCHMARK(BM_SortResults)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HumanSize(benchmark::State& state) {
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dh::humanSize(n));
        n = (n * 31 + 12345) & ((int64_t{1} << 40) - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HumanSize);

}  // namespace
