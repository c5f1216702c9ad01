// Times the bare reference walk (reference_walk.h) on a tree:
//
//   walk_reference ROOT [THREADS] [RUNS]
//
// Prints per run the wall time, the directories read and the other entries
// seen, then the best and median time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "reference_walk.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: walk_reference ROOT [THREADS] [RUNS]\n");
        return 2;
    }
    const std::string root = argv[1];
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        dh::bench::ReferenceCounts c = dh::bench::referenceWalk(root, threads);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        times.push_back(ms);
        std::printf("run %d: %.1f ms  dirs=%ld others=%ld errors=%ld\n", r + 1, ms, c.dirs, c.others,
                    c.errors);
    }
    std::sort(times.begin(), times.end());
    std::printf("reference threads=%d best=%.1f ms median=%.1f ms\n", threads, times.front(),
                times[times.size() / 2]);
    return 0;
}
