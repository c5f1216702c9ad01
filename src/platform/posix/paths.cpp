// Paths on POSIX systems: '/' separators; absolute paths are the current directory
// joined with the path and cleaned lexically, without resolving links.
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/system_error.h"
#include "platform/platform.h"

namespace dh::platform {

char separator() { return '/'; }

bool isSeparator(char c) { return c == '/'; }

namespace {

// Collects the elements as views into `path`, then joins them: "/a/./b//../c" gives "/a/c".
std::string cleanAbsolute(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t j = i;
        while (j < path.size() && path[j] != '/') ++j;
        std::string_view part = path.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // At the root there is nothing to drop, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
        i = j;
    }
    std::string out;
    for (std::string_view p : parts) {
        out.push_back('/');
        out.append(p);
    }
    // With no element left, as for "/" or "/a/..", the result is the root, not an empty string.
    if (out.empty()) out = "/";
    return out;
}

}  // namespace

Expected<std::string> absolutePath(std::string_view path) {
    if (!path.empty() && path[0] == '/') return cleanAbsolute(path);
    std::string cwd;
    std::vector<char> buf(4096);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) {
            cwd = buf.data();
            break;
        }
        // ERANGE means the buffer was too small, so it is doubled and the call repeated; other
        // errors end the attempt.
        if (errno != ERANGE) {
            return fail("getwd: " + systemMessage(errno));
        }
        buf.resize(buf.size() * 2);
    }
    // For an empty `path` this leaves a trailing slash, which the cleaning removes.
    cwd.push_back('/');
    cwd.append(path);
    return cleanAbsolute(cwd);
}

// `name` must not point into `out`, which is overwritten first. An empty `dir` acts as the root.
void joinPath(std::string& out, std::string_view dir, std::string_view name) {
    out.assign(dir);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
}

}  // namespace dh::platform
