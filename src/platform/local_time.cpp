#include "platform/local_time.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/thread_scratch.h"
#include "platform/platform.h"

namespace dh {

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's
// civil_from_days).
void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2) ++y;
}

constexpr int64_t kDay = 86400;

// An instant as its day since the epoch and its second of that day (0 to
// 86399). Exact for every 64-bit second count, which a day times 86400
// would not be: the first and last days reach beyond the 64-bit range.
struct DaySecond {
    int64_t day;
    int64_t second;
};

DaySecond splitDay(int64_t sec) {
    DaySecond d{sec / kDay, sec % kDay};
    if (d.second < 0) {
        d.second += kDay;
        --d.day;
    }
    return d;
}

int32_t offsetAt(int64_t sec) { return platform::utcOffsetAt(sec); }

// The zone offset changes rarely: remember, per day, whether the offset is
// the same at both ends of it, and then use it for every second inside.
// Only the days of a change ask the system per call. 4096 days cover the
// times of eleven years without two days sharing a slot.
std::atomic<uint32_t> zoneGeneration{1};

int32_t cachedOffset(int64_t sec) {
    struct Slot {
        int64_t day = INT64_MIN;
        uint32_t generation = 0;
        int32_t offset = 0;
        bool uniform = false;
    };
    // On the heap, made at a thread's first use: as thread-local data it
    // would be copied into every thread the process starts.
    struct Slots {
        Slot at[4096];
    };
    Slot* slots = threadScratch<Slots>().at;
    static std::once_flag zoneRead;
    std::call_once(zoneRead, [] { tzset(); });
    uint32_t generation = zoneGeneration.load(std::memory_order_relaxed);
    const DaySecond at = splitDay(sec);
    Slot& s = slots[static_cast<uint64_t>(at.day) & 4095];
    if (s.day != at.day || s.generation != generation) {
        s.generation = generation;
        // The ends of the day, as far as they lie within the 64-bit range.
        const int64_t first = sec < INT64_MIN + at.second ? INT64_MIN : sec - at.second;
        const int64_t last = sec > INT64_MAX - (kDay - 1 - at.second) ? INT64_MAX : sec + (kDay - 1 - at.second);
        int32_t a = offsetAt(first);
        int32_t b = offsetAt(last);
        s.day = at.day;
        s.offset = a;
        s.uniform = (a == b);
    }
    return s.uniform ? s.offset : offsetAt(sec);
}

void append2(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

void appendYear(std::string& out, int64_t y) {
    if (y < 0) {
        out.push_back('-');
        y = -y;
    }
    std::string digits = std::to_string(y);
    if (digits.size() < 4) out.append(4 - digits.size(), '0');
    out += digits;
}

// "2024-03-05" + between + "14:07"
void appendDateAndMinute(std::string& out, const LocalTime& lt, char between) {
    appendYear(out, lt.year);
    out.push_back('-');
    append2(out, lt.month);
    out.push_back('-');
    append2(out, lt.day);
    out.push_back(between);
    append2(out, lt.hour);
    out.push_back(':');
    append2(out, lt.minute);
}

}  // namespace

void reloadZone() {
    tzset();
    zoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

LocalTime toLocal(FileTime t) {
    LocalTime lt{};
    lt.offset = cachedOffset(t.sec);
    // The offset moves the second of the day, and at most a day or two
    // either way, never the second count itself: every 64-bit time has its
    // exact local date, however many digits its year takes.
    const DaySecond utc = splitDay(t.sec);
    const DaySecond shift = splitDay(utc.second + lt.offset);
    const int64_t days = utc.day + shift.day;
    const int64_t rem = shift.second;
    civilFromDays(days, lt.year, lt.month, lt.day);
    lt.hour = static_cast<int>(rem / 3600);
    lt.minute = static_cast<int>(rem % 3600 / 60);
    lt.second = static_cast<int>(rem % 60);
    lt.nsec = t.nsec;
    return lt;
}

void appendRfc3339(std::string& out, FileTime t) {
    if (!t.set) {
        out += "0001-01-01T00:00:00Z";
        return;
    }
    LocalTime lt = toLocal(t);
    appendDateAndMinute(out, lt, 'T');
    out.push_back(':');
    append2(out, lt.second);
    if (lt.nsec > 0) {
        char frac[10];
        int32_t n = lt.nsec;
        for (int k = 8; k >= 0; --k) {
            frac[k] = static_cast<char>('0' + n % 10);
            n /= 10;
        }
        int len = 9;
        while (len > 0 && frac[len - 1] == '0') --len;
        out.push_back('.');
        out.append(frac, static_cast<size_t>(len));
    }
    if (lt.offset == 0) {
        out.push_back('Z');
    } else {
        int32_t off = lt.offset;
        out.push_back(off < 0 ? '-' : '+');
        if (off < 0) off = -off;
        append2(out, off / 3600);
        out.push_back(':');
        append2(out, off % 3600 / 60);
    }
}

std::string rfc3339(FileTime t) {
    std::string s;
    appendRfc3339(s, t);
    return s;
}

void appendDateMinute(std::string& out, FileTime t) {
    if (!t.set) {
        out += "0001-01-01 00:00";
        return;
    }
    appendDateAndMinute(out, toLocal(t), ' ');
}

}  // namespace dh
