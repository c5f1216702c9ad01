#include "cli/output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/json.h"
#include "base/text.h"
#include "base/time.h"
#include "cli/cli.h"

namespace dh {

std::string humanSize(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double f = static_cast<double>(bytes);
    int u = -1;
    while (f >= 1024 && u + 1 < 5) {
        f /= 1024;
        ++u;
    }
    char buf[64];
    // printf rounds the exact binary value, an exact half to even.
    std::snprintf(buf, sizeof buf, "%.1f %s", f, units[u]);
    return buf;
}

namespace {

// A sort key: either an ASCII path, folded to lower case as it is compared
// (eight bytes at a time), or, for paths beyond ASCII, their lower-cased
// copy made once.
struct SortKey {
    const char* ptr;
    uint64_t head;  // folded bytes at [skip, skip + 8), zero-padded: most comparisons end here
    uint32_t len;
    uint32_t index : 31;
    uint32_t fold : 1;
};

inline uint64_t load64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);  // big-endian: integer order is byte order
}

// Lower-cases the ASCII letters of eight ASCII bytes at once.
inline uint64_t foldAscii(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    uint64_t geA = x + ones * 0x3F;    // high bit set where byte >= 'A'
    uint64_t gtZ = x + ones * 0x25;    // high bit set where byte > 'Z'
    uint64_t upper = geA & ~gtZ & (ones * 0x80);
    return x | (upper >> 2);
}

inline unsigned char foldByte(unsigned char c, bool fold) {
    return (fold && c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

inline unsigned char keyByte(const SortKey& k, size_t i) {
    return foldByte(static_cast<unsigned char>(k.ptr[i]), k.fold);
}

// The folded eight bytes of `k` from `at` on, as a big-endian number; bytes
// past the end count as 0, which no path contains.
uint64_t headOf(const SortKey& k, size_t at) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v = (v << 8) | (at + i < k.len ? keyByte(k, at + i) : 0);
    return v;
}

// Three-way comparison of two keys in byte order, given that they agree on
// their first `from` bytes.
int compareKeys(const SortKey& a, const SortKey& b, size_t from) {
    const size_t m = std::min(a.len, b.len);
    size_t i = std::min(from, m);
    for (; i + 8 <= m; i += 8) {
        uint64_t x = load64(a.ptr + i);
        uint64_t y = load64(b.ptr + i);
        if (x == y) continue;
        if (a.fold) x = foldAscii(x);
        if (b.fold) y = foldAscii(y);
        if (x != y) return x < y ? -1 : 1;
    }
    for (; i < m; ++i) {
        unsigned char x = keyByte(a, i);
        unsigned char y = keyByte(b, i);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

void sortResults(std::vector<Result>& results) {
    const size_t n = results.size();
    std::vector<SortKey> keys(n);
    // Paths beyond ASCII are rare: their lower-cased keys share one arena.
    // Simple lower-case mappings grow a UTF-8 text by at most half, so the
    // reserved arena is never reallocated while the keys are made.
    std::vector<bool> ascii(n);
    size_t arenaSize = 0;
    for (size_t i = 0; i < n; ++i) {
        ascii[i] = isAscii(results[i].Path);
        if (!ascii[i]) arenaSize += results[i].Path.size() + results[i].Path.size() / 2 + 4;
    }
    std::string arena;
    arena.reserve(arenaSize);
    for (size_t i = 0; i < n; ++i) {
        const std::string& p = results[i].Path;
        if (ascii[i]) {
            keys[i] = {p.data(), 0, static_cast<uint32_t>(p.size()), static_cast<uint32_t>(i), 1};
        } else {
            size_t before = arena.size();
            text::appendLower(arena, p);
            keys[i] = {arena.data() + before, 0, static_cast<uint32_t>(arena.size() - before),
                       static_cast<uint32_t>(i), 0};
        }
    }
    std::vector<bool>().swap(ascii);

    // All keys share the root's path as a prefix; the eight bytes after the
    // common part are kept beside each key, so most comparisons never touch
    // the paths themselves.
    size_t skip = n > 0 ? keys[0].len : 0;
    for (size_t i = 1; i < n && skip > 0; ++i) {
        size_t m = std::min<size_t>(skip, keys[i].len);
        size_t j = 0;
        while (j < m && keyByte(keys[0], j) == keyByte(keys[i], j)) ++j;
        skip = j;
    }
    for (SortKey& k : keys) k.head = headOf(k, skip);

    const size_t from = skip + 8;
    auto less = [&results, from](const SortKey& a, const SortKey& b) {
        if (a.head != b.head) return a.head < b.head;
        int c = compareKeys(a, b, from);
        if (c != 0) return c < 0;
        return results[a.index].Path < results[b.index].Path;
    };
    // The walk has ended and its workers are gone: sort the two halves of a
    // large list on two cores, then merge them straight into the order of
    // indexes, which needs no second array of keys.
    std::vector<uint32_t> order(n);
    if (n >= 100000 && platform::processorCount() >= 2) {
        auto mid = keys.begin() + static_cast<std::ptrdiff_t>(n / 2);
        std::thread other([&] { std::sort(keys.begin(), mid, less); });
        std::sort(mid, keys.end(), less);
        other.join();
        auto a = keys.begin(), b = mid;
        for (size_t i = 0; i < n; ++i) {
            bool takeB = a == mid || (b != keys.end() && less(*b, *a));
            order[i] = takeB ? (b++)->index : (a++)->index;
        }
    } else {
        std::sort(keys.begin(), keys.end(), less);
        for (size_t i = 0; i < n; ++i) order[i] = keys[i].index;
    }
    std::vector<SortKey>().swap(keys);
    std::string().swap(arena);

    // Apply the permutation in place, cycle by cycle.
    for (size_t i = 0; i < n; ++i) {
        if (order[i] == i) continue;
        Result tmp = std::move(results[i]);
        size_t j = i;
        for (;;) {
            size_t k = order[j];
            order[j] = static_cast<uint32_t>(j);
            if (k == i) {
                results[j] = std::move(tmp);
                break;
            }
            results[j] = std::move(results[k]);
            j = k;
        }
    }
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
    std::string size = humanSize(r.Size);
    if (size.size() < 10) out.append(10 - size.size(), ' ');
    out += size;
    out += "  ";
    appendDateMinute(out, r.ModTime);
    out += "  ";
    out += r.Path;
    out.push_back('\n');
}

void appendJsonLine(std::string& out, const Result& r) {
    out += "{\"path\":";
    json::appendString(out, r.Path, false);
    out += r.IsDir ? ",\"is_dir\":true,\"size\":" : ",\"is_dir\":false,\"size\":";
    char num[24];
    int len = std::snprintf(num, sizeof num, "%lld", static_cast<long long>(r.Size));
    out.append(num, static_cast<size_t>(len));
    out += ",\"mod_time\":\"";
    appendRfc3339(out, r.ModTime);
    out += "\"}\n";
}

}  // namespace

Status writeResults(platform::Stream out, const std::vector<Result>& results, const options& o) {
    OutBuffer w(out);
    std::string& b = w.buf();
    for (const Result& r : results) {
        if (o.jsonOut) {
            appendJsonLine(b, r);
        } else if (o.size) {
            appendSizeLine(b, r);
        } else {
            b += r.Path;
            b.push_back('\n');
        }
        if (auto st = w.maybeFlush(); !st) return st;
    }
    return w.flush();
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
