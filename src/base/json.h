// The JSON text the program writes itself (results, identity, events):
// strings escaped as JSON requires, with U+2028/U+2029 escaped and bytes
// that are not valid UTF-8 written as U+FFFD so every line stays valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace dh::json {

// Appends `s` as a quoted JSON string. With `escapeHtml`, "<", ">" and "&"
// become \u003c, \u003e and \u0026.
void appendString(std::string& out, std::string_view s, bool escapeHtml = false);
// One quoted string of `first` followed by `second`, which must meet at a
// character boundary (a path's directory part and name meet at a separator).
void appendJoined(std::string& out, std::string_view first, std::string_view second, bool escapeHtml = false);
// How a byte that is not UTF-8 is written: as "\ufffd", or as U+FFFD itself.
enum class Invalid { Escaped, Character };
// The escaped text alone, without quotes.
void appendEscaped(std::string& out, std::string_view s, bool escapeHtml = false,
                   Invalid invalid = Invalid::Escaped);

// Standard base64 (RFC 4648, "+" and "/", "=" padding).
std::string base64(std::string_view bytes);

}  // namespace dh::json
