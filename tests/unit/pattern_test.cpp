// Whole-name patterns: matching rules, malformed classes, validation by
// matching a pattern against its own text.
#include "search/pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace dh::pattern {
namespace {

using O = Outcome;

struct MatchCase {
    std::string pat;
    std::string name;
    Outcome want;
};

std::ostream& operator<<(std::ostream& os, const MatchCase& c) {
    return os << "pattern '" << c.pat << "' name '" << c.name << "'";
}

class PatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatch, Outcome) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(match(c.pat, c.name), c.want);
}

const std::string sep(1, platform::separator());

INSTANTIATE_TEST_SUITE_P(
    Rules, PatternMatch,
    ::testing::Values(
        // literal text must cover the whole name
        MatchCase{"abc", "abc", O::Match}, MatchCase{"abc", "abcd", O::NoMatch},
        MatchCase{"abc", "ab", O::NoMatch}, MatchCase{"", "", O::Match}, MatchCase{"", "a", O::NoMatch},
        // stars
        MatchCase{"*", "abc", O::Match}, MatchCase{"*", "", O::Match}, MatchCase{"**", "abc", O::Match},
        MatchCase{"*c", "abc", O::Match}, MatchCase{"a*", "a", O::Match}, MatchCase{"a*", "abc", O::Match},
        MatchCase{"*x", "xxx", O::Match}, MatchCase{"a***c", "abc", O::Match},
        MatchCase{"*.log", "x.log", O::Match}, MatchCase{"*.log", "x.log.1", O::NoMatch},
        MatchCase{"*.log", ".log", O::Match}, MatchCase{"*.log", "log", O::NoMatch},
        MatchCase{"a*b*c*d*e*f", "axbxcxdxexxxf", O::Match}, MatchCase{"a*b*c*d*e*f", "axbxcxdxexxxff", O::Match},
        MatchCase{"a*b*c*d*e*f", "axbxcxdxexxxfg", O::NoMatch},
        MatchCase{"a*b?c*x", "abxbbxdbxebxczzx", O::Match},
        MatchCase{"a*b?c*x", "abxbbxdbxebxczzy", O::NoMatch},
        // the last segment is anchored at the end, not at its first fit
        MatchCase{"*ab", "abxab", O::Match}, MatchCase{"a*ab", "aab", O::Match}, MatchCase{"a*ab", "ab", O::NoMatch},
        // question mark: one code point
        MatchCase{"a?b", "axb", O::Match}, MatchCase{"a?b", "ab", O::NoMatch}, MatchCase{"a?b", "a☺b", O::Match},
        MatchCase{"a???b", "a☺b", O::NoMatch}, MatchCase{"report?.pdf", "report1.pdf", O::Match},
        MatchCase{"report?.pdf", "report12.pdf", O::NoMatch},
        // classes
        MatchCase{"ab[c]", "abc", O::Match}, MatchCase{"ab[b-d]", "abc", O::Match},
        MatchCase{"ab[e-g]", "abc", O::NoMatch}, MatchCase{"ab[^c]", "abc", O::NoMatch},
        MatchCase{"ab[^b-d]", "abc", O::NoMatch}, MatchCase{"ab[^e-g]", "abc", O::Match},
        MatchCase{"[a-ζ]*", "α", O::Match}, MatchCase{"*[a-ζ]", "A", O::NoMatch},
        MatchCase{"a[^a]b", "a☺b", O::Match}, MatchCase{"a[^a][^a][^a]b", "a☺b", O::NoMatch},
        MatchCase{"[xa-cz]", "b", O::Match}, MatchCase{"[xa-cz]", "y", O::NoMatch},
        MatchCase{"[z-a]", "m", O::NoMatch},  // an empty range is allowed and matches nothing
        MatchCase{"[*]", "*", O::Match}, MatchCase{"[*]x", "ax", O::NoMatch},  // a star inside a class is an item
        // ] - ^ outside a class are ordinary characters
        MatchCase{"a]b", "a]b", O::Match}, MatchCase{"a-b^c", "a-b^c", O::Match},
        // there is no escape character: a backslash is itself
        MatchCase{"a\\b", "a\\b", O::Match}, MatchCase{"a\\b", "ab", O::NoMatch},
        MatchCase{"a\\*", "a\\xyz", O::Match}, MatchCase{"a\\*", "a*", O::NoMatch},
        MatchCase{"[\\]", "\\", O::Match},
        // non-ASCII text and bytes that are not UTF-8
        MatchCase{"ärger*", "ärger.txt", O::Match}, MatchCase{"*\xff", "ab\xff", O::Match},
        MatchCase{"?", "\xff", O::Match}, MatchCase{"[^a]", "\xff", O::Match},
        MatchCase{"a?c", "a\xff\xfe" "c", O::NoMatch},
        // a star gives back whole characters: retries never start inside one
        MatchCase{"*[^é]x", "éx", O::NoMatch}, MatchCase{"*[^é]x", "aéax", O::Match},
        MatchCase{"*[^ä]", "aä", O::NoMatch}, MatchCase{"*?x", "☺x", O::Match},
        MatchCase{"*\xa9x", "éx", O::NoMatch}, MatchCase{"*\xa9", "é", O::NoMatch},
        MatchCase{"*\xc3", "é", O::NoMatch}, MatchCase{"*\xa9x", "\xa9x", O::Match},
        MatchCase{"\xc3?", "é", O::NoMatch}, MatchCase{"\xc3", "\xc3", O::Match},
        // malformed classes reached by the match
        MatchCase{"[", "a", O::Bad}, MatchCase{"[^", "a", O::Bad}, MatchCase{"[^bc", "a", O::Bad},
        MatchCase{"a[", "a", O::Bad}, MatchCase{"a[", "ab", O::Bad}, MatchCase{"a[", "x", O::Bad},
        MatchCase{"[]", "a", O::Bad}, MatchCase{"[^]]", "a", O::Bad}, MatchCase{"[]a]", "]", O::Bad}, MatchCase{"[^]a]", "x", O::Bad},
        MatchCase{"[-a]", "a", O::Bad}, MatchCase{"[a-]", "a", O::Bad}, MatchCase{"[a--]", "a", O::Bad},
        MatchCase{"[a-b", "a", O::Bad}, MatchCase{"[\xff]", "a", O::Bad},
        // a mismatch early in a segment still parses the rest of it
        MatchCase{"x[a", "y", O::Bad}, MatchCase{"*x[a", "yyy", O::Bad},
        // ...but a later segment is not reached once one fails
        MatchCase{"[a]*[", "b", O::NoMatch}, MatchCase{"[a]*[", "ab", O::Bad},
        MatchCase{"x*[", "y", O::NoMatch}));

