// The local zone's offset on POSIX systems: from localtime_r, which applies the
// zone's rules (TZ or /etc/localtime) for the given date.
#include <ctime>

#include "platform/platform.h"

namespace dh::platform {

int32_t utcOffsetAt(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return 0;
    return static_cast<int32_t>(tm.tm_gmtoff);
}

}  // namespace dh::platform
