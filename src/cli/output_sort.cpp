// Sorting the report by lower-cased path, then by the path itself.
//
// A million paths share long directory parts, so comparing whole paths
// spends most of its time on bytes that cannot differ. Each path comes as
// its directory part and its name instead; a run of paths viewing the same
// directory part forms a group (the walk records a directory's matches
// together, so a directory is mostly one group). The groups are sorted by
// their lower-cased directory part, the names inside each group by their
// own lower-cased text, and one pass over the sorted groups, read as a tree
// of directory parts, merges the groups of equal parts and lays the names
// and the subtrees side by side in their final order. That pass rests on one fact: a name holds no separator, so
// comparing the name "n" in directory "p/" with anything below "p/c/" is
// comparing "n" with "c/", whatever follows.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

#include "base/text.h"
#include "base/thread_scratch.h"
#include "base/watched.h"
#include "cli/output.h"
#include "platform/platform.h"
#include "search/large_allocator.h"
#include "search/path_store.h"

namespace dh {

namespace {

inline uint64_t load64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);  // big-endian: integer order is byte order
}

inline uint64_t foldAscii(uint64_t x) { return text::asciiLowerWord(x); }

inline unsigned char foldByte(unsigned char c, bool fold) { return fold ? text::asciiLower(c) : c; }

bool isAscii(const char* p, size_t n) {
    uint64_t acc = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        acc |= v;
    }
    for (; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
    return (acc & 0x8080808080808080ULL) == 0;
}

// A lower-cased text: an ASCII text folded as it is read (`fold`), or a
// copy already lower-cased. `head` holds its first eight folded bytes,
// zero-padded, which settle most comparisons of names.
struct Key {
    const char* ptr;
    uint64_t head;
    uint32_t len;
    uint32_t fold : 1;
    uint32_t index : 31;  // of a name: its result

    unsigned char at(size_t i) const { return foldByte(static_cast<unsigned char>(ptr[i]), fold); }
};

uint64_t headOf(const Key& k) {
    char buf[8] = {};
    std::memcpy(buf, k.ptr, k.len < 8 ? k.len : 8);
    uint64_t v = load64(buf);
    return k.fold ? foldAscii(v) : v;  // zero bytes stay zero
}

// Three-way comparison of two keys from byte `from` on.
int compareKeys(const Key& a, const Key& b, size_t from) {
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
        unsigned char x = a.at(i), y = b.at(i);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
}

// Whether the whole text of `a` sorts before that of `b`, byte for byte.
bool rawLess(const ResultPath& a, const ResultPath& b) {
    if (a.dir().data() == b.dir().data() && a.dir().size() == b.dir().size()) return a.name() < b.name();
    const std::string_view ap[2] = {a.dir(), a.name()}, bp[2] = {b.dir(), b.name()};
    size_t ai = 0, aj = 0, bi = 0, bj = 0;
    for (;;) {
        while (ai < 2 && aj == ap[ai].size()) ++ai, aj = 0;
        while (bi < 2 && bj == bp[bi].size()) ++bi, bj = 0;
        if (ai == 2 || bi == 2) return ai == 2 && bi != 2;
        unsigned char x = static_cast<unsigned char>(ap[ai][aj++]);
        unsigned char y = static_cast<unsigned char>(bp[bi][bj++]);
        if (x != y) return x < y;
    }
}

// Results sharing one directory part, which ends with the separator (or is
// empty). `key` is that part lower-cased; its results are
// `idx_[first, first + count)`.
struct Group {
    Key key;
    std::string_view raw;
    uint32_t first;
    uint32_t count;
};

// The paths of a list of matches, whole results or paths alone: each item
// begins with its path, `stride` bytes after the one before.
class PathView {
public:
    PathView(std::span<const Result> r) : base_(reinterpret_cast<const char*>(r.data())), stride_(sizeof(Result)), n_(r.size()) {}
    PathView(std::span<const ResultPath> p)
        : base_(reinterpret_cast<const char*>(p.data())), stride_(sizeof(ResultPath)), n_(p.size()) {}
    size_t size() const { return n_; }
    const ResultPath& operator[](size_t i) const { return *reinterpret_cast<const ResultPath*>(base_ + i * stride_); }

private:
    static_assert(std::is_standard_layout_v<Result> && offsetof(Result, Path) == 0, "a result begins with its path");
    const char* base_;
    size_t stride_;
    size_t n_;
};

