// Console attachment helpers of the Windows build, open to the tests.
#pragma once

#include <windows.h>

#include <string_view>

namespace dh::platform::win {

// A standard handle is usable when GetStdHandle gives a real handle whose
// file type is known: a console, a disk file or a pipe.
bool stdHandleUsable(DWORD which);

// How many leading bytes of `bytes` form whole UTF-8 sequences; the rest
// (at most three bytes) is the start of a sequence cut by a buffer's end.
size_t completeUtf8Prefix(std::string_view bytes);

// Whether standard error is a console: not a file, a pipe or NUL.
bool errIsConsole();

}  // namespace dh::platform::win
