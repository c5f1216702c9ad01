// How Linux opens a directory for the walk: the flags shared by the opens
// of fs.cpp and the batched opens of dir_batch.cpp.
#pragma once

#include <fcntl.h>

namespace dh::platform {

inline constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

}  // namespace dh::platform
