/*
 * Decodes, validates, lower-cases, trims and quotes UTF-8 text, and also splits comma lists and
 * groups digits. decodeUtf8 is the base: the other routines step by the length it reports, and a
 * bad byte counts as a step of one, so their loops advance on malformed input too. In validation
 * and lower-casing, runs of ASCII go through whole words before the per-character code takes over.
 * Nothing is kept between calls.
 */
#include "base/text.h"

#include <utf8proc.h>

#include <bit>
#include <cstring>

namespace dh::text {

// The caller must ensure i < s.size(), since the lead byte is read unchecked. The lead byte gives
// the length and its own payload bits, and each continuation byte adds six more: C3 A9 starts as 3
// and becomes 3 * 64 + 0x29 = 0xE9.
char32_t decodeUtf8(std::string_view s, size_t i, size_t& len) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    size_t left = s.size() - i;
    unsigned char c = p[0];
    len = 1;
    if (c < 0x80) return c;
    int need;
    char32_t cp;
    char32_t min;
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = c & 0x07; min = 0x10000; }
    else return kInvalid;
    // Must come before the loop, which reads p[1] to p[need]: a sequence cut short by the end of
    // the text is invalid.
    if (left <= static_cast<size_t>(need)) {
        if (left < static_cast<size_t>(need) + 1) return kInvalid;
    }
    for (int k = 1; k <= need; ++k) {
        unsigned char d = p[k];
        if ((d & 0xC0) != 0x80) return kInvalid;
        cp = (cp << 6) | (d & 0x3F);
    }
    // The lead byte alone cannot rule these out: overlong forms (E0 80 80 decodes to 0, below
    // 0x800), values past the Unicode range (F4 90 80 80 gives 0x110000) and UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    len = static_cast<size_t>(need) + 1;
    return cp;
}

// Does not check `cp`, so kInvalid has to be handled before the call, as lowering and quoting do.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

size_t validUtf8Prefix(std::string_view s) {
    static_assert(std::endian::native == std::endian::little, "the word scan reads bytes in little-endian order");
    constexpr uint64_t highs = 0x8080808080808080ULL;
    const char* p = s.data();
    const size_t n = s.size();
    auto word = [p](size_t at) {
        uint64_t w;
        std::memcpy(&w, p + at, 8);
        return w;
    };
    size_t i = 0;
    for (;;) {
        // ASCII 32 bytes a step, then eight; the high bits of the word that
        // stops the scan (the last few bytes read by the word that ends the
        // text) lead straight to the next byte beyond ASCII.
        while (i + 32 <= n && ((word(i) | word(i + 8) | word(i + 16) | word(i + 24)) & highs) == 0) i += 32;
        // Stays zero if fewer than eight bytes remain or the words left are all ASCII; the tail is
        // then examined separately.
        uint64_t high = 0;
        while (i + 8 <= n && (high = word(i) & highs) == 0) i += 8;
        if (high == 0) {
            if (i >= n) return n;
            if (n >= 8) {
                // Rereads the last eight bytes, so nothing past the end is touched, and shifts out
                // those already scanned. With n = 13 and i = 8, five bytes remain: a shift of 24
                // bits drops three old bytes and puts byte 8 lowest, as the count below expects.
                // Here n - i is 1 to 7, so the shift stays under 64.
                high = (word(n - 8) >> (8 * (8 - (n - i)))) & highs;
            } else {
                for (size_t k = i; k < n; ++k)
                    high |= static_cast<uint64_t>(static_cast<unsigned char>(p[k]) & 0x80) << (8 * (k - i));
            }
            if (high == 0) return n;
        }
        // The lowest set bit marks the first byte beyond ASCII: bit 23 gives 23 / 8 = 2, so two
        // ASCII bytes are skipped.
        i += static_cast<size_t>(std::countr_zero(high)) / 8;
        // Two-byte sequences (Latin, Greek, Cyrillic...) without the general decoder.
        const unsigned char c = static_cast<unsigned char>(p[i]);
        // Leads from C2 up cannot be overlong, so checking one continuation byte is enough. A pair
        // that fails goes on to decodeUtf8, which rejects it.
        if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (static_cast<unsigned char>(p[i + 1]) & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        size_t len;
        if (decodeUtf8(s, i, len) == kInvalid) return i;
        i += len;
    }
}

bool isValidUtf8(std::string_view s) { return validUtf8Prefix(s) == s.size(); }

// Replaces byte by byte: a truncated E2 82 at the end gives two U+FFFD, because 82 is also invalid
// on its own.
void appendReplacingInvalid(std::string& out, std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t valid = validUtf8Prefix(s.substr(i));
        out.append(s.data() + i, valid);
        i += valid;
        if (i < s.size()) {
            out += "\xEF\xBF\xBD";
            ++i;  // an invalid sequence is one byte long
        }
    }
}

