// Conversions written out by hand rather than through MultiByteToWideChar:
// the system's converter turns lone surrogates into U+FFFD, and a name that
// holds one (legal in NTFS) could then never be opened again.
#include "platform/windows/win_text.h"

#include "base/text.h"

namespace dh::platform::win {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at s[i]; advances i. Accepts the three-byte form of
// surrogates, rejects overlong forms and values above U+10FFFF.
char32_t decodeOne(std::string_view s, size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF) {
        ++i;
        return kReplacement;
    }
    i += static_cast<size_t>(len);
    return cp;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

void appendWide(std::wstring& out, std::string_view s) {
    out.reserve(out.size() + s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = decodeOne(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
}

std::wstring toWide(std::string_view s) {
    std::wstring out;
    appendWide(out, s);
    return out;
}

void appendUtf8(std::string& out, std::wstring_view w) {
    out.reserve(out.size() + w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size()) {
            char32_t lo = static_cast<char16_t>(w[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        text::appendUtf8(out, c);  // lone surrogates too, so every name round-trips
    }
}

std::string toUtf8(std::wstring_view w) {
    std::string out;
    appendUtf8(out, w);
    return out;
}

std::wstring extendedPath(std::string_view absolute) {
    std::wstring out;
    if (startsWith(absolute, "\\\\?\\") || startsWith(absolute, "\\\\.\\") ||
        startsWith(absolute, "\\??\\")) {
        appendWide(out, absolute);
    } else if (startsWith(absolute, "\\\\")) {
        out = L"\\\\?\\UNC\\";
        appendWide(out, absolute.substr(2));
    } else {
        out = L"\\\\?\\";
        appendWide(out, absolute);
    }
    // The \\?\ form takes '/' literally; our paths use '\' throughout, but a
    // root given with '/' must not turn into a name.
    for (size_t i = 4; i < out.size(); ++i)
        if (out[i] == L'/') out[i] = L'\\';
    return out;
}

}  // namespace dh::platform::win
