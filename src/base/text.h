// Text helpers shared by every subsystem: UTF-8 decoding, Unicode
// lower-casing and white space, quoting of values in messages, comma lists
// and grouped counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dh::text {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 code point at s[i]; sets `len` to the bytes used.
// Invalid sequences yield kInvalid with len 1, so callers can keep the byte.
char32_t decodeUtf8(std::string_view s, size_t i, size_t& len);
void appendUtf8(std::string& out, char32_t cp);
bool isValidUtf8(std::string_view s);
// The length of the longest prefix of `s` that is valid UTF-8 (s.size()
// when all of it is); ASCII is skipped eight bytes at a time.
size_t validUtf8Prefix(std::string_view s);
// Appends `s` with every byte that is not valid UTF-8 replaced by U+FFFD.
void appendReplacingInvalid(std::string& out, std::string_view s);

// Unicode white space (the White_Space property: ASCII blanks, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool isSpace(char32_t cp);
std::string_view trimSpace(std::string_view s);

// ASCII case folding, written once here: 'A'..'Z' become 'a'..'z', every
// other character or byte stays. For any character type.
template <class C>
constexpr C asciiLower(C c) {
    return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c + ('a' - 'A')) : c;
}
// The same for eight ASCII bytes (none above 0x7F) read as one word, in
// either byte order: no byte's sum carries into the next.
constexpr uint64_t asciiLowerWord(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    const uint64_t atLeastA = x + ones * (0x80 - 'A');    // high bit set where byte >= 'A'
    const uint64_t aboveZ = x + ones * (0x80 - 'Z' - 1);  // high bit set where byte > 'Z'
    const uint64_t upper = atLeastA & ~aboveZ & (ones * 0x80);
    return x | (upper >> 2);  // 0x80 >> 2 is the 0x20 that lower-cases a letter
}

// Simple per-code-point lower-case mapping. Bytes that are not valid UTF-8
// are kept as they are. ASCII takes a fast path.
char32_t lowerRune(char32_t cp);
std::string toLower(std::string_view s);
void appendLower(std::string& out, std::string_view s);
bool isAsciiLower(std::string_view s);  // ASCII only and no upper-case letter

// Double-quoted with backslash escapes for the quote, the backslash and
// anything unprintable; invalid UTF-8 bytes as \xNN.
std::string quote(std::string_view s);

// Splits at every comma, trims each piece, drops empty pieces.
std::vector<std::string> splitComma(std::string_view s);

// 1234567 -> "1,234,567"
std::string formatCount(int64_t n);

}  // namespace dh::text
