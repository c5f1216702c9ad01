// Directory identity: the volume serial number and file index of an open
// directory, the same for every path that reaches it.
#include <windows.h>

#include <cstdio>

#include "platform/fs.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

namespace dh::platform {

Expected<std::string> dirKey(const Dir& dir) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(dir.handle()), &info))
        return fail(win::sysError("GetFileInformationByHandle", "", GetLastError()));
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%lu:%lu:%lu", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                          static_cast<unsigned long>(info.nFileIndexHigh),
                          static_cast<unsigned long>(info.nFileIndexLow));
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace dh::platform
