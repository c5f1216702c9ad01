// Whole-name pattern matching. A pattern is a sequence of chunks, each
// optionally preceded by a run of stars; every chunk is placed at the
// earliest position where it fits and the last one must end at the end of
// the name. Placing chunks greedily is enough because a chunk always
// consumes a fixed number of characters, so no backtracking is needed and
// the cost stays within name length times pattern length.
#include "search/pattern.h"

#include <algorithm>

#include "base/text.h"
#include "platform/platform.h"

namespace dh::pattern {
namespace {

// What a name byte that is not valid UTF-8 compares as inside a class.
constexpr char32_t kReplacement = 0xFFFD;

enum class Step { Fail, Ok, Bad };

// Bytes of the character at s[i]: a UTF-8 sequence, or one byte that is not
// part of one.
inline size_t charLength(std::string_view s, size_t i) {
    if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
    size_t len;
    text::decodeUtf8(s, i, len);
    return len;
}

// Whether a character starts at s[i] (or i is the end): i is not inside a
// UTF-8 sequence that starts before it.
bool atCharStart(std::string_view s, size_t i) {
    if (i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return true;
    // A continuation byte: it belongs to the sequence of the nearest lead
    // byte before it, if that sequence is valid and reaches this far.
    for (size_t back = 1; back <= 3 && back <= i; ++back) {
        const size_t lead = i - back;
        if ((static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) continue;
        return lead + charLength(s, lead) <= i;
    }
    return true;
}

// Splits off the next chunk: the leading stars (reported through `star`)
// and the text up to the next star outside a class.
std::string_view scanChunk(std::string_view& pat, bool& star) {
    star = false;
    while (!pat.empty() && pat[0] == '*') {
        pat.remove_prefix(1);
        star = true;
    }
    bool inClass = false;
    size_t i = 0;
    for (; i < pat.size(); ++i) {
        char c = pat[i];
        if (c == '[') {
            inClass = true;
        } else if (c == ']') {
            inClass = false;
        } else if (c == '*' && !inClass) {
            break;
        }
    }
    std::string_view chunk = pat.substr(0, i);
    pat.remove_prefix(i);
    return chunk;
}

// Reads one class item (a single code point). Fails on a missing item, an
// item that is '-' or ']', bytes that are not UTF-8, and an item that ends
// the chunk (the class is then still open).
bool classItem(std::string_view& chunk, char32_t& out) {
    if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return false;
    size_t len;
    char32_t cp = text::decodeUtf8(chunk, 0, len);
    if (cp == text::kInvalid) return false;
    chunk.remove_prefix(len);
    if (chunk.empty()) return false;
    out = cp;
    return true;
}

// Matches `chunk` against the start of `s`; on Ok, `s` is left holding the
// rest of the name. After a mismatch the rest of the chunk is still parsed,
// so a malformed class is reported however early the name stopped fitting;
// `knownGood` (the chunk parsed cleanly before) allows stopping at once.
Step matchChunk(std::string_view chunk, std::string_view& s, bool knownGood, char sep) {
    bool failed = false;
    while (!chunk.empty()) {
        if (!failed && s.empty()) failed = true;
        if (failed && knownGood) return Step::Fail;
        switch (chunk[0]) {
        case '[': {
            char32_t r = 0;
            if (!failed) {
                size_t len = 1;
                r = static_cast<unsigned char>(s[0]);
                if (r >= 0x80) {
                    r = text::decodeUtf8(s, 0, len);
                    if (r == text::kInvalid) r = kReplacement;
                }
                s.remove_prefix(len);
            }
            chunk.remove_prefix(1);
            bool negated = false;
            if (!chunk.empty() && chunk[0] == '^') {
                negated = true;
                chunk.remove_prefix(1);
            }
            bool hit = false;
            int items = 0;
            for (;;) {
                if (!chunk.empty() && chunk[0] == ']' && items > 0) {
                    chunk.remove_prefix(1);
                    break;
                }
                char32_t lo;
                if (!classItem(chunk, lo)) return Step::Bad;
                char32_t hi = lo;
                if (chunk[0] == '-') {
                    chunk.remove_prefix(1);
                    if (!classItem(chunk, hi)) return Step::Bad;
                }
                if (lo <= r && r <= hi) hit = true;
                ++items;
            }
            if (hit == negated) failed = true;
            break;
        }
        case '?':
            if (!failed) {
                if (s[0] == sep) failed = true;
                size_t len = 1;
                if (static_cast<unsigned char>(s[0]) >= 0x80) text::decodeUtf8(s, 0, len);
                s.remove_prefix(len);
            }
            chunk.remove_prefix(1);
            break;
        default: {  // the backslash included: there is no escape character
            // One character on each side: a byte that is not UTF-8 is a
            // character of its own and never equals part of a longer one.
            const size_t len = charLength(chunk, 0);
            if (!failed) {
                if (charLength(s, 0) != len || s.substr(0, len) != chunk.substr(0, len)) failed = true;
                s.remove_prefix(std::min(len, s.size()));
            }
            chunk.remove_prefix(len);
            break;
        }
        }
    }
    return failed ? Step::Fail : Step::Ok;
}

bool isLiteral(std::string_view chunk) {
    return chunk.find_first_of("[?") == std::string_view::npos;
}

}  // namespace

Outcome match(std::string_view pat, std::string_view name) {
    const char sep = platform::separator();
    while (!pat.empty()) {
        bool star;
        std::string_view chunk = scanChunk(pat, star);
        if (star && chunk.empty()) {
            // A trailing star takes the rest of the name unless it holds a separator.
            return name.find(sep) == std::string_view::npos ? Outcome::Match : Outcome::NoMatch;
        }
        if (star && isLiteral(chunk)) {
            // Plain text after a star: find it directly, starting and ending
            // on character boundaries of the name. The star may not skip a
            // separator, so nothing before the hit may hold one.
            size_t at;
            if (pat.empty()) {
                at = name.size() >= chunk.size() ? name.size() - chunk.size() : std::string_view::npos;
                if (at != std::string_view::npos && !atCharStart(name, at)) at = std::string_view::npos;
            } else {
                at = name.find(chunk);
                while (at != std::string_view::npos &&
                       !(atCharStart(name, at) && atCharStart(name, at + chunk.size())))
                    at = name.find(chunk, at + 1);
            }
            if (at == std::string_view::npos || name.substr(at, chunk.size()) != chunk ||
                name.substr(0, at).find(sep) != std::string_view::npos)
                return Outcome::NoMatch;
            name.remove_prefix(at + chunk.size());
            continue;
        }
        // Only a class can be malformed; without one the chunk needs no
        // parsing past a mismatch.
        const bool knownGood = chunk.find('[') == std::string_view::npos;
        std::string_view rest = name;
        Step step = matchChunk(chunk, rest, knownGood, sep);
        // The last chunk has to use up the name.
        if (step == Step::Ok && (rest.empty() || !pat.empty())) {
            name = rest;
            continue;
        }
        if (step == Step::Bad) return Outcome::Bad;
        bool placed = false;
        if (star) {
            // Try the chunk at each later character the star can reach.
            for (size_t i = 0; i < name.size() && name[i] != sep;) {
                i += charLength(name, i);
                rest = name.substr(i);
                if (matchChunk(chunk, rest, true, sep) != Step::Ok) continue;
                if (pat.empty() && !rest.empty()) continue;
                name = rest;
                placed = true;
                break;
            }
        }
        // A later chunk is not looked at once one fails to fit, so a
        // malformed class there goes unnoticed here.
        if (!placed) return Outcome::NoMatch;
    }
    return name.empty() ? Outcome::Match : Outcome::NoMatch;
}

Status validate(std::string_view pat) {
    if (match(pat, pat) == Outcome::Bad) return fail("syntax error in pattern", ErrorKind::BadPattern);
    return {};
}

}  // namespace dh::pattern
