// What to do instead when the window cannot open: said after the reason in
// the log line of a failed desktop start, which is most often seen in a
// terminal without a graphical session (over SSH, on a server).
#pragma once

#include <string_view>

namespace dh::platform {

inline constexpr std::string_view kUseTheCommandLine =
    "without arguments dirhound opens a window; to search from a terminal, use the command line: "
    "dirhound [options] <root> [name] (see 'dirhound --help')";

}  // namespace dh::platform
