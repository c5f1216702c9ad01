/*
 * Classifies a file from its attribute bits and reparse tag, with kindFlags folding the answers
 * into one byte. The tag counts only while the reparse attribute is set.
 */
#include "platform/windows/attr_windows.h"

#include "platform/fs.h"

namespace dh::platform::win {

namespace {

bool isReparse(uint32_t attrs) { return (attrs & kAttrReparsePoint) != 0; }

}  // namespace

// This bit marks tags whose entry stands for another one, such as symbolic links and mount points.
bool isNameSurrogate(uint32_t tag) { return (tag & 0x20000000u) != 0; }

bool isDirectoryType(uint32_t attrs, uint32_t tag) {
    if (!(attrs & kAttrDirectory)) return false;
    return !(isReparse(attrs) && isNameSurrogate(tag));
}

bool isSymlinkType(uint32_t attrs, uint32_t tag) { return isReparse(attrs) && tag == kTagSymlink; }

bool isIrregularType(uint32_t attrs, uint32_t tag) {
    return isReparse(attrs) && tag != kTagSymlink && tag != kTagDedup && tag != kTagAfUnix;
}

bool isLinkType(uint32_t attrs, uint32_t tag) {
    if (isSymlinkType(attrs, tag)) return true;
    // What remains is a directory with a name-surrogate tag other than the symlink one, such as a
    // junction.
    return isIrregularType(attrs, tag) && !isDirectoryType(attrs, tag) && (attrs & kAttrDirectory) != 0;
}

uint8_t kindFlags(uint32_t attrs, uint32_t tag) {
    if (!isReparse(attrs)) tag = 0;
    uint8_t flags = 0;
    if (isDirectoryType(attrs, tag)) flags |= kind::Directory;
    if (isLinkType(attrs, tag)) flags |= kind::Link;
    if (attrs & (kAttrHidden | kAttrSystem)) flags |= kind::Hidden;
    return flags;
}

}  // namespace dh::platform::win
