// NewMatcher and Match together: the input is split into the five criteria
// texts and a few paths. Nothing may crash, hang or leak, and a matcher that
// compiled must answer for every path, valid UTF-8 or not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "search/match.h"
#include "search/pattern.h"

namespace {

// Splits at the byte 0x00 into at most `n` fields.
std::vector<std::string_view> fields(std::string_view in, size_t n) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < n) {
        size_t cut = in.find('\0');
        if (cut == std::string_view::npos) break;
        out.push_back(in.substr(0, cut));
        in.remove_prefix(cut + 1);
    }
    out.push_back(in);
    while (out.size() < n) out.emplace_back();
    return out;
}

// The word-at-a-time scans of the text helpers agree with the plain
// definitions, one code point at a time.
void checkTextScans(std::string_view s) {
    size_t valid = 0;
    std::string lower, replaced;
    for (size_t i = 0; i < s.size();) {
        size_t len;
        char32_t cp = dh::text::decodeUtf8(s, i, len);
        if (cp == dh::text::kInvalid) {
            lower.push_back(s[i]);
            replaced += "\xEF\xBF\xBD";
        } else {
            dh::text::appendUtf8(lower, dh::text::lowerRune(cp));
            replaced.append(s.substr(i, len));
            if (valid == i) valid = i + len;
        }
        i += len;
    }
    if (dh::text::validUtf8Prefix(s) != valid) __builtin_trap();
    if (dh::text::toLower(s) != lower) __builtin_trap();
    std::string got;
    dh::text::appendReplacingInvalid(got, s);
    if (got != replaced) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    checkTextScans(in);
    auto f = fields(in, 9);
    // Keep compiled regular expressions small enough to fuzz quickly.
    if (f[3].size() > 512) return 0;

    // The pattern matcher alone, against its own text and the paths' names.
    (void)dh::pattern::validate(f[2]);
    for (size_t i = 5; i < f.size(); ++i) (void)dh::pattern::match(f[2], f[i]);

    auto m = dh::NewMatcher(f[0], f[1], f[2], f[3], f[4]);
    if (!m) {
        if (m.error().text().empty()) __builtin_trap();
        return 0;
    }
    for (size_t i = 5; i < f.size(); ++i) {
        (void)m->Match(f[i], false);
        (void)m->Match(f[i], true);
    }
    return 0;
}
