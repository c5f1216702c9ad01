// System failures as text, the one way on Windows: the system's message
// for an error code, as FormatMessage gives it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace dh::platform::win {

// The system's text for an error code: "Access is denied.".
std::string systemMessage(DWORD code);

// "op path: message", the form of every file-system failure. Running out of
// handles (ERROR_TOO_MANY_OPEN_FILES) is ErrorKind::NoHandles.
Error sysError(std::string_view op, std::string_view path, DWORD code);

}  // namespace dh::platform::win