bool isSpace(char32_t cp) {
    switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

// The result is a view into `s` and lives no longer than its storage. Invalid bytes are not space,
// so trimming stops at them from either side.
std::string_view trimSpace(std::string_view s) {
    size_t b = 0;
    while (b < s.size()) {
        size_t len;
        char32_t cp = decodeUtf8(s, b, len);
        if (cp == kInvalid || !isSpace(cp)) break;
        b += len;
    }
    size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last code point.
        size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
        size_t len;
        char32_t cp = decodeUtf8(s, start, len);
        // The decoded character must end exactly at `e`. In "a", space, 0x80 the step back lands
        // on the space, whose length of 1 leaves the stray byte uncovered, so nothing is trimmed.
        if (cp == kInvalid || start + len != e || !isSpace(cp)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

char32_t lowerRune(char32_t cp) {
    if (cp < 0x80) return asciiLower(cp);
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

// `s` must not point into `out`, whose buffer may move when it is resized.
void appendLower(std::string& out, std::string_view s) {
    // The ASCII start of the text, eight bytes at a time, written in place.
    const size_t at = out.size();
    // Room for the case where all of `s` is ASCII; the unused part is cut off again before the
    // slower loop appends.
    out.resize(at + s.size());
    char* dst = out.data() + at;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        // Leaves `i` at the start of this word, so the byte loop below still lowers the ASCII
        // letters ahead of the first non-ASCII byte.
        if (w & 0x8080808080808080ULL) break;
        w = asciiLowerWord(w);
        std::memcpy(dst + i, &w, 8);
    }
    for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i) dst[i] = asciiLower(s[i]);
    out.resize(at + i);
    // The rest a code point at a time.
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(asciiLower(static_cast<char>(c)));
            ++i;
            continue;
        }
        size_t len;
        char32_t cp = decodeUtf8(s, i, len);
        if (cp == kInvalid) {
            out.push_back(static_cast<char>(c));  // kept byte for byte
        } else {
            // Appended rather than written in place because the length can change: U+212A takes
            // three bytes and its lower case "k" takes one.
            appendUtf8(out, lowerRune(cp));
        }
        i += len;
    }
}

std::string toLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    appendLower(out, s);
    return out;
}

// True for empty text; digits and punctuation pass as well.
bool isAsciiLower(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80 || asciiLower(c) != c) return false;
    return true;
}

namespace {

bool isPrint(char32_t cp) {
    if (cp == ' ') return true;
    if (cp < 0x20 || cp == 0x7F) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
        return true;
    default:
        return false;
    }
}

// Fixed width with leading zeros: 7 in two digits is "07". Higher digits of `v` that do not fit
// are dropped.
void appendHex(std::string& out, uint32_t v, int digits) {
    static const char hex[] = "0123456789abcdef";
    for (int k = digits - 1; k >= 0; --k) out.push_back(hex[(v >> (4 * k)) & 0xF]);
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        size_t len;
        char32_t cp = decodeUtf8(s, i, len);
        if (cp == kInvalid) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(s[i]), 2);
            i += len;
            continue;
        }
        i += len;
        // Runs before isPrint, which accepts the quote and the backslash and would let them
        // through unescaped. Each `continue` moves on to the next character of the outer loop.
        switch (cp) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\a': out += "\\a"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\v': out += "\\v"; continue;
        default: break;
        }
        if (isPrint(cp)) {
            appendUtf8(out, cp);
        } else if (cp < 0x20 || cp == 0x7F) {
            out += "\\x";
            appendHex(out, cp, 2);
        } else if (cp < 0x10000) {
            out += "\\u";
            appendHex(out, cp, 4);
        } else {
            out += "\\U";
            appendHex(out, cp, 8);
        }
    }
    out.push_back('"');
    return out;
}

std::vector<std::string> splitComma(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    // `<=` lets the empty piece after a final comma be visited; a missing comma sets `start` to
    // size + 1, which ends the loop.
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        if (comma == std::string_view::npos) comma = s.size();
        std::string_view piece = trimSpace(s.substr(start, comma - start));
        if (!piece.empty()) out.emplace_back(piece);
        start = comma + 1;
    }
    return out;
}

std::string formatCount(int64_t n) {
    std::string digits = std::to_string(n);
    std::string sign;
    // The sign is taken off the text instead of negating `n`, which would overflow for INT64_MIN.
    if (!digits.empty() && digits[0] == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    if (digits.size() < 4) return sign + digits;
    std::string out = sign;
    // Digits ahead of the first full group: 1234567 has 7 % 3 = 1, giving "1", ",234", ",567". For
    // 123456 it is 0, and the i > 0 test below prevents a leading comma.
    size_t lead = digits.size() % 3;
    out.append(digits, 0, lead);
    for (size_t i = lead; i < digits.size(); i += 3) {
        if (i > 0) out.push_back(',');
        out.append(digits, i, 3);
    }
    return out;
}

}  // namespace dh::text
