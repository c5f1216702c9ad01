/*
 * Writes strings as JSON literals onto the end of a caller's buffer, and encodes bytes as base64.
 * The string functions all rest on appendEscaped, which copies a run of plain bytes in one go,
 * deals with the single character that stopped the run, and repeats. Malformed UTF-8 is replaced
 * rather than reported, so these functions have no failure result.
 */
#include "base/json.h"

#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace dh::json {

namespace {

// Bytes that need no escaping and start no multi-byte sequence.
struct PlainTable {
    bool plain[256];
    constexpr PlainTable() : plain() {
        // 0x7F counts as plain, since JSON does not require it to be escaped. Entries from 0x80 up
        // stay false, which sends those bytes to the UTF-8 decoder.
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainTable kPlain;

const char kHex[] = "0123456789abcdef";

void appendU(std::string& out, unsigned v) {
    out += "\\u";
    out.push_back(kHex[(v >> 12) & 0xF]);
    out.push_back(kHex[(v >> 8) & 0xF]);
    out.push_back(kHex[(v >> 4) & 0xF]);
    out.push_back(kHex[v & 0xF]);
}

// The length of the run of plain bytes at the start of `s`, eight bytes at
// a time: a byte is plain unless it is a control, '"', '\\' or >= 0x80.
size_t plainRun(const char* s, size_t n) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, s + i, 8);
        uint64_t quote = x ^ (ones * '"'), slash = x ^ (ones * '\\');
        // High bit set in a byte of each term where that byte is zero (the
        // usual has-zero-byte test) or below 0x20; x's own high bits mark
        // bytes beyond ASCII.
        uint64_t special = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((x - ones * 0x20) & ~x) | x;
        // A borrow between bytes can also flag a neighbour of a special byte, so the mask tells
        // only that the block holds one. The byte loop below finds its exact place, and also
        // handles the last n % 8 bytes.
        if (special & highs) break;
    }
    while (i < n && kPlain.plain[static_cast<unsigned char>(s[i])]) ++i;
    return i;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view s, bool escapeHtml) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        size_t run = i;
        // plainRun treats <, > and & as plain, so the HTML form has to test byte by byte.
        if (escapeHtml) {
            while (run < n && kPlain.plain[static_cast<unsigned char>(s[run])] && s[run] != '<' && s[run] != '>' &&
                   s[run] != '&')
                ++run;
        } else {
            run += plainRun(s.data() + i, n - i);
        }
        out.append(s.data() + i, run - i);
        i = run;
        if (i >= n) break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default: appendU(out, c); break;  // other controls and <, >, &
            }
            ++i;
            continue;
        }
        size_t len;
        // len must come back as at least 1 even for kInvalid, because the loop advances by it.
        char32_t cp = text::decodeUtf8(s, i, len);
        if (cp == text::kInvalid) {
            out += "\\ufffd";
        } else if (cp == 0x2028 || cp == 0x2029) {
            // U+2028 and U+2029 are legal in JSON, but older JavaScript takes them as line ends
            // inside a string literal.
            appendU(out, cp);
        } else {
            out.append(s.data() + i, len);
        }
        i += len;
    }
}

void appendString(std::string& out, std::string_view s, bool escapeHtml) {
    out.push_back('"');
    appendEscaped(out, s, escapeHtml);
    out.push_back('"');
}

// Gives one literal without building the joined text first. Each part is decoded on its own, so a
// multi-byte character must not be split between them.
void appendJoined(std::string& out, std::string_view first, std::string_view second, bool escapeHtml) {
    out.push_back('"');
    appendEscaped(out, first, escapeHtml);
    appendEscaped(out, second, escapeHtml);
    out.push_back('"');
}

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    appendString(out, s);
    return out;
}

std::string base64(std::string_view bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Without the cast, a signed char of 0x80 or more would turn negative and spoil the other bits
    // of v.
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // "Man" gives 0x4D616E, which splits into 19, 22, 5, 46 and so "TWFu".
        unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    // One byte left over: "M" gives 19 and 16, so "TQ==". Two left over, "Ma", give "TWE=".
    if (i + 1 == bytes.size()) {
        unsigned v = at(i) << 16;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

}  // namespace dh::json
