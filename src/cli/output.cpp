#include "cli/output.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <optional>
#include <new>
#include <thread>

#include "base/text.h"
#include "base/thread_scratch.h"
#include "platform/local_time.h"
#include "cli/cli.h"
#include "search/result_json.h"

namespace dh {

namespace {

constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB"};

// Writes the size text into `buf` (at least 32 bytes); returns its length.
size_t formatSize(char* buf, int64_t bytes) {
    char* p = buf;
    if (bytes < 1024) {
        p = std::to_chars(p, buf + 32, bytes).ptr;
        std::memcpy(p, " B", 2);
        return static_cast<size_t>(p + 2 - buf);
    }
    if (bytes < (int64_t{1} << 53)) {
        // The quotient by a power of two is exact in a double; printf rounds
        // that exact value, an exact half to even. The same in integers:
        int u = 0;
        while (u < 4 && bytes >= (int64_t{1} << (10 * (u + 2)))) ++u;
        const int shift = 10 * (u + 1);
        const uint64_t tenths = static_cast<uint64_t>(bytes) * 10;
        uint64_t q = tenths >> shift;
        const uint64_t rem = tenths & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
        if (rem > half || (rem == half && (q & 1))) ++q;
        p = std::to_chars(p, buf + 32, q / 10).ptr;
        *p++ = '.';
        *p++ = static_cast<char>('0' + q % 10);
        *p++ = ' ';
        std::memcpy(p, kUnits[u], 2);
        return static_cast<size_t>(p + 2 - buf);
    }
    double f = static_cast<double>(bytes);
    int u = -1;
    while (f >= 1024 && u + 1 < 5) {
        f /= 1024;
        ++u;
    }
    return static_cast<size_t>(std::snprintf(buf, 32, "%.1f %s", f, kUnits[u]));
}

}  // namespace

std::string humanSize(int64_t bytes) {
    char buf[32];
    return std::string(buf, formatSize(buf, bytes));
}

namespace {

// One 64 KiB buffer in front of a stream.
class OutBuffer {
public:
    static constexpr size_t kSize = 65536;
    explicit OutBuffer(platform::Stream s) : stream_(s) { buf_.reserve(kSize + 4096); }
    std::string& buf() { return buf_; }
    Status maybeFlush() {
        if (buf_.size() < kSize) return {};
        return flush();
    }
    // Adds `text`, writing the buffer each time it fills.
    Status write(std::string_view text) {
        while (!text.empty()) {
            if (buf_.size() >= kSize) {
                if (auto st = flush(); !st) return st;
            }
            const size_t take = std::min(kSize - buf_.size(), text.size());
            buf_.append(text.data(), take);
            text.remove_prefix(take);
        }
        return {};
    }
    Status flush() {
        if (buf_.empty()) return {};
        auto st = platform::writeStream(stream_, buf_);
        buf_.clear();
        return st;
    }

private:
    platform::Stream stream_;
    std::string buf_;
};

void appendSizeLine(std::string& out, const Result& r) {
    char size[32];
    const size_t len = formatSize(size, r.Size);
    if (len < 10) out.append(10 - len, ' ');
    out.append(size, len);
    out += "  ";
    appendDateMinute(out, r.ModTime);
    out += "  ";
    r.Path.appendTo(out);
    out.push_back('\n');
}

void appendJsonLine(std::string& out, const Result& r) {
    appendResultJson(out, r);
    out.push_back('\n');
}

void appendLine(std::string& b, const Result& r, const options& o) {
    if (o.jsonOut) {
        appendJsonLine(b, r);
    } else if (o.size) {
        appendSizeLine(b, r);
    } else {
        r.Path.appendTo(b);
        b.push_back('\n');
    }
}

// A path alone makes only the plain line.
void appendLine(std::string& b, const ResultPath& p, const options&) {
    p.appendTo(b);
    b.push_back('\n');
}

// Sorted results view their names, and results picked by index lie, in no
// order: the memory of those a few lines ahead is asked for before it is
// needed, the result itself before its name.
template <class Item, class Pick>
inline void prefetchAhead(std::span<const Item> results, size_t i, size_t n, Pick pick) {
    constexpr size_t kAhead = 8;
    if (i + 2 * kAhead < n) __builtin_prefetch(&results[pick(i + 2 * kAhead)]);
    if (i + kAhead < n) __builtin_prefetch(pathOf(results[pick(i + kAhead)]).name().data());
}

// Writes results[pick(0)], results[pick(1)], ... of `n`.
template <class Item, class Pick>
Status writeEach(platform::Stream out, std::span<const Item> results, size_t n, Pick pick, const options& o) {
    OutBuffer w(out);
    std::string& b = w.buf();
    for (size_t i = 0; i < n; ++i) {
        prefetchAhead(results, i, n, pick);
        appendLine(b, results[pick(i)], o);
        if (auto st = w.maybeFlush(); !st) return st;
    }
    return w.flush();
}

// Size and JSON lines take longer to make than to write. For a long list a
// second thread makes every other block of lines while this one makes the
// rest and writes all of them in order; the bytes are the same.
constexpr size_t kBlock = 4096;

template <class Pick>
void appendBlock(std::string& b, std::span<const Result> results, size_t block, size_t n, Pick pick,
                 const options& o) {
    b.clear();
    const size_t end = std::min(n, (block + 1) * kBlock);
    for (size_t i = block * kBlock; i < end; ++i) {
        prefetchAhead(results, i, end, pick);
        appendLine(b, results[pick(i)], o);
    }
}

template <class Pick>
Status writeEachInTwo(platform::Stream out, std::span<const Result> results, size_t n, Pick pick,
                      const options& o) {
    const size_t blocks = (n + kBlock - 1) / kBlock;
    // The helper's odd blocks, two at a time so it can run one ahead.
    struct Slot {
        std::string text;
        bool ready = false;
    } slots[2];
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
    bool helperFailed = false;  // out of memory on the helper
    auto makeOdd = [&] {
        for (size_t block = 1; block < blocks; block += 2) {
            Slot& s = slots[block / 2 % 2];
            {
                std::unique_lock lock(mu);
                cv.wait(lock, [&] { return !s.ready || stop; });
                if (stop) return;
            }
            bool made = true;
            try {
                appendBlock(s.text, results, block, n, pick, o);
            } catch (const std::bad_alloc&) {
                made = false;
            }
            {
                std::lock_guard lock(mu);
                s.ready = true;
                if (!made) helperFailed = true;
            }
            cv.notify_all();
            if (!made) return;
        }
    };
    std::thread helper;
    try {
        helper = std::thread([&makeOdd] {
            ThreadScratchScope scratch;
            makeOdd();
        });
    } catch (const std::system_error&) {
        return writeEach(out, results, n, pick, o);
    }
    // Allocation failures here must first stop the helper.
    std::optional<OutBuffer> w;
    std::string mine;
    Status st;
    try {
        w.emplace(out);
    } catch (const std::bad_alloc&) {
        st = fail(Error("report: out of memory", ErrorKind::OutOfMemory));
    }
    for (size_t block = 0; block < blocks && st; ++block) {
        if (block % 2 == 0) {
            try {
                appendBlock(mine, results, block, n, pick, o);
            } catch (const std::bad_alloc&) {
                st = fail(Error("report: out of memory", ErrorKind::OutOfMemory));
                break;
            }
            st = w->write(mine);
            continue;
        }
        Slot& s = slots[block / 2 % 2];
        {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return s.ready; });
            if (helperFailed) {
                st = fail(Error("report: out of memory", ErrorKind::OutOfMemory));
                break;
            }
        }
        st = w->write(s.text);
        {
            std::lock_guard lock(mu);
            s.ready = false;
        }
        cv.notify_all();
    }
    {
        std::lock_guard lock(mu);
        stop = true;
    }
    cv.notify_all();
    helper.join();
    if (!st) return st;
    return w->flush();
}

