// Directory identity: the volume serial number and the 128-bit file id of
// an open directory (FileIdInfo), else the 64-bit file index; the same for
// every path that reaches the directory. platform/dir_identity.h has the
// rule and why.
#include <windows.h>

#include <cstring>

#include "platform/dir_identity.h"
#include "platform/fs.h"
#include "platform/windows/system_error.h"

namespace dh::platform {

Expected<std::string> dirKey(const Dir& dir) {
    HANDLE h = reinterpret_cast<HANDLE>(dir.handle());
    std::optional<WideFileId> wide;
    FILE_ID_INFO idInfo;
    if (GetFileInformationByHandleEx(h, FileIdInfo, &idInfo, sizeof idInfo)) {
        wide.emplace();
        wide->volume = idInfo.VolumeSerialNumber;
        static_assert(sizeof idInfo.FileId.Identifier == 16);
        std::memcpy(wide->id.data(), idInfo.FileId.Identifier, 16);
        if (usableFileId(wide->id)) return identityKey(wide, std::nullopt);
    }
    // File systems without FileIdInfo (FAT, many network shares) fail the
    // call; their 64-bit index is all there is.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return fail(win::sysError("GetFileInformationByHandle", "", GetLastError()));
    return identityKey(std::nullopt, FileIndex{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow});
}

// Junctions, mounted folders and shares whose servers follow links can show
// a directory under several names on any volume: every identity is asked
// of the system.
std::optional<PlainTree> plainTree(const Dir&) { return std::nullopt; }

std::string PlainTree::keyOf(uint64_t) const { return {}; }

}  // namespace dh::platform