// One index per result: for a million results, arrays of megabytes.
using Indexes = std::vector<uint32_t, LargeAllocator<uint32_t>>;

class Sorter {
public:
    Sorter(PathView paths, char sep) : paths_(paths), sep_(sep) {}

    // Sorts; lay() then puts the order down.
    void sort() {
        if (paths_.size() < kTwoThreadsFrom || platform::processorCount() < 2) {
            if (split())
                fillIndexes();
            else
                gather();
            sortGroups();
            std::atomic<size_t> next{0};
            sortShares(groupRanges(), next);
            return;
        }
        sortOnTwoThreads();
    }
    SortOrder order() {
        sort();
        SortOrder out(paths_.size());
        lay(out.data(), nullptr);
        return out;
    }
    // Puts the order down into `out` (room for every result), raising
    // `laid`, when given, every few thousand entries: another thread may
    // read that many from the front.
    void lay(uint32_t* out, Watched<size_t>* laid);

private:
    const PathView paths_;
    const char sep_;
    Indexes idx_;  // result indexes, group by group
    std::vector<Group, LargeAllocator<Group>> groups_;
    PathStore lowered_;          // the lower-cased directory parts that are not ASCII
    std::string scratch_;

    std::string_view name(uint32_t i) const { return paths_[i].name(); }

    // The key of result `i`'s name: folded as it is read when ASCII, else a
    // lower-cased copy appended to `arena` (whose room must suffice: the
    // copy may not move it).
    Key nameKey(uint32_t i, std::string& arena) const {
        std::string_view s = name(i);
        Key k;
        if (isAscii(s.data(), s.size())) {
            k = {s.data(), 0, static_cast<uint32_t>(s.size()), 1, i};
        } else {
            const size_t before = arena.size();
            text::appendLower(arena, s);
            k = {arena.data() + before, 0, static_cast<uint32_t>(arena.size() - before), 0, i};
        }
        k.head = headOf(k);
        return k;
    }

    // Keys for the names of results `idx[0, count)`.
    void nameKeys(const uint32_t* idx, size_t count, std::vector<Key>& keys, std::string& arena) const {
        // Lower-casing a UTF-8 text by the simple mappings grows it by at
        // most half.
        size_t room = 0;
        for (size_t i = 0; i < count; ++i) {
            std::string_view s = name(idx[i]);
            if (!isAscii(s.data(), s.size())) room += s.size() * 3 / 2 + 4;
        }
        arena.clear();
        arena.reserve(room);
        keys.clear();
        for (size_t i = 0; i < count; ++i) keys.push_back(nameKey(idx[i], arena));
    }

    // Gathers the results into groups. The walk stores a directory's text
    // once and records its matches together, so each run of results viewing
    // the same text is taken as a group; a directory met in several runs (a
    // large one handed over in parts between other workers' directories)
    // then makes several groups with equal keys, which lay() merges like
    // parts that differ only in case. Only when runs are short (more than a
    // quarter as many as results), as in a list in no order, are the runs
    // of one text gathered first: then this returns false, and gather()
    // makes the groups. The runs taken as groups keep their results where
    // they lie: fillIndexes() numbers them.
    bool split() {
        const size_t n = paths_.size();
        // Counted first, so that the groups are laid down once: grown by
        // doubling, megabytes of them would be copied and faulted in twice.
        size_t runs = 0;
        for (size_t i = 0; i < n && runs <= n / 4; ++i)
            if (i == 0 || !sameText(paths_[i].dir(), paths_[i - 1].dir())) ++runs;
        if (runs > n / 4) return false;
        groups_.reserve(runs);
        for (size_t i = 0; i < n; ++i) {
            std::string_view dir = paths_[i].dir();
            if (i == 0 || !sameText(dir, paths_[i - 1].dir())) addGroup(dir, static_cast<uint32_t>(i));
            ++groups_.back().count;
        }
        return true;
    }

    void fillIndexes() {
        const size_t n = paths_.size();
        idx_.resize(n);
        for (size_t i = 0; i < n; ++i) idx_[i] = static_cast<uint32_t>(i);
    }