template <class Pick>
Status writeAll(platform::Stream out, std::span<const Result> results, size_t n, Pick pick, const options& o) {
    // Plain lines are mostly copied path text: a second thread would not pay.
    if ((o.jsonOut || o.size) && n >= 4 * kBlock && platform::processorCount() >= 2)
        return writeEachInTwo(out, results, n, pick, o);
    return writeEach(out, results, n, pick, o);
}

}  // namespace

Status writeResults(platform::Stream out, std::span<const Result> results, const options& o) {
    return writeAll(out, results, results.size(), [](size_t i) { return i; }, o);
}

Status writeResults(platform::Stream out, std::span<const Result> results, std::span<const uint32_t> order,
                    const options& o) {
    return writeAll(out, results, order.size(), [order](size_t i) { return size_t{order[i]}; }, o);
}

namespace {

// Below this many plain lines, putting the order down and writing the lines
// take too little to be worth a second thread.
constexpr size_t kLayWhileWriting = 65536;

// Plain lines for a long sorted list: written from the front of the order
// while a second thread still puts the rest of it down. A pick beyond what
// is put down waits for a few thousand more (prefetchAhead picks ahead too).
template <class Item>
Status writeAsLaid(platform::Stream out, std::span<const Item> results, LaidOrder& laid, const options& o) {
    const size_t n = laid.size();
    const uint32_t* order = nullptr;
    size_t ready = 0;
    const auto pick = [&](size_t i) {
        if (i >= ready) {
            ready = std::min(n, i + kBlock);
            order = laid.upTo(ready);
            if (!order) throw std::bad_alloc();  // reported as the report out of memory
        }
        return size_t{order[i]};
    };
    return writeEach(out, results, n, pick, o);
}

}  // namespace

