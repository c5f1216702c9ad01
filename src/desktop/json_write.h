// Writing JSON text by hand for the values the desktop sends: strings with
// every escape JSON requires, invalid UTF-8 bytes (Linux names are bytes)
// as U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dh::json {

void appendString(std::string& out, std::string_view s);
// The escaped text of a string without its quotes, for a string written in
// parts that meet at character boundaries.
void appendStringBody(std::string& out, std::string_view s);
std::string quoteString(std::string_view s);
void appendInt(std::string& out, int64_t v);

}  // namespace dh::json