    // An ASCII directory part is folded as it is read; only others are
    // stored lower-cased, as copying them all would be megabytes more
    // memory to fault in.
    void addGroup(std::string_view dir, uint32_t first) {
        if (isAscii(dir.data(), dir.size())) {
            groups_.push_back(Group{{dir.data(), 0, static_cast<uint32_t>(dir.size()), 1, 0}, dir, first, 0});
            return;
        }
        scratch_.clear();
        text::appendLower(scratch_, dir);
        std::string_view low = lowered_.add(scratch_);
        groups_.push_back(Group{{low.data(), 0, static_cast<uint32_t>(low.size()), 0, 0}, dir, first, 0});
    }

    // One group per directory text, its results gathered.
    void gather() {
        const size_t n = paths_.size();
        // Open addressing on the text, group numbers in the slots, at most
        // half full.
        constexpr uint32_t kEmpty = UINT32_MAX;
        std::vector<uint32_t> table(1024, kEmpty);
        const auto slotOf = [&table](std::string_view dir, const auto& holds) {
            size_t h = std::hash<std::string_view>{}(dir) & (table.size() - 1);
            while (table[h] != kEmpty && !holds(table[h])) h = (h + 1) & (table.size() - 1);
            return h;
        };
        const auto never = [](uint32_t) { return false; };
        Indexes groupOf(n);
        uint32_t group = 0;
        for (size_t i = 0; i < n; ++i) {
            std::string_view dir = paths_[i].dir();
            if (i == 0 || !sameText(dir, paths_[i - 1].dir())) {
                const size_t h = slotOf(dir, [&](uint32_t g) { return sameText(groups_[g].raw, dir) || groups_[g].raw == dir; });
                if (table[h] == kEmpty) {
                    group = static_cast<uint32_t>(groups_.size());
                    addGroup(dir, 0);
                    table[h] = group;
                    if (2 * groups_.size() > table.size()) {
                        table.assign(2 * table.size(), kEmpty);
                        for (uint32_t g = 0; g < groups_.size(); ++g) table[slotOf(groups_[g].raw, never)] = g;
                    }
                } else {
                    group = table[h];
                }
            }
            groupOf[i] = group;
            ++groups_[group].count;
        }
        uint32_t at = 0;
        std::vector<uint32_t> next(groups_.size());
        for (size_t g = 0; g < groups_.size(); ++g) {
            groups_[g].first = next[g] = at;
            at += groups_[g].count;
        }
        idx_.resize(n);
        for (size_t i = 0; i < n; ++i) idx_[next[groupOf[i]]++] = static_cast<uint32_t>(i);
    }

    // The same stored text: the same address and length.
    static bool sameText(std::string_view a, std::string_view b) { return a.data() == b.data() && a.size() == b.size(); }

    void sortGroups() {
        if (groups_.empty()) return;
        // Every key shares the first group's text up to `skip`; the eight
        // bytes after it decide most comparisons.
        size_t skip = groups_[0].key.len;
        for (const Group& g : groups_) {
            size_t m = std::min<size_t>(skip, g.key.len), j = 0;
            while (j < m && g.key.at(j) == groups_[0].key.at(j)) ++j;
            skip = j;
        }
        for (Group& g : groups_) {
            uint64_t v = 0;
            for (size_t i = skip; i < skip + 8; ++i)
                v = (v << 8) | (i < g.key.len ? g.key.at(i) : 0);
            g.key.head = v;
        }
        const size_t from = skip + 8;
        std::sort(groups_.begin(), groups_.end(), [from](const Group& a, const Group& b) {
            if (a.key.head != b.key.head) return a.key.head < b.key.head;
            int c = compareKeys(a.key, b.key, from);
            if (c != 0) return c < 0;
            return a.raw < b.raw;
        });
    }

    bool nameLess(const Key& a, const Key& b) const {
        if (a.head != b.head) return a.head < b.head;
        int c = compareKeys(a, b, 8);
        if (c != 0) return c < 0;
        return rawLess(paths_[a.index], paths_[b.index]);
    }

    // Sorts results `idx[0, count)` by name.
    void sortByName(uint32_t* idx, size_t count, std::vector<Key>& keys, std::string& arena) const {
        if (count < 2) return;
        nameKeys(idx, count, keys, arena);
        std::sort(keys.begin(), keys.end(), [this](const Key& a, const Key& b) { return nameLess(a, b); });
        for (size_t i = 0; i < count; ++i) idx[i] = keys[i].index;
    }

