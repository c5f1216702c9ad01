/*
 * Reads the mount table text line by line and looks for a mount point inside a given directory.
 * For each line it skips four space-separated fields, takes the fifth, undoes its octal escapes
 * and compares the result with the directory, returning at the first match.
 */
#include "platform/linux/mountinfo.h"

#include <string>

namespace dh::platform {

bool mountedBelow(std::string_view mountinfo, std::string_view dir) {
    // Each line: id parent major:minor root mount-point options ...; the
    // mount point has spaces, tabs, newlines and backslashes as \ooo.
    size_t at = 0;
    while (at < mountinfo.size()) {
        size_t end = mountinfo.find('\n', at);
        if (end == std::string_view::npos) end = mountinfo.size();
        std::string_view line = mountinfo.substr(at, end - at);
        at = end + 1;
        size_t field = 0, pos = 0;
        while (field < 4 && pos < line.size()) {
            pos = line.find(' ', pos);
            if (pos == std::string_view::npos) break;
            ++pos;
            ++field;
        }
        // A line with fewer than five fields has no mount point and is passed over rather than
        // failing the scan.
        if (field < 4 || pos >= line.size()) continue;
        size_t stop = line.find(' ', pos);
        std::string_view raw = line.substr(pos, stop == std::string_view::npos ? std::string_view::npos : stop - pos);
        std::string point;
        for (size_t i = 0; i < raw.size(); ++i) {
            // A backslash counts as an escape when three octal digits follow: \040 gives 0, then
            // 4, then 32, a space. Otherwise it is kept as it stands.
            if (raw[i] == '\\' && i + 3 < raw.size()) {
                int v = 0;
                bool ok = true;
                for (size_t k = 1; k <= 3; ++k) {
                    char c = raw[i + k];
                    if (c < '0' || c > '7') ok = false;
                    v = v * 8 + (c - '0');
                }
                if (ok) {
                    point.push_back(static_cast<char>(v));
                    i += 3;
                    continue;
                }
            }
            point.push_back(raw[i]);
        }
        // The root needs its own case, because the general test wants a slash right after the
        // directory's text, which "/home" lacks after "/". For other directories that slash keeps
        // "/mnt2" from counting as below "/mnt", while "/mnt/data" does count.
        if (dir == "/") {
            if (point != "/") return true;
        } else if (point.size() > dir.size() && point.compare(0, dir.size(), dir) == 0 && point[dir.size()] == '/') {
            return true;
        }
    }
    return false;
}

}  // namespace dh::platform