Status writeSortedResults(platform::Stream out, std::span<Result> results, const options& o) {
    const size_t n = results.size();
    if (!o.jsonOut && !o.size && n >= kLayWhileWriting && n <= 0x7FFFFFFF && platform::processorCount() >= 2) {
        LaidOrder laid(results);
        return writeAsLaid(out, std::span<const Result>(results), laid, o);
    }
    SortOrder order = sortedOrder(results);
    if (order.size() == results.size()) return writeResults(out, results, order, o);
    sortResults(results);
    return writeResults(out, results, o);
}

Status writeSortedPaths(platform::Stream out, std::span<ResultPath> paths, const options& o) {
    const size_t n = paths.size();
    const std::span<const ResultPath> all(paths);
    if (n >= kLayWhileWriting && n <= 0x7FFFFFFF && platform::processorCount() >= 2) {
        LaidOrder laid(all);
        return writeAsLaid(out, all, laid, o);
    }
    SortOrder order = sortedOrder(all);
    if (order.size() == n)
        return writeEach(out, all, n, [&order](size_t i) { return size_t{order[i]}; }, o);
    sortPaths(paths);
    return writeEach(out, all, n, [](size_t i) { return i; }, o);
}

std::string summaryLine(const Stats& s, std::chrono::nanoseconds elapsed, int64_t workers) {
    auto counted = [](int64_t n, const char* one, const char* many) {
        return text::formatCount(n) + " " + (n == 1 ? one : many);
    };
    std::string line = counted(s.Matches, "match", "matches") + " in " + elapsedText(elapsed) + " (" +
                       counted(s.Files, "file", "files") + ", " + counted(s.Dirs, "dir", "dirs") + " scanned";
    if (s.Skipped > 0) line += ", " + text::formatCount(s.Skipped) + " skipped";
    if (s.Errors > 0) line += ", " + text::formatCount(s.Errors) + " unreadable";
    line += ", " + counted(workers, "worker", "workers") + ")\n";
    return line;
}

void writeSummary(platform::Stream out, const Stats& stats, std::chrono::nanoseconds elapsed, int64_t workers) {
    (void)platform::writeStream(out, summaryLine(stats, elapsed, workers));
}

}  // namespace dh