    // The range of `idx_` that holds each group's names, taken before the
    // groups are reordered.
    struct Range {
        uint32_t first, count;
    };
    std::vector<Range> groupRanges() const {
        std::vector<Range> ranges;
        ranges.reserve(groups_.size());
        for (const Group& g : groups_) ranges.push_back({g.first, g.count});
        return ranges;
    }

    // Sorts the names of the ranges left, a share at a time from `next`:
    // two threads taking shares end together however long each one's
    // other part took.
    void sortShares(const std::vector<Range>& ranges, std::atomic<size_t>& next) {
        constexpr size_t kShare = 256;
        const size_t gs = ranges.size();
        std::vector<Key> keys;
        std::string arena;
        for (size_t lo; (lo = next.fetch_add(kShare, std::memory_order_relaxed)) < gs;)
            for (size_t r = lo; r < std::min(gs, lo + kShare); ++r)
                sortByName(idx_.data() + ranges[r].first, ranges[r].count, keys, arena);
    }

    // From this many results on, a second thread takes part.
    static constexpr size_t kTwoThreadsFrom = 100000;

    // The sort of a large list on two threads. The second numbers the
    // results (megabytes of fresh memory) while this one groups them, then
    // sorts the names of the groups while this one sorts the groups
    // themselves; both then take the names left.
    void sortOnTwoThreads() {
        idx_.resize(paths_.size());  // room only: numbered by the second thread, or gather()
        std::vector<Range> ranges;
        std::atomic<size_t> next{0};
        Watched<int> numbered{0};
        // 1: the ranges are there to sort; -1: nothing is left to do.
        Watched<int> go{0};
        // Out of memory on the second thread is reported on this one.
        bool otherFailed = false;
        std::thread other;
        try {
            other = std::thread([&] {
                ThreadScratchScope scratch;
                fillIndexes();
                numbered.store(1);
                if (go.waitUntil([](int v) { return v != 0; }) != 1) return;
                try {
                    sortShares(ranges, next);
                } catch (const std::bad_alloc&) {
                    otherFailed = true;
                }
            });
        } catch (const std::system_error&) {
            // No thread to spare: this one does it all.
            fillIndexes();
            numbered.store(1);
        }
        // Released and joined however this thread's part ends.
        struct Join {
            std::thread& t;
            Watched<int>& go;
            ~Join() {
                if (go.load() == 0) go.store(-1);
                if (t.joinable()) t.join();
            }
        } join{other, go};
        if (!split()) {
            numbered.waitUntil([](int v) { return v == 1; });  // gather() numbers them anew
            gather();
        }
        ranges = groupRanges();
        go.store(1);
        sortGroups();
        numbered.waitUntil([](int v) { return v == 1; });
        sortShares(ranges, next);
        if (other.joinable()) other.join();
        if (otherFailed) throw std::bad_alloc();
    }

    // Whether result `i`'s name sorts before the directory step `c` (a
    // component and its separator, lower-cased). Never equal: the name
    // holds no separator.
    bool nameBefore(uint32_t i, std::string_view c) {
        // Most names differ from the step in their first bytes: the ASCII
        // part before the first other byte folds alike in both texts, so
        // only a name whose comparison reaches such a byte is lower-cased.
        const std::string_view raw = name(i);
        const size_t m = std::min(raw.size(), c.size());
        for (size_t k = 0; k < m; ++k) {
            const unsigned char r = static_cast<unsigned char>(raw[k]);
            if (r >= 0x80) return lowerNameBefore(raw, c);
            const unsigned char x = foldByte(r, true);
            const unsigned char y = static_cast<unsigned char>(c[k]);
            if (x != y) return x < y;
        }
        // The first m bytes are equal and ASCII; lower-casing the rest of a
        // longer name leaves it longer.
        return raw.size() < c.size();
    }

    // The lower-cased name against the step, byte for byte (unsigned, as
    // string_view compares); the two are never equal.
    bool lowerNameBefore(std::string_view raw, std::string_view c) {
        scratch_.clear();
        text::appendLower(scratch_, raw);
        return std::string_view(scratch_) < c;
    }

