#include "platform/windows/attr_windows.h"

#include "platform/fs.h"

namespace dh::platform::win {

namespace {

bool isReparse(uint32_t attrs) { return (attrs & kAttrReparsePoint) != 0; }

}  // namespace

bool isNameSurrogate(uint32_t tag) { return (tag & 0x20000000u) != 0; }

bool isDirectoryType(uint32_t attrs, uint32_t tag) {
    if (!(attrs & kAttrDirectory)) return false;
    return !(isReparse(attrs) && isNameSurrogate(tag));
}

bool isSymlinkType(uint32_t attrs, uint32_t tag) { return isReparse(attrs) && tag == kTagSymlink; }

bool isIrregularType(uint32_t attrs, uint32_t tag) {
    return isReparse(attrs) && tag != kTagSymlink && tag != kTagDedup && tag != kTagAfUnix;
}

uint8_t kindFlags(uint32_t attrs, uint32_t tag) {
    if (!isReparse(attrs)) tag = 0;
    uint8_t flags = 0;
    if (isDirectoryType(attrs, tag)) flags |= kind::Directory;
    if (isSymlinkType(attrs, tag)) flags |= kind::Symlink;
    if (isIrregularType(attrs, tag)) flags |= kind::Irregular;
    if (attrs & kAttrHidden) flags |= kind::Hidden;
    if (attrs & kAttrSystem) flags |= kind::System;
    if (attrs & kAttrDirectory) flags |= kind::DirAttr;
    return flags;
}

}  // namespace dh::platform::win
