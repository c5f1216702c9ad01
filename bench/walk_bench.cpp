// The walk on a large tree, beside the bare reference walk (open, getdents64,
// close) on the same tree, so the two can be compared in one run:
//
//   make-corpus.py --out /tmp/corpus-1m
//   walk_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=5
//
// The tree is DIRHOUND_BENCH_CORPUS, else /tmp/corpus-1m. Times are wall
// times; "CPU" is the whole process's (every worker's) CPU time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "reference_walk.h"
#include "search/match.h"
#include "search/walk.h"

namespace {

std::string corpus() {
    const char* env = std::getenv("DIRHOUND_BENCH_CORPUS");
    return env && *env ? env : "/tmp/corpus-1m";
}

bool haveCorpus(benchmark::State& state) {
    if (std::filesystem::is_directory(corpus())) return true;
    state.SkipWithError(("no tree at " + corpus() + "; build one with make-corpus.py").c_str());
    return false;
}

std::shared_ptr<const dh::Matcher> matcher(std::string_view name, std::string_view kind) {
    auto m = dh::NewMatcher(name, "", "", "", kind);
    return m ? std::make_shared<const dh::Matcher>(std::move(*m)) : nullptr;
}

void runWalk(benchmark::State& state, dh::WalkOptions o) {
    if (!haveCorpus(state)) return;
    o.Root = corpus();
    o.Workers = state.range(0);
    int64_t files = 0, matches = 0;
    for (auto _ : state) {
        auto out = dh::Walk({}, o);
        if (!out) {
            state.SkipWithError(out.error().text().c_str());
            return;
        }
        files = out->Stats.Files;
        matches = out->Stats.Matches;
        benchmark::DoNotOptimize(out->Results.data());
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}

// Open, getdents64, close: the floor for any walk of this tree.
void BM_Reference(benchmark::State& state) {
    if (!haveCorpus(state)) return;
    long others = 0;
    for (auto _ : state) others = dh::bench::referenceWalk(corpus(), static_cast<int>(state.range(0))).others;
    state.counters["entries"] = static_cast<double>(others);
}

// A matcher that accepts nothing: the walk's own cost per entry.
void BM_WalkNothingMatches(benchmark::State& state) {
    dh::WalkOptions o;
    o.Matcher = matcher("no entry is called this", "");
    runWalk(state, std::move(o));
}

// Every file matches: a Result per file, as a plain listing makes.
void BM_WalkEveryFile(benchmark::State& state) { runWalk(state, dh::WalkOptions{}); }

// A few matches with size and time: one look-up per match only.
void BM_WalkSubstringWithInfo(benchmark::State& state) {
    dh::WalkOptions o;
    o.Matcher = matcher("report", "all");
    o.NeedInfo = true;
    runWalk(state, std::move(o));
}

// Every file with size and time: one look-up per file.
void BM_WalkEveryFileWithInfo(benchmark::State& state) {
    dh::WalkOptions o;
    o.NeedInfo = true;
    runWalk(state, std::move(o));
}

// Links followed: an identity key per directory and a visited set.
void BM_WalkFollowLinks(benchmark::State& state) {
    dh::WalkOptions o;
    o.Matcher = matcher("no entry is called this", "");
    o.FollowLinks = true;
    runWalk(state, std::move(o));
}

#define WALK_BENCH(fn) \
    BENCHMARK(fn)->ArgName("workers")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1)

WALK_BENCH(BM_Reference);
WALK_BENCH(BM_WalkNothingMatches);
WALK_BENCH(BM_WalkEveryFile);
WALK_BENCH(BM_WalkSubstringWithInfo);
WALK_BENCH(BM_WalkEveryFileWithInfo);
WALK_BENCH(BM_WalkFollowLinks);

}  // namespace