TEST(PatternMatch, StarAndQuestionMarkNeverMatchTheSeparator) {
    EXPECT_EQ(match("a*", "ab" + sep + "c"), O::NoMatch);
    EXPECT_EQ(match("a*b", "a" + sep + "b"), O::NoMatch);
    EXPECT_EQ(match("a?b", "a" + sep + "b"), O::NoMatch);
    EXPECT_EQ(match("*", sep), O::NoMatch);
    EXPECT_EQ(match("a*" + sep + "b", "abc" + sep + "b"), O::Match);
    EXPECT_EQ(match("a*" + sep + "b", "a" + sep + "c" + sep + "b"), O::NoMatch);
    EXPECT_EQ(match("*.txt", "x" + sep + "y.txt"), O::NoMatch);
    EXPECT_EQ(match("*?.txt", "x" + sep + "y.txt"), O::NoMatch);
}

TEST(PatternMatch, PathologicalPatternsStayFast) {
    // Segments are placed at their first fit, never backtracked over, so
    // this returns at once instead of trying every split of the name.
    const std::string name(4000, 'a');
    EXPECT_EQ(match("*a*a*a*a*a*a*b", name), O::NoMatch);
    EXPECT_EQ(match("*a*a*a*a*a*a*a", name), O::Match);
    EXPECT_EQ(match("*?*?*?*?*?*?*b", name), O::NoMatch);
    EXPECT_EQ(match("*[a-b]*[a-b]*[a-b]*[a-b]*c", name), O::NoMatch);
    EXPECT_EQ(match(std::string(2000, '*') + "b", name), O::NoMatch);
    EXPECT_EQ(match("*" + std::string(500, 'a') + "b", name), O::NoMatch);
    EXPECT_EQ(match("*" + std::string(500, '?') + "b", name), O::NoMatch);
    EXPECT_EQ(match("*a" + std::string(500, '?'), name), O::Match);
}

struct ValidateCase {
    std::string pat;
    bool valid;
};

std::ostream& operator<<(std::ostream& os, const ValidateCase& c) { return os << "pattern '" << c.pat << "'"; }

class PatternValidate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(PatternValidate, AcceptsOrRefuses) {
    const ValidateCase& c = GetParam();
    Status st = validate(c.pat);
    EXPECT_EQ(st.has_value(), c.valid);
    if (!st) {
        EXPECT_EQ(st.error().text(), "syntax error in pattern");
        EXPECT_TRUE(st.error().is(ErrorKind::BadPattern));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternValidate,
    ::testing::Values(ValidateCase{"*.txt", true}, ValidateCase{"app*.exe", true}, ValidateCase{"report?.pdf", true},
                      ValidateCase{"[abc]*", true}, ValidateCase{"[^a-c]?", true}, ValidateCase{"a]b", true},
                      ValidateCase{"\\", true}, ValidateCase{"[\\]", true}, ValidateCase{"[*]", true},
                      ValidateCase{"*", true}, ValidateCase{"", true}, ValidateCase{"[z-a]", true},
                      ValidateCase{"[", false}, ValidateCase{"[]", false}, ValidateCase{"[^]", false},
                      ValidateCase{"[-a]", false}, ValidateCase{"[a-]", false}, ValidateCase{"[a", false},
                      ValidateCase{"a[", false}, ValidateCase{"*[", false}, ValidateCase{"x*[a", false},
                      ValidateCase{"[a-\xff]", false}, ValidateCase{"[\xff]", false},
                      // The first segment does not match the pattern's own first
                      // character, so the malformed class after the star is never
                      // looked at.
                      ValidateCase{"[a]*[", true}, ValidateCase{"[b]x*[", true},
                      // Here the first segment matches, so the next one is parsed.
                      ValidateCase{"[[]*[", false}, ValidateCase{"b*[", false}));

TEST(PatternValidate, AcceptedButMalformedPatternNeverMatches) {
    const std::string pat = "[a]*[";
    ASSERT_TRUE(validate(pat).has_value());
    for (const char* name : {"a", "ab", "a[", "b", "[a]*[", ""})
        EXPECT_NE(match(pat, name), O::Match) << name;
}

}  // namespace
}  // namespace dh::pattern
