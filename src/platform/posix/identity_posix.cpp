// Directory identity: the device and inode numbers of an open directory,
// the same for every path that reaches it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs.h"
#include "platform/posix/system_error.h"

namespace dh::platform {

Expected<std::string> dirKey(const Dir& dir) {
    struct stat st;
    if (::fstat(static_cast<int>(dir.handle()), &st) != 0) return fail(sysError("fstat", "", errno));
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%llu:%llu", static_cast<unsigned long long>(st.st_dev),
                          static_cast<unsigned long long>(st.st_ino));
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace dh::platform
