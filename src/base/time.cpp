/*
 * Formats a duration by rounding its magnitude to whole milliseconds, then splitting that into
 * units.
 */
#include "base/time.h"

#include <string>

namespace dh {

std::string elapsedText(std::chrono::nanoseconds d) {
    int64_t ns = d.count();
    bool neg = ns < 0;
    // Adding 1 before negating avoids overflow for the most negative count.
    uint64_t mag = neg ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
    uint64_t ms = (mag + 500000) / 1000000;  // exact half away from zero
    // No sign when the value rounds to zero: -400000 ns gives "0s".
    std::string out = neg && ms > 0 ? "-" : "";
    if (ms == 0) return "0s";
    if (ms < 1000) return out + std::to_string(ms) + "ms";
    uint64_t h = ms / 3600000;
    uint64_t m = ms / 60000 % 60;
    uint64_t s = ms / 1000 % 60;
    uint64_t frac = ms % 1000;
    if (h > 0) out += std::to_string(h) + "h";
    // Zero minutes are kept after hours: 3600000 ms gives "1h0m0s".
    if (h > 0 || m > 0) out += std::to_string(m) + "m";
    out += std::to_string(s);
    if (frac > 0) {
        char buf[4] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                       static_cast<char>('0' + frac % 10), 0};
        // Stops because `frac` is nonzero: "500" becomes "5".
        int len = 3;
        while (buf[len - 1] == '0') --len;
        out.push_back('.');
        out.append(buf, static_cast<size_t>(len));
    }
    out.push_back('s');
    return out;
}

}  // namespace dh
