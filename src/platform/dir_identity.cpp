/*
 * Turns what the system reports about a directory into a text key, preferring the wide id and
 * falling back to the index when that id is absent or unusable.
 */
#include "platform/dir_identity.h"

#include <cstdio>

namespace dh::platform {

bool usableFileId(const std::array<uint8_t, 16>& id) {
    bool allZero = true, allOne = true;
    for (uint8_t b : id) {
        allZero = allZero && b == 0;
        allOne = allOne && b == 0xFF;
    }
    // One differing byte is enough: fifteen zero bytes and one 01 make a usable id.
    return !allZero && !allOne;
}

Expected<std::string> identityKey(const std::optional<WideFileId>& wide, const std::optional<FileIndex>& index) {
    char buf[64];
    if (wide && usableFileId(wide->id)) {
        int n = std::snprintf(buf, sizeof buf, "id:%llx:", static_cast<unsigned long long>(wide->volume));
        std::string key(buf, static_cast<size_t>(n));
        // FILE_ID_128 keeps its bytes lowest first.
        static constexpr char kHex[] = "0123456789abcdef";
        // Leading zeros are kept, so the id part has 32 digits: stored bytes 01 02 followed by
        // zeros give a key ending in "0201".
        for (size_t i = wide->id.size(); i-- > 0;) {
            key.push_back(kHex[wide->id[i] >> 4]);
            key.push_back(kHex[wide->id[i] & 0xF]);
        }
        return key;
    }
    if (index) {
        int n = std::snprintf(buf, sizeof buf, "ix:%lu:%lu:%lu", static_cast<unsigned long>(index->volume),
                              static_cast<unsigned long>(index->high), static_cast<unsigned long>(index->low));
        return std::string(buf, static_cast<size_t>(n));
    }
    return fail(Error("no file id and no file index"));
}

}  // namespace dh::platform
