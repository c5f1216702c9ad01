// Building a command line that the started program splits back into exactly
// the arguments given, by the rules of CommandLineToArgvW and the C runtime.
#pragma once

#include <string>
#include <string_view>

namespace dh::platform::win {

// `arg` as it must stand on a command line: unchanged when it has no blank,
// tab, line feed, vertical tab or quote and is not empty; otherwise in
// quotes, with the backslashes before a quote or the closing quote doubled
// and each quote escaped.
std::wstring quoteArgument(std::wstring_view arg);

}  // namespace dh::platform::win
