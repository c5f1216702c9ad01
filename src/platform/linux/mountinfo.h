// Reading /proc/self/mountinfo.
#pragma once

#include <string_view>

namespace dh::platform {

// Whether the mount table `mountinfo` (the text of /proc/self/mountinfo)
// has a mount point strictly below the absolute directory `dir`.
bool mountedBelow(std::string_view mountinfo, std::string_view dir);

}  // namespace dh::platform
