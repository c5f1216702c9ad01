/*
 * Checks the text helpers and the JSON string and base64 writers, mostly by running tables of
 * inputs through them and comparing exact bytes. Three themes recur: invalid UTF-8 is kept,
 * escaped or replaced depending on the function; white space follows Unicode, not just ASCII; and
 * work done eight bytes at a time must agree with work done byte by byte. Many expected values are
 * raw strings, where a backslash sequence is the literal output and not a character. The tests
 * share no state and can run in any order.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/json.h"

namespace dh::text {
namespace {

// Trimming works on the ends of a piece, so "two words" keeps its inner space. The Unicode spaces
// around a and b go as well, while the invalid byte 0xff counts as content and makes a piece of
// its own.
TEST(SplitComma, TrimsAndDropsEmptyPieces) {
    struct Case {
        std::string in;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"", {}},
        {" , ,\t,", {}},
        {"a,b", {"a", "b"}},
        {",a,,b,", {"a", "b"}},
        {"  node_modules , .git ", {"node_modules", ".git"}},
        {"two words, x", {"two words", "x"}},
        {"\u00a0a\u3000,\u2028b\u0085", {"a", "b"}},
        {"\xff,", {"\xff"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitComma(c.in), c.want) << c.in;
}

TEST(Quote, EscapesLikeTheMessagesShowValues) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"abc", R"("abc")"},
        {R"(C:\x)", R"("C:\\x")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\tb\nc\x01\x7f", R"("a\tb\nc\x01\x7f")"},
        {"\xff", R"("\xff")"},
        {"ärger", "\"ärger\""},
        {"\u00a0", R"("\u00a0")"},
        {"\u200b", R"("\u200b")"},
        {"\U000E0001", R"("\U000e0001")"},
    };
    for (const Case& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Lower, MapsEachCodePointAndKeepsInvalidBytes) {
    EXPECT_EQ(toLower("ÄRGER.TXT"), "ärger.txt");
    EXPECT_EQ(toLower("ΣΊΣΥΦΟΣ"), "σίσυφοσ");  // per code point: no final-sigma rule
    EXPECT_EQ(toLower("Q3-Report.PDF"), "q3-report.pdf");
    // 0xc3 opens a two-byte sequence, but Z cannot continue it, so 0xc3 is kept as it is and Z is
    // still lowered.
    EXPECT_EQ(toLower("A\xff\xc3Z"), "a\xff\xc3z");
    EXPECT_EQ(toLower("\xe2\x82"), "\xe2\x82");  // truncated sequence at the end
    EXPECT_TRUE(isAsciiLower("/home/u/a.txt"));
    EXPECT_FALSE(isAsciiLower("/home/U"));
    EXPECT_FALSE(isAsciiLower("/é"));
}

TEST(Lower, AsciiFoldingByCharacterAndByWord) {
    EXPECT_EQ(asciiLower('A'), 'a');
    EXPECT_EQ(asciiLower('Z'), 'z');
    EXPECT_EQ(asciiLower('@'), '@');  // the neighbours of the letters stay
    EXPECT_EQ(asciiLower('['), '[');
    EXPECT_EQ(asciiLower(static_cast<unsigned char>(0xC4)), 0xC4);  // bytes beyond ASCII stay
    EXPECT_EQ(asciiLower(static_cast<char>(0xC4)), static_cast<char>(0xC4));
    // Ä has a lower case in Unicode, yet the ASCII fold leaves the code point alone; that mapping
    // belongs to toLower.
    EXPECT_EQ(asciiLower(U'\u00C4'), U'\u00C4');
    // Every ASCII byte in every lane of a word, beside bytes that sit at the
    // letters' edges, folds as it does alone.
    const char edges[] = "@AZ[`az{";
    // Tries 128 values in 8 lanes, 1024 words in all. The neighbours lie on both sides of the
    // letter ranges, so a carry or borrow leaking from one lane into the next would show up as a
    // wrong byte beside it.
    for (int c = 0; c < 0x80; ++c) {
        for (size_t lane = 0; lane < 8; ++lane) {
            char bytes[8];
            // Copies eight of the array's nine bytes, leaving out the terminating NUL.
            std::memcpy(bytes, edges, 8);
            bytes[lane] = static_cast<char>(c);
            uint64_t w;
            // Going in and out of the word through memcpy keeps the check independent of byte
            // order and alignment.
            std::memcpy(&w, bytes, 8);
            w = asciiLowerWord(w);
            char folded[8];
            std::memcpy(folded, &w, 8);
            for (size_t k = 0; k < 8; ++k) ASSERT_EQ(folded[k], asciiLower(bytes[k])) << c << " in lane " << lane;
        }
    }
    // These 30 bytes are three whole words and six bytes over, so the tail must fold the same way
    // as the rest.
    EXPECT_EQ(toLower("ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{"), "abcdefghijklmnopqrstuvwxyz@[`{");
    EXPECT_EQ(toLower("EIGHT-BYTES-THEN-Ä-AND-MORE"), "eight-bytes-then-ä-and-more");
}

// validPrefix counts bytes, not characters: "/home/user/r" is 12, and the long row is 40 + 3 + 9 =
// 52, stopping before the lone 0xc3. Each invalid byte gets its own U+FFFD, so a surrogate's three
// bytes give three.
TEST(Utf8, ValidPrefixAndReplacementOfInvalidBytes) {
    struct Case {
        std::string in;
        size_t validPrefix;
        std::string replaced;
    };
    const std::string r = "\uFFFD";
    const Case cases[] = {
        {"", 0, ""},
        {"/home/user/projects/a.txt", 25, "/home/user/projects/a.txt"},
        {"/home/user/r\xe9sum\xe9.pdf", 12, "/home/user/r" + r + "sum" + r + ".pdf"},
        {"/home/user/résumé.pdf", 23, "/home/user/résumé.pdf"},
        {"abcdefgh\xff", 8, "abcdefgh" + r},                // the invalid byte right after eight ASCII bytes
        {"abcdefg\xc3\xa9", 9, "abcdefg\xc3\xa9"},          // a sequence across the eight-byte step
        {"abcdefg\xc3\xa9xy", 11, "abcdefg\xc3\xa9xy"},      // ...and ASCII after it, at the end
        {std::string(40, 'a') + "\xe2\x98\xba" + std::string(9, 'b') + "\xc3", 52,
         std::string(40, 'a') + "\xe2\x98\xba" + std::string(9, 'b') + r},
        {"\xe2\x82", 0, r + r},                              // truncated sequence: each byte replaced
        {"\xed\xa0\x80", 0, r + r + r},                       // an encoded surrogate is not UTF-8
        {"\xf0\x9f\x98\x80\x80", 4, "\xf0\x9f\x98\x80" + r},  // a stray continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validUtf8Prefix(c.in), c.validPrefix) << quote(c.in);
        // Text is valid exactly when its valid prefix reaches the end, which makes the empty
        // string valid, with 0 equal to 0.
        EXPECT_EQ(isValidUtf8(c.in), c.validPrefix == c.in.size()) << quote(c.in);
        std::string out = "x";
        appendReplacingInvalid(out, c.in);
        EXPECT_EQ(out, "x" + c.replaced) << quote(c.in);
    }
}

// U+0085 and U+3000 are trimmed like a blank, and text made of nothing but spaces becomes empty.
// An invalid byte is not white space and stops the trimming.
TEST(TrimSpace, UsesTheUnicodeWhiteSpaceSet) {
    EXPECT_EQ(trimSpace(" \t\n\v\f\r x y \u0085\u00a0\u2000\u200a\u3000"), "x y");
    EXPECT_EQ(trimSpace("\u200b"), "\u200b");  // zero-width space is not white space
    EXPECT_EQ(trimSpace("   "), "");
    EXPECT_EQ(trimSpace("\xff "), "\xff");
}

// INT64_MAX has 19 digits, so its first group holds a single digit and six commas follow.
TEST(FormatCount, GroupsByThousands) {
    struct Case {
        int64_t n;
        const char* want;
    };
    const Case cases[] = {{0, "0"},         {7, "7"},           {999, "999"},
                          {1000, "1,000"},  {12345, "12,345"},  {123456, "123,456"},
                          {1234567, "1,234,567"}, {INT64_MAX, "9,223,372,036,854,775,807"}};
    for (const Case& c : cases) EXPECT_EQ(formatCount(c.n), c.want) << c.n;
}

// The html flag adds escapes for <, > and &, which otherwise pass unchanged. The nul row gives its
// length of 5 because a plain literal would end at the NUL and lose the x.
TEST(JsonString, EscapesWhatJsonNeedsAndKeepsLinesValid) {
    struct Case {
        std::string in;
        bool html;
        std::string want;
    };
    const Case cases[] = {
        {R"(C:\a "b")", false, R"("C:\\a \"b\"")"},
        {"<a>&", false, R"("<a>&")"},
        {"<a>&", true, R"("\u003ca\u003e\u0026")"},
        {"x\u2028y\u2029", false, R"("x\u2028y\u2029")"},
        {"\n\r\t\x01\x1f", false, R"("\n\r\t\u0001\u001f")"},
        {"bad\xffname", false, R"("bad\ufffdname")"},
        {"é€😀", false, "\"é€😀\""},
        {std::string("nul\0x", 5), false, R"("nul\u0000x")"},
        {"\b\f", false, R"("\b\f")"},
        {"cut\xe2\x82", false, R"("cut\ufffd\ufffd")"},                  // truncated: one U+FFFD a byte
        {"over\xc0\xaf", false, R"("over\ufffd\ufffd")"},                // overlong slash
        {"sur\xed\xa0\x80", false, R"("sur\ufffd\ufffd\ufffd")"},        // UTF-16 surrogate
        {"", false, R"("")"},
    };
    for (const Case& c : cases) {
        std::string out;
        json::appendString(out, c.in, c.html);
        EXPECT_EQ(out, c.want) << c.in;
        // json::quote takes no html flag, so it is compared just on the rows that leave the flag
        // off.
        if (!c.html) {
            EXPECT_EQ(json::quote(c.in), c.want) << c.in;
        }
    }
}

// The inputs cover both paddings and none. The bytes fb ff split into the six-bit values 62, 63
// and 60, which gives "+/8" and one "=", so the alphabet's last two characters are checked too.
TEST(Base64, MatchesTheStandardAlphabetAndPadding) {
    EXPECT_EQ(json::base64(""), "");
    EXPECT_EQ(json::base64("f"), "Zg==");
    EXPECT_EQ(json::base64("fo"), "Zm8=");
    EXPECT_EQ(json::base64("foo"), "Zm9v");
    EXPECT_EQ(json::base64("\xfb\xff"), "+/8=");
}

}  // namespace
}  // namespace dh::text
