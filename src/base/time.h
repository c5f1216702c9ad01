// File times as values, and elapsed durations as the program shows them.
// Local times and their texts need the system's zone: platform/local_time.h.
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

// "0s", "850ms", "2.5s", "1m0s", "1h0m0s": rounded to the millisecond.
std::string elapsedText(std::chrono::nanoseconds d);

}  // namespace dh
