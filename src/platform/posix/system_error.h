// System failures as text, the one way on POSIX systems: the system's message for
// an errno value, lower-cased as every failure text is.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace dh::platform {

// "permission denied" for EACCES; safe on any thread.
std::string systemMessage(int err);

// "open /x: permission denied": the call, the path and the message. Running
// out of descriptors (EMFILE, ENFILE) is ErrorKind::NoHandles.
Error sysError(std::string_view op, std::string_view path, int err);

}  // namespace dh::platform
