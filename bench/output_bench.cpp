// The report's hot paths on a million results shaped like a developer's
// disk: sorting by path, and formatting the three output forms.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "cli/output.h"

namespace {

std::vector<dh::Result> makeResults(size_t n) {
    static const char* const dirs[] = {"src", "lib", "node_modules", "Tests", "docs", ".git", "objects", "Build",
                                       "include", "vendor", "assets", "Images", "core", "util", "ÄRGER", "pkg"};
    static const char* const stems[] = {"main", "Report", "index", "README", "config", "utils", "test_case",
                                        "HEAD", "Makefile", "photo_2021", "data", "Ärger", "mod", "App"};
    static const char* const exts[] = {".c", ".h", ".cpp", ".js", ".ts", ".json", ".md", ".txt", ".png", ""};
    std::mt19937_64 rng(1);
    std::vector<dh::Result> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::string p = "/home/user/work";
        int depth = 3 + static_cast<int>(rng() % 8);
        for (int d = 0; d < depth; ++d) {
            p += '/';
            p += dirs[rng() % std::size(dirs)];
            if (rng() % 3 == 0) p += std::to_string(rng() % 50);
        }
        p += '/';
        p += stems[rng() % std::size(stems)];
        p += std::to_string(i % 997);
        p += exts[rng() % std::size(exts)];
        dh::Result r;
        r.Path = std::move(p);
        r.Size = static_cast<int64_t>(rng() % 100000);
        r.ModTime = dh::FileTime{1600000000 + static_cast<int64_t>(rng() % 150000000), 0, true};
        out.push_back(std::move(r));
    }
    return out;
}

void BM_SortResults(benchmark::State& state) {
    const auto base = makeResults(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = base;
        std::shuffle(copy.begin(), copy.end(), std::mt19937(7));
        state.ResumeTiming();
        dh::sortResults(copy);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortResults)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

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
