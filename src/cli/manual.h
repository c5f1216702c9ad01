// The manual printed by -h and --help, and the usage hint of usage errors.
#pragma once

#include <string_view>

namespace dh {

extern const std::string_view kManual;     // ends in a line feed
extern const std::string_view kUsageHint;  // two lines, no final line feed

}  // namespace dh
