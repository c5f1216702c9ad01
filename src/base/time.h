// Times as the program shows them: modification times in the local zone
// (RFC 3339 and the short date-and-minute form) and elapsed durations.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dh {

// A file's last-write time as seconds and nanoseconds since the Unix epoch.
// `set` false is the zero time: unknown or not asked for.
struct FileTime {
    int64_t sec = 0;
    int32_t nsec = 0;
    bool set = false;
};

// Broken-down local time of a FileTime.
struct LocalTime {
    int64_t year;
    int month, day, hour, minute, second;
    int32_t nsec;
    int32_t offset;  // seconds east of UTC
};

LocalTime toLocal(FileTime t);

// Reads the local time zone again (after TZ changed) and forgets what was
// remembered about the old one.
void reloadZone();

// "2024-03-05T14:07:09.5+01:00"; "0001-01-01T00:00:00Z" for the zero time.
void appendRfc3339(std::string& out, FileTime t);
std::string rfc3339(FileTime t);

// "2024-03-05 14:07" in the local zone; "0001-01-01 00:00" for the zero time.
void appendDateMinute(std::string& out, FileTime t);

// "0s", "850ms", "2.5s", "1m0s", "1h0m0s": rounded to the millisecond.
std::string elapsedText(std::chrono::nanoseconds d);

}  // namespace dh
