// Paths on Windows: '\' separators ('/' accepted on input); absolute paths
// from GetFullPathNameW, then cleaned lexically.
#include "platform/windows/paths.h"

#include <windows.h>

#include <vector>

#include "platform/platform.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

namespace dh::platform {

char separator() { return '\\'; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

namespace win {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Index just past `count` separator-delimited elements starting at `from`.
size_t pastElements(std::string_view p, size_t from, int count) {
    size_t i = from;
    for (int k = 0; k < count; ++k) {
        if (k > 0) {
            if (i >= p.size()) break;
            ++i;  // the separator between the elements
        }
        while (i < p.size() && !isSeparator(p[i])) ++i;
    }
    return i;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

}  // namespace

size_t volumeNameLength(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
    const bool devicePrefix = p.size() >= 4 && isSeparator(p[3]) &&
                              ((isSeparator(p[0]) && isSeparator(p[1]) && (p[2] == '?' || p[2] == '.')) ||
                               (isSeparator(p[0]) && p[1] == '?' && p[2] == '?'));
    if (devicePrefix) {
        // \\?\UNC\server\share, or \\?\ and one element: \\?\C:, \\.\COM1.
        if (p.size() >= 8 && equalsNoCase(p.substr(4, 3), "UNC") && isSeparator(p[7]))
            return pastElements(p, 8, 2);
        return pastElements(p, 4, 1);
    }
    if (p.size() >= 3 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2]))
        return pastElements(p, 2, 2);  // \\server\share
    return 0;
}

std::string cleanPath(std::string_view path) {
    const size_t volLen = volumeNameLength(path);
    std::string out;
    for (char c : path.substr(0, volLen)) out.push_back(c == '/' ? '\\' : c);
    std::string_view rest = path.substr(volLen);
    // A bare share or device volume ("\\srv\share", "\\.\COM1") is whole as it is.
    if (rest.empty() && volLen > 1 && isSeparator(path[0]) && isSeparator(path[1])) return out;
    const bool rooted = !rest.empty() && isSeparator(rest[0]);

    std::vector<std::string_view> parts;
    size_t leadingUp = 0;  // ".." elements that climb above a relative start
    for (size_t i = 0; i < rest.size();) {
        while (i < rest.size() && isSeparator(rest[i])) ++i;
        size_t j = i;
        while (j < rest.size() && !isSeparator(rest[j])) ++j;
        std::string_view part = rest.substr(i, j - i);
        i = j;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            } else if (!rooted) {
                ++leadingUp;
            }
            continue;
        }
        parts.push_back(part);
    }

    if (rooted) out.push_back('\\');
    bool first = true;
    auto add = [&](std::string_view part) {
        if (!first) out.push_back('\\');
        out.append(part);
        first = false;
    };
    for (size_t k = 0; k < leadingUp; ++k) add("..");
    for (std::string_view part : parts) add(part);
    if (out.size() == volLen && !rooted && leadingUp == 0 && parts.empty()) out.push_back('.');
    return out;
}

}  // namespace win

Expected<std::string> absolutePath(std::string_view path) {
    // A \\?\ path is absolute already and names what it says, trailing dots
    // and blanks included; Windows' GetFullPathNameW hands it back as it is,
    // Wine's would trim such names.
    if (path.size() >= 4 && path.substr(0, 4) == "\\\\?\\") return win::cleanPath(path);
    std::wstring in = win::toWide(path.empty() ? std::string_view(".") : path);
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFullPathNameW(in.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
        if (n == 0) return fail(win::sysError("GetFullPathName", path, GetLastError()));
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n);  // n is the size needed, terminator included
    }
    return win::cleanPath(win::toUtf8(buf));
}

void joinPath(std::string& out, std::string_view dir, std::string_view name) {
    out.assign(dir);
    if (out.empty() || !isSeparator(out.back())) out.push_back('\\');
    out.append(name);
}

}  // namespace dh::platform
