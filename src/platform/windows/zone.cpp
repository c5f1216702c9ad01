// The local zone's offset on Windows: the UTC instant converted with the
// zone's rules for its year (GetTimeZoneInformationForYear), compared with
// itself.
#include <windows.h>

#include "platform/platform.h"

namespace dh::platform {

namespace {

constexpr int64_t kEpochDelta = 116444736000000000LL;  // 1601 to 1970 in 100 ns
constexpr int64_t kTicksPerSecond = 10000000;

bool toFileTime(int64_t unixSeconds, FILETIME& ft) {
    // The lower bound is the year 1601, where ticks reach zero. The upper one keeps the int64_t
    // arithmetic from overflowing: 9e18 plus the delta is about 9.12e18, below the limit of about
    // 9.22e18.
    if (unixSeconds < -kEpochDelta / kTicksPerSecond || unixSeconds > 900000000000LL) return false;
    auto ticks = static_cast<uint64_t>(unixSeconds * kTicksPerSecond + kEpochDelta);
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

int64_t ticksOf(const FILETIME& ft) {
    // The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

}  // namespace

int32_t utcOffsetAt(int64_t unixSeconds) {
    FILETIME utcFt, localFt;
    SYSTEMTIME utc, local;
    // Every failure yields 0, which a caller cannot tell from a zone at UTC.
    if (!toFileTime(unixSeconds, utcFt) || !FileTimeToSystemTime(&utcFt, &utc)) return 0;
    TIME_ZONE_INFORMATION zone;
    bool converted = GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) &&
                     SystemTimeToTzSpecificLocalTime(&zone, &utc, &local);
    // A null zone makes the call use the currently active zone, so failed year rules still leave
    // an offset.
    if (!converted && !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
    if (!SystemTimeToFileTime(&local, &localFt)) return 0;
    // Positive east of UTC: 12:00 UTC shown as 14:00 local differs by 72000000000 ticks, giving
    // 7200 seconds.
    return static_cast<int32_t>((ticksOf(localFt) - ticksOf(utcFt)) / kTicksPerSecond);
}

}  // namespace dh::platform
