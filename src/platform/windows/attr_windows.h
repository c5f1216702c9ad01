// Link and attribute tests: the kind flags of an entry (platform/fs.h) from
// its Windows attribute bits and reparse tag. Every Windows rule about
// links, junctions and hidden entries lives here; pure functions, so the
// rules can be checked on plain values.
#pragma once

#include <cstdint>

namespace dh::platform::win {

inline constexpr uint32_t kAttrHidden = 0x2;
inline constexpr uint32_t kAttrSystem = 0x4;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrReparsePoint = 0x400;

inline constexpr uint32_t kTagMountPoint = 0xA0000003;  // junctions, mounted folders
inline constexpr uint32_t kTagSymlink = 0xA000000C;
inline constexpr uint32_t kTagDedup = 0x80000013;
inline constexpr uint32_t kTagAfUnix = 0x80000023;

// IsReparseTagNameSurrogate: bit 29 of the tag.
bool isNameSurrogate(uint32_t tag);

// A directory by itself: the directory attribute, and not a reparse point
// whose tag is a name surrogate (directory links and junctions are not).
bool isDirectoryType(uint32_t attrs, uint32_t tag);
// A reparse point tagged IO_REPARSE_TAG_SYMLINK (to a file or a directory).
bool isSymlinkType(uint32_t attrs, uint32_t tag);
// A reparse point whose tag is none of SYMLINK, DEDUP and AF_UNIX.
bool isIrregularType(uint32_t attrs, uint32_t tag);
// A link to follow or skip: the symbolic-link type, or an irregular type
// that is not a directory by itself but carries the directory attribute
// (junctions and mounted folders). Other reparse points (cloud-file
// placeholders, for example) are ordinary files and directories.
bool isLinkType(uint32_t attrs, uint32_t tag);

// The kind flags of platform/fs.h: Directory, Link, and Hidden for the
// hidden or the system attribute. `tag` only counts when the reparse
// attribute is set.
uint8_t kindFlags(uint32_t attrs, uint32_t tag);

}  // namespace dh::platform::win