    // One directory part being laid out: its names in order, and the
    // groups below it still to place. The names are a range of `idx_`,
    // or of `merged_` when several groups share the part.
    struct Frame {
        size_t prefix;         // length of the shared lower-cased directory part
        size_t next, end;      // groups below, in [next, end)
        bool merged;
        size_t item, itemEnd;  // names not yet placed
        size_t base;           // size of `merged_` before this frame
    };
    std::vector<uint32_t> merged_;

    // Where lay() puts the order down.
    class Emit {
    public:
        Emit(uint32_t* out, Watched<size_t>* laid) : out_(out), laid_(laid) {}
        void push(uint32_t i) {
            out_[n_++] = i;
            if (n_ - told_ >= kTell) tell();
        }
        void append(std::span<const uint32_t> items) {
            std::memcpy(out_ + n_, items.data(), items.size() * sizeof(uint32_t));
            n_ += items.size();
            if (n_ - told_ >= kTell) tell();
        }
        void tell() {
            told_ = n_;
            if (laid_) laid_->store(n_);
        }

    private:
        static constexpr size_t kTell = 4096;
        uint32_t* const out_;
        Watched<size_t>* const laid_;
        size_t n_ = 0;
        size_t told_ = 0;
    };

    // Whether `k` holds the lower-cased `low` at `from`.
    static bool hasAt(const Key& k, size_t from, std::string_view low) {
        for (size_t i = 0; i < low.size(); ++i)
            if (k.at(from + i) != static_cast<unsigned char>(low[i])) return false;
        return true;
    }

