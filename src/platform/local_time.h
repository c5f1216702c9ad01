// Modification times as the program shows them, in the local zone: RFC 3339
// and the short date-and-minute form. The zone's offsets come from the
// system (platform::utcOffsetAt); this part is the same on every platform.
#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"

namespace dh {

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

}  // namespace dh
