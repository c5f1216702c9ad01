// Lexical path cleaning of the Windows build, open to the tests.
#pragma once

#include <string>
#include <string_view>

namespace dh::platform::win {

// Length of the volume at the start of `path`: "C:", "\\server\share",
// "\\?\C:", "\\?\UNC\server\share", "\\.\COM1"; 0 when there is none.
size_t volumeNameLength(std::string_view path);

// The shortest equivalent of `path` by lexical processing alone: '\'
// separators, none repeated, no "." or ".." elements, no trailing separator
// except right after the volume of a rooted path ("C:\", "\\srv\share\").
std::string cleanPath(std::string_view path);

}  // namespace dh::platform::win
