// The JSON text the program writes itself (results, identity, events, call
// answers): strings escaped as JSON requires, with U+2028/U+2029 escaped and
// bytes that are not valid UTF-8 written as \ufffd, so that every text stays
// valid UTF-8 and valid JSON whatever a file name holds.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace dh::json {

// Appends `s` as a quoted JSON string. With `escapeHtml`, "<", ">" and "&"
// become \u003c, \u003e and \u0026.
void appendString(std::string& out, std::string_view s, bool escapeHtml = false);
// One quoted string of `first` followed by `second`, which must meet at a
// character boundary (a path's directory part and name meet at a separator).
void appendJoined(std::string& out, std::string_view first, std::string_view second, bool escapeHtml = false);
// The escaped text alone, without quotes.
void appendEscaped(std::string& out, std::string_view s, bool escapeHtml = false);
// `s` as a quoted JSON string, returned.
std::string quote(std::string_view s);
// A JSON number for a 64-bit integer.
inline void appendInt(std::string& out, int64_t v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Standard base64 (RFC 4648, "+" and "/", "=" padding).
std::string base64(std::string_view bytes);

}  // namespace dh::json
