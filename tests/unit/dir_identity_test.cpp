#include "platform/dir_identity.h"

#include <gtest/gtest.h>

#include <set>

namespace dh::platform {
namespace {

// A 128-bit id from its high and low 64-bit halves, stored lowest byte
// first as FILE_ID_128 is.
std::array<uint8_t, 16> id128(uint64_t high, uint64_t low) {
    std::array<uint8_t, 16> b{};
    for (int i = 0; i < 8; ++i) {
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(low >> (8 * i));
        b[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(high >> (8 * i));
    }
    return b;
}

TEST(DirIdentity, KeyFromTheWideIdElseTheIndex) {
    struct Case {
        const char* what;
        std::optional<WideFileId> wide;
        std::optional<FileIndex> index;
        std::string want;  // empty: no key
    };
    const std::array<uint8_t, 16> zero{};
    std::array<uint8_t, 16> ones;
    ones.fill(0xFF);
    const Case cases[] = {
        {"128-bit id (ReFS): high half kept", WideFileId{0x1234, id128(0x7, 0x42)}, FileIndex{0x1234, 0, 0x42},
         "id:1234:00000000000000070000000000000042"},
        {"128-bit id alone", WideFileId{0xABCDEF0123456789, id128(0, 5)}, std::nullopt,
         "id:abcdef0123456789:00000000000000000000000000000005"},
        {"byte order: the last stored byte leads", WideFileId{1, id128(0x0102030405060708, 0x090A0B0C0D0E0F10)},
         std::nullopt, "id:1:0102030405060708090a0b0c0d0e0f10"},
        {"no FileIdInfo (FAT): the 64-bit index", std::nullopt, FileIndex{305419896, 1, 4294967295u},
         "ix:305419896:1:4294967295"},
        {"an all-zero id counts as none", WideFileId{9, zero}, FileIndex{9, 0, 77}, "ix:9:0:77"},
        {"an all-ones id counts as none", WideFileId{9, ones}, FileIndex{9, 2, 3}, "ix:9:2:3"},
        {"neither", std::nullopt, std::nullopt, ""},
        {"an unusable id and no index", WideFileId{9, zero}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto key = identityKey(c.wide, c.index);
        if (c.want.empty()) {
            EXPECT_FALSE(key.has_value()) << c.what << ": " << *key;
        } else {
            ASSERT_TRUE(key.has_value()) << c.what << ": " << key.error().text();
            EXPECT_EQ(*key, c.want) << c.what;
        }
    }
}

// The fault the wide id mends: directories whose 128-bit ids share the low
// 64 bits, on one volume, and the same id on two volumes, all stay apart;
// the index form never equals an id form.
TEST(DirIdentity, DistinctDirectoriesKeepDistinctKeys) {
    const std::optional<WideFileId> wides[] = {
        WideFileId{1, id128(0, 0x10)}, WideFileId{1, id128(1, 0x10)}, WideFileId{1, id128(0x8000000000000000, 0x10)},
        WideFileId{2, id128(0, 0x10)}, WideFileId{1, id128(0, 0x1000000000000000)},
    };
    std::set<std::string> keys;
    for (const auto& w : wides) keys.insert(*identityKey(w, std::nullopt));
    keys.insert(*identityKey(std::nullopt, FileIndex{1, 0, 0x10}));
    EXPECT_EQ(keys.size(), std::size(wides) + 1);
    // And one directory asked twice gives one key.
    EXPECT_EQ(*identityKey(wides[1], FileIndex{1, 0, 0x10}), *identityKey(wides[1], FileIndex{7, 7, 7}));
}

}  // namespace
}  // namespace dh::platform
