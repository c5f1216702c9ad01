// Which identity a directory gets on Windows, given what its file system
// reports about the open handle. Plain data, so the rule is the same code
// that the unit tests check on any machine.
//
// The 64-bit file index of the older call (GetFileInformationByHandle) is
// not unique on every file system: ReFS ids are 128 bits wide, and two
// directories whose ids share the low 64 bits would take one key, so that a
// walk following links skips the second as already read. FileIdInfo gives
// the 64-bit volume serial number and the full 128-bit id; where a file
// system gives no usable 128-bit id, the 64-bit index serves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace dh::platform {

struct WideFileId {
    uint64_t volume = 0;                // VolumeSerialNumber of FILE_ID_INFO
    std::array<uint8_t, 16> id{};       // FileId, as the bytes are stored
};

struct FileIndex {
    uint32_t volume = 0;                // dwVolumeSerialNumber
    uint32_t high = 0, low = 0;         // nFileIndexHigh, nFileIndexLow
};

// A 128-bit id of all zero bits or all one bits stands for "none".
bool usableFileId(const std::array<uint8_t, 16>& id);

// "id:VOLUME:ID" with both in hexadecimal, the id most significant byte
// first, from a usable 128-bit id; otherwise "ix:VOLUME:HIGH:LOW" in
// decimal from the index. The two forms never equal each other. Fails when
// neither is at hand.
Expected<std::string> identityKey(const std::optional<WideFileId>& wide, const std::optional<FileIndex>& index);

}  // namespace dh::platform
