// Checking a walk's input before anything is read: the exclusion patterns
// and the root. Internal to the walk.
#pragma once

#include <string>

#include "base/error.h"

namespace dh::walk {

// The absolute, cleaned root, once it is known to be a directory; the
// failures are those Walk returns.
Expected<std::string> resolveRoot(const std::string& root);

}  // namespace dh::walk
