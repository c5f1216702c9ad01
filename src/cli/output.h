// The command line's report: matches sorted by path and written in one of
// three forms through a 64 KiB buffer, then the one-line summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/platform.h"
#include "search/large_allocator.h"
#include "search/result.h"

namespace dh {

struct options;

// Sorts by the lower-cased path in byte order, then by the path itself.
void sortResults(std::span<Result> results);
void sortPaths(std::span<ResultPath> paths);

Status writeResults(platform::Stream out, std::span<const Result> results, const options& o);

// The order of sortResults as indexes into `results`, which stay where they
// are; empty when the list is too long for 32-bit indexes.
using SortOrder = std::vector<uint32_t, LargeAllocator<uint32_t>>;
SortOrder sortedOrder(std::span<const Result> results);
SortOrder sortedOrder(std::span<const ResultPath> paths);

// The order of sortedOrder, put down by a second thread once the sorting
// proper is done, so that its front can be used while the rest is still
// being put down. For lists of fewer than 2^31 results.
class LaidOrder {
public:
    // Sorts on this thread. Throws std::bad_alloc when out of memory.
    explicit LaidOrder(std::span<const Result> results);
    explicit LaidOrder(std::span<const ResultPath> paths);
    ~LaidOrder();
    LaidOrder(const LaidOrder&) = delete;
    LaidOrder& operator=(const LaidOrder&) = delete;

    size_t size() const { return n_; }
    // The whole order, of which the first `k` entries are in place now,
    // waiting for them as needed; null when putting it down ran out of memory.
    const uint32_t* upTo(size_t k);

private:
    void start();

    struct Impl;
    std::unique_ptr<Impl> impl_;
    size_t n_;
};

// writeResults for results[order[0]], results[order[1]], and so on.
Status writeResults(platform::Stream out, std::span<const Result> results, std::span<const uint32_t> order,
                    const options& o);

// sortResults then writeResults, but a long list is written in order where
// it lies: reading each result once is cheaper than moving it into place.
Status writeSortedResults(platform::Stream out, std::span<Result> results, const options& o);
// The same for paths alone, as plain lines (neither -json nor -size).
Status writeSortedPaths(platform::Stream out, std::span<ResultPath> paths, const options& o);

void writeSummary(platform::Stream out, const Stats& stats, std::chrono::nanoseconds elapsed, int64_t workers);

// "1023 B", "1.5 KB", ... "8192.0 PB": one decimal, an exact half to even.
std::string humanSize(int64_t bytes);

// The summary line, with its line feed.
std::string summaryLine(const Stats& stats, std::chrono::nanoseconds elapsed, int64_t workers);

}  // namespace dh
