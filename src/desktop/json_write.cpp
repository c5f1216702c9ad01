#include "desktop/json_write.h"

#include <charconv>

#include "base/text.h"

namespace dh::json {

namespace {

bool plainAscii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

void appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
}

}  // namespace

void appendStringBody(std::string& out, std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t run = i;
        while (run < s.size() && plainAscii(static_cast<unsigned char>(s[run]))) ++run;
        out.append(s.data() + i, run - i);
        i = run;
        if (i >= s.size()) break;
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            appendEscaped(out, c);
            ++i;
            continue;
        }
        size_t len = 1;
        char32_t cp = text::decodeUtf8(s, i, len);
        if (cp == text::kInvalid) {
            out += "\xEF\xBF\xBD";  // U+FFFD for each byte that is not UTF-8
        } else if (cp == 0x2028 || cp == 0x2029) {
            // Valid JSON either way; escaped so that the text stays a valid
            // script literal for older script engines too.
            out += cp == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            out.append(s.data() + i, len);
        }
        i += len;
    }
}

void appendString(std::string& out, std::string_view s) {
    out.push_back('"');
    appendStringBody(out, s);
    out.push_back('"');
}

std::string quoteString(std::string_view s) {
    std::string out;
    appendString(out, s);
    return out;
}

void appendInt(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace dh::json
