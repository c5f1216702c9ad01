/*
 * Appends strings and integers as JSON text to a buffer the caller owns, with all escaping left to
 * appendEscaped.
 */
#include "desktop/json_write.h"

#include <charconv>

#include "base/json.h"

namespace dh::json {

void appendStringBody(std::string& out, std::string_view s) {
    appendEscaped(out, s, false, Invalid::Character);
}

void appendString(std::string& out, std::string_view s) {
    out.push_back('"');
    appendStringBody(out, s);
    out.push_back('"');
}

std::string quoteString(std::string_view s) {
    std::string out;
    out.push_back('"');
    appendStringBody(out, s);
    out.push_back('"');
    return out;
}

void appendInt(std::string& out, int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace dh::json
