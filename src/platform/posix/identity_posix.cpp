// Directory identity: the device and inode numbers of an open directory,
// the same for every path that reaches it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs.h"
#include "platform/posix/system_error.h"

namespace dh::platform {

namespace {

std::string keyOf(uint64_t device, uint64_t inode) {
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%llu:%llu", static_cast<unsigned long long>(device),
                          static_cast<unsigned long long>(inode));
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

Expected<std::string> dirKey(const Dir& dir) {
    struct stat st;
    if (::fstat(static_cast<int>(dir.handle()), &st) != 0) return fail(sysError("fstat", "", errno));
    return keyOf(st.st_dev, st.st_ino);
}

std::string PlainTree::keyOf(uint64_t id) const { return platform::keyOf(device, id); }

}  // namespace dh::platform