    // The end of the run of groups from `from` (before `end`) that hold
    // `step` at `at`. The groups are sorted by their keys, so the run is
    // contiguous: found by doubling and halving, which reads the keys of a
    // few groups rather than every group at every level above it (their
    // texts lie scattered in memory).
    size_t endOfRun(size_t from, size_t end, size_t at, std::string_view step) const {
        const auto holds = [&](size_t g) {
            const Key& k = groups_[g].key;
            return k.len >= at + step.size() && hasAt(k, at, step);
        };
        size_t lo = from, hi = end;  // the groups before lo hold it; the end is at most hi
        for (size_t span = 1; lo < hi; span *= 2) {
            const size_t probe = std::min(lo + span - 1, hi - 1);
            if (!holds(probe)) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (holds(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    void layOut(Emit& out) {
        std::vector<Frame> stack;
        std::vector<Key> keys;
        std::string arena, step;
        auto open = [&](size_t prefix, size_t lo, size_t hi) {
            // Groups whose part is exactly the prefix come first; equal
            // parts that differ in case, or were recorded in several runs,
            // are merged.
            size_t j = lo;
            while (j < hi && groups_[j].key.len == prefix) ++j;
            const size_t base = merged_.size();
            if (j - lo > 1) {
                for (size_t g = lo; g < j; ++g) {
                    auto first = idx_.begin() + groups_[g].first;
                    merged_.insert(merged_.end(), first, first + groups_[g].count);
                }
                sortByName(merged_.data() + base, merged_.size() - base, keys, arena);
                stack.push_back(Frame{prefix, j, hi, true, base, merged_.size(), base});
            } else if (j > lo) {
                const Group& g = groups_[lo];
                stack.push_back(Frame{prefix, j, hi, false, g.first, g.first + g.count, base});
            } else {
                stack.push_back(Frame{prefix, j, hi, false, 0, 0, base});
            }
        };
        open(0, 0, groups_.size());
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::span<const uint32_t> names = f.merged ? std::span<const uint32_t>(merged_) : std::span<const uint32_t>(idx_);
            if (f.next == f.end) {
                out.append(names.subspan(f.item, f.itemEnd - f.item));
                merged_.resize(f.base);
                stack.pop_back();
                continue;
            }
            // The next step below this part, and the run of groups under it.
            // The separator is ASCII and no letter: folding leaves it be.
            const Key& k = groups_[f.next].key;
            const char* s = static_cast<const char*>(std::memchr(k.ptr + f.prefix, sep_, k.len - f.prefix));
            const size_t child = static_cast<size_t>(s - k.ptr) + 1;
            step.clear();
            for (size_t i = f.prefix; i < child; ++i) step.push_back(static_cast<char>(k.at(i)));
            while (f.item < f.itemEnd && nameBefore(names[f.item], step)) out.push(names[f.item++]);
            const size_t lo = f.next, hi = endOfRun(lo + 1, f.end, f.prefix, step);
            f.next = hi;
            open(child, lo, hi);  // may move the stack: `f` is not used after this
        }
    }
};

void Sorter::lay(uint32_t* out, Watched<size_t>* laid) {
    Emit emit(out, laid);
    layOut(emit);
    emit.tell();
}

}  // namespace

namespace {

SortOrder orderOf(PathView paths) {
    const size_t n = paths.size();
    if (n > 0x7FFFFFFF) return {};
    if (n < 2) return SortOrder(n, 0);
    return Sorter(paths, platform::separator()).order();
}

}  // namespace

SortOrder sortedOrder(std::span<const Result> results) { return orderOf(results); }
SortOrder sortedOrder(std::span<const ResultPath> paths) { return orderOf(paths); }

struct LaidOrder::Impl {
    Impl(PathView paths) : sorter(paths, platform::separator()), order(paths.size()) {}
    Sorter sorter;
    SortOrder order;
    Watched<size_t> laid{0};  // kFailed when laying out ran out of memory
    std::thread thread;
    static constexpr size_t kFailed = SIZE_MAX;
};

LaidOrder::LaidOrder(std::span<const Result> results)
    : impl_(std::make_unique<Impl>(PathView(results))), n_(results.size()) {
    start();
}

LaidOrder::LaidOrder(std::span<const ResultPath> paths)
    : impl_(std::make_unique<Impl>(PathView(paths))), n_(paths.size()) {
    start();
}

void LaidOrder::start() {
    Impl& m = *impl_;
    m.sorter.sort();
    const auto layAll = [&m] {
        try {
            m.sorter.lay(m.order.data(), &m.laid);
        } catch (const std::bad_alloc&) {
            m.laid.store(Impl::kFailed);
        }
    };
    if (platform::processorCount() >= 2) {
        try {
            m.thread = std::thread([layAll] {
                ThreadScratchScope scratch;
                layAll();
            });
            return;
        } catch (const std::system_error&) {
            // No thread to spare: laid out here, before it is read.
        }
    }
    layAll();
}

LaidOrder::~LaidOrder() {
    if (impl_->thread.joinable()) impl_->thread.join();
}

const uint32_t* LaidOrder::upTo(size_t k) {
    Impl& m = *impl_;
    const size_t laid = m.laid.waitUntil([k](size_t n) { return n >= k; });
    return laid == Impl::kFailed ? nullptr : m.order.data();
}

namespace {

template <class Item>
void sortInPlace(std::span<Item> items) {
    const size_t n = items.size();
    if (n < 2) return;
    if (n > 0x7FFFFFFF) {
        // Beyond what a 31-bit index holds: plain comparisons of whole keys.
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            const std::string pa = pathOf(a).str(), pb = pathOf(b).str();
            const std::string ka = text::toLower(pa), kb = text::toLower(pb);
            return ka != kb ? ka < kb : pa < pb;
        });
        return;
    }
    SortOrder order = orderOf(std::span<const Item>(items));

    // Apply the permutation in place, cycle by cycle. The items are read
    // in no order at all, so a second cursor runs a few steps ahead along
    // the cycle and asks for the memory before it is needed.
    constexpr int kAhead = 12;
    for (size_t i = 0; i < n; ++i) {
        if (order[i] == i) continue;
        Item tmp = std::move(items[i]);
        size_t ahead = i;
        for (int d = 0; d < kAhead; ++d) ahead = order[ahead];
        size_t j = i;
        for (;;) {
            __builtin_prefetch(&items[ahead]);
            ahead = order[ahead];
            size_t k = order[j];
            order[j] = static_cast<uint32_t>(j);
            if (k == i) {
                items[j] = std::move(tmp);
                break;
            }
            items[j] = std::move(items[k]);
            j = k;
        }
    }
}

}  // namespace

void sortResults(std::span<Result> results) { sortInPlace(results); }
void sortPaths(std::span<ResultPath> paths) { sortInPlace(paths); }

}  // namespace dh
