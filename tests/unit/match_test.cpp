// Match criteria: how NewMatcher reads the five texts, the order of its
// checks and its messages, and what Match accepts.
#include "search/match.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace dh {
namespace {

// An absolute path in the platform's own form: "/d/x.txt" on Linux.
std::string P(std::string_view slashed) {
    std::string out(slashed);
    // Only '/' is rewritten; other bytes, including ones that are not UTF-8, pass through
    // untouched. On a platform whose separator is '/' the loop changes nothing.
    for (char& c : out)
        if (c == '/') c = platform::separator();
    return out;
}

// The five texts stand in NewMatcher's argument order and each defaults to empty, so a table row
// may stop early: {"rep", "txt"} sets name and ext and leaves the other three blank. The
// constructor is not explicit, which lets a nested brace list in a row become a Criteria.
struct Criteria {
    Criteria(std::string n = "", std::string e = "", std::string g = "", std::string r = "", std::string k = "")
        : name(std::move(n)), ext(std::move(e)), glob(std::move(g)), regex(std::move(r)), kind(std::move(k)) {}
    std::string name, ext, glob, regex, kind;
};

// For criteria that are expected to compile. The function returns a value, so a fatal ASSERT
// cannot be used here; ADD_FAILURE marks the test as failed and lets it run on. The default
// Matcher returned then takes files only, so a mismatch reported after this failure may be no more
// than its consequence.
Matcher make(const Criteria& c) {
    auto m = NewMatcher(c.name, c.ext, c.glob, c.regex, c.kind);
    if (!m) ADD_FAILURE() << "NewMatcher failed: " << m.error().text();
    return m ? std::move(*m) : Matcher();
}

// Turns both outcomes into one string, so acceptance and failure are checked by the same
// comparison. A row that expects a message fails with "(accepted)" on the other side when
// NewMatcher lets the criteria through.
std::string errorOf(const Criteria& c) {
    auto m = NewMatcher(c.name, c.ext, c.glob, c.regex, c.kind);
    return m ? std::string("(accepted)") : m.error().text();
}

// ---- one table: criteria, entry, expected outcome -------------------------

struct MatchCase {
    // The label that tells rows apart in a failure report; several rows share the same criteria or
    // the same path.
    const char* what;
    Criteria criteria;
    std::string path;  // slashed; converted to the platform's form
    bool isDir;
    bool want;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of MatchCase. Without it a failing row would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const MatchCase& c) { return os << c.what << ": " << c.path; }

// Needs no state of its own: it only ties the parameter type to TEST_P, and each row of the table
// runs as a separate test.
class MatcherMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatcherMatch, Decides) {
    const MatchCase& c = GetParam();
    // Compiled anew for each row, so no row depends on what another has matched.
    Matcher m = make(c.criteria);
    EXPECT_EQ(m.Match(P(c.path), c.isDir), c.want);
}

// Extension rows: ".TXT, md,,log" is split at commas, and the text after the name's last dot is
// compared. One leading dot is dropped, so "." fits "name.", while "..txt" keeps a dot and misses
// "a..txt". The glob "[a]*[" must compile yet match nothing. In the regex rows two bad bytes count
// as two characters: "r.s$" fails where "{2}" holds. Literals such as "\xfe" "ABC" are split
// because A, B and C are hex digits and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, MatcherMatch,
    ::testing::Values(
        // type gate
        MatchCase{"no criteria, file", {}, "/d/a.txt", false, true},
        MatchCase{"no criteria, dir", {}, "/d/sub", true, false},
        MatchCase{"file kind, dir", {"", "", "", "", "file"}, "/d/sub", true, false},
        MatchCase{"dir kind, dir", {"", "", "", "", " DIR "}, "/d/sub", true, true},
        MatchCase{"dir kind, file", {"", "", "", "", "dir"}, "/d/a.txt", false, false},
        MatchCase{"directory kind", {"", "", "", "", "Directory"}, "/d/sub", true, true},
        MatchCase{"all kind, dir", {"", "", "", "", "all"}, "/d/sub", true, true},
        MatchCase{"any kind, file", {"", "", "", "", "ANY"}, "/d/a", false, true},
        MatchCase{"dir kind + name", {"sub", "", "", "", "dir"}, "/d/mysub", true, true},
        // name as a substring of the base name, case ignored
        MatchCase{"substring", {"report"}, "/d/Q3-Report.pdf", false, true},
        MatchCase{"substring not in base", {"report"}, "/report/x.pdf", false, false},
        MatchCase{"substring trimmed", {"  report\t"}, "/d/myreport", false, true},
        MatchCase{"brackets are literal", {"a[1]"}, "/d/xa[1]y.txt", false, true},
        MatchCase{"brackets are literal 2", {"a[1]"}, "/d/a1.txt", false, false},
        MatchCase{"other scripts", {"ärger"}, "/d/ÄRGER.TXT", false, true},
        MatchCase{"greek", {"ΣΟΦΙΑ"}, "/d/σοφια.txt", false, true},
        MatchCase{"blank name is no test", {"   "}, "/d/anything", false, true},
        // name as a whole-name pattern
        MatchCase{"pattern", {"app*.exe"}, "/d/app.exe", false, true},
        MatchCase{"pattern any case", {"app*.exe"}, "/d/APP-X64.EXE", false, true},
        MatchCase{"pattern whole name", {"app*.exe"}, "/d/myapp.exe", false, false},
        MatchCase{"pattern upper", {"APP?.EXE"}, "/d/app1.exe", false, true},
        MatchCase{"pattern class", {"[ab]*.txt"}, "/d/B.txt", false, true},
        MatchCase{"pattern unicode", {"Ä*"}, "/d/ärger", false, true},
        // extensions
        MatchCase{"ext", {"", ".TXT, md,,log"}, "/d/a.txt", false, true},
        MatchCase{"ext case", {"", ".TXT, md,,log"}, "/d/B.MD", false, true},
        MatchCase{"ext last", {"", ".TXT, md,,log"}, "/d/c.tar.Log", false, true},
        MatchCase{"ext other", {"", ".TXT, md,,log"}, "/d/c.log.gz", false, false},
        MatchCase{"ext two dots never", {"", "tar.gz"}, "/d/x.tar.gz", false, false},
        MatchCase{"dotfile is its ext", {"", "gitignore"}, "/d/.gitignore", false, true},
        MatchCase{"no dot no ext", {"", "txt"}, "/d/Makefile", false, false},
        MatchCase{"no dot, dot in dir", {"", "d"}, "/x.d/Makefile", false, false},
        MatchCase{"lone dot", {"", "."}, "/d/name.", false, true},
        MatchCase{"lone dot, other", {"", "."}, "/d/name.txt", false, false},
        MatchCase{"double leading dot", {"", "..txt"}, "/d/a..txt", false, false},
        MatchCase{"ext unicode", {"", "ÖL"}, "/d/x.öl", false, true},
        MatchCase{"ext unicode name", {"", "öl"}, "/d/x.ÖL", false, true},
        MatchCase{"ext on dir", {"", "d", "", "", "dir"}, "/x/conf.d", true, true},
        // pattern list
        MatchCase{"globs 1", {"", "", "*.log,report?.pdf"}, "/d/x.LOG", false, true},
        MatchCase{"globs 2", {"", "", "*.log,report?.pdf"}, "/d/Report1.pdf", false, true},
        MatchCase{"globs 3", {"", "", "*.log,report?.pdf"}, "/d/report12.pdf", false, false},
        MatchCase{"globs blanks", {"", "", " , *.md ,"}, "/d/READ.ME.md", false, true},
        MatchCase{"glob never matches", {"", "", "[a]*["}, "/d/abc", false, false},
        MatchCase{"glob never matches 2", {"", "", "[a]*[,*.c"}, "/d/x.c", false, true},
        MatchCase{"backslash matches backslash only", {"", "", "a\\*"}, "/d/ab", false, false},
        // every criterion must hold
        MatchCase{"all hold", {"rep", "pdf", "*1*", "(?i)REPORT", "file"}, "/d/Report1.pdf", false, true},
        MatchCase{"one fails", {"rep", "pdf", "*2*", "(?i)REPORT", "file"}, "/d/Report1.pdf", false, false},
        MatchCase{"name and ext", {"rep", "txt"}, "/d/Report1.pdf", false, false},
        // regular expression on the full path, case kept
        MatchCase{"regex (?i)", {"", "", "", "(?i)invoice.*\\.pdf$"}, "/docs/2024/Invoice-7.PDF", false, true},
        MatchCase{"regex $ at end", {"", "", "", "(?i)invoice.*\\.pdf$"}, "/d/invoice.pdf.bak", false, false},
        MatchCase{"regex keeps case", {"", "", "", "invoice"}, "/d/INVOICE.txt", false, false},
        MatchCase{"regex sees dirs", {"", "", "", "docs"}, "/docs/a.txt", false, true},
        MatchCase{"regex ^ at start", {"", "", "", "^docs"}, "/docs/a.txt", false, false},
        MatchCase{"regex perl class", {"", "", "", "\\d{4}-\\d\\d"}, "/d/2024-05.txt", false, true},
        MatchCase{"regex unicode class", {"", "", "", "\\p{Greek}+\\.txt$"}, "/d/σοφια.txt", false, true},
        MatchCase{"regex trimmed", {"", "", "", "  a\\.txt$  "}, "/d/a.txt", false, true},
        MatchCase{"regex multiline off", {"", "", "", "^a"}, "/d/a", false, false},
        MatchCase{"regex dup names", {"", "", "", "(?P<n>a)(?P<n>b)"}, "/d/ab", false, true},
        // bytes that are not UTF-8 are compared as they are
        MatchCase{"bad utf8 substring", {"abc"}, "/d/\xff\xfe" "ABC.txt", false, true},
        MatchCase{"bad utf8 pattern", {"?\xfe*"}, "/d/\xff\xfe" "ABC", false, true},
        MatchCase{"bad utf8 ext", {"", "\xff"}, "/d/a.\xff", false, true},
        MatchCase{"bad utf8 regex", {"", "", "", "ABC"}, "/d/\xff\xfe" "ABC", false, true},
        // ...except by the regular expression, which sees each such byte as U+FFFD
        MatchCase{"regex over bad utf8", {"", "", "", "sum.*\\.pdf$"}, "/d/r\xe9sum\xe9.pdf", false, true},
        MatchCase{"regex class bad utf8", {"", "", "", "^/d/r[^a-z]sum\\W\\.pdf$"}, "/d/r\xe9sum\xe9.pdf", false, true},
        MatchCase{"regex names U+FFFD", {"", "", "", "r\\x{FFFD}{2}s$"}, "/d/r\xff\xfes", false, true},
        MatchCase{"regex one char per byte", {"", "", "", "^/d/r.s$"}, "/d/r\xff\xfes", false, false}));

// ---- NewMatcher's failures and their order --------------------------------

struct ErrorCase {
    Criteria criteria;
    // The complete message, compared exactly, so a change of wording or quoting in NewMatcher
    // shows up here.
    std::string want;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.want; }

// The rows run under the suite name Criteria/MatcherErrors. That keeps them apart from the plain
// TESTs below that reuse the name MatcherErrors with a different fixture, which GoogleTest does
// not allow within one suite.
class MatcherErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MatcherErrors, Message) { EXPECT_EQ(errorOf(GetParam().criteria), GetParam().want); }

// What a message quotes differs by criterion: the type as given, blanks included (" files "); the
// name trimmed ("[a*"); of a glob list only the first bad item, "[a-" out of "*.txt, [a-, [b". A
// backslash in the type comes out doubled. The ordering rows mend one criterion at a time, so the
// next bad one surfaces. The name there has to be "[*", since a name without a wildcard is taken
// literally, brackets and all.
INSTANTIATE_TEST_SUITE_P(
    Criteria, MatcherErrors,
    ::testing::Values(
        ErrorCase{{"", "", "", "", "Dirs"}, "-type must be file, dir or all, got \"Dirs\""},
        ErrorCase{{"", "", "", "", " files "}, "-type must be file, dir or all, got \" files \""},
        ErrorCase{{"", "", "", "", "a\\b"}, "-type must be file, dir or all, got \"a\\\\b\""},
        ErrorCase{{" [a* "}, "invalid name pattern \"[a*\": syntax error in pattern"},
        ErrorCase{{"Report[?"}, "invalid name pattern \"Report[?\": syntax error in pattern"},
        ErrorCase{{"", "", "*.txt, [a-, [b"}, "invalid glob \"[a-\": syntax error in pattern"},
        ErrorCase{{"", "", "[]"}, "invalid glob \"[]\": syntax error in pattern"},
        ErrorCase{{"", "", "[-a]"}, "invalid glob \"[-a]\": syntax error in pattern"},
        ErrorCase{{"", "", "[a-]"}, "invalid glob \"[a-]\": syntax error in pattern"},
        ErrorCase{{"", "", "", "("}, "invalid regex: error parsing regexp: missing closing ): `(`"},
        // the first failure in order wins: type, name, extensions, patterns, regex
        ErrorCase{{"[", "", "[", "(", "x"}, "-type must be file, dir or all, got \"x\""},
        ErrorCase{{"[*", "", "[", "(", "all"}, "invalid name pattern \"[*\": syntax error in pattern"},
        ErrorCase{{"", "", "[", "("}, "invalid glob \"[\": syntax error in pattern"}));

TEST(MatcherErrors, PatternFailuresWrapTheBadPatternError) {
    auto m = NewMatcher("[x*", "", "", "", "");
    // Fatal on purpose: error() is read next, and that makes sense only for a failed result.
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().is(ErrorKind::BadPattern));
    // Checked before the cause is dereferenced. The outer text carries the criterion and the
    // pattern; the cause carries the bare reason.
    ASSERT_NE(m.error().cause(), nullptr);
    EXPECT_EQ(m.error().cause()->text(), "syntax error in pattern");

    // The same kind must come from the glob list, which NewMatcher checks separately from the
    // name.
    auto g = NewMatcher("", "", "[", "", "");
    ASSERT_FALSE(g);
    EXPECT_TRUE(g.error().is(ErrorKind::BadPattern));
}

TEST(MatcherErrors, KindIsNotTestedOnTheUntrimmedText) {
    // Blank text counts as no type given. The trimming must also cover spaces outside ASCII:
    // U+3000 stands before "dir" and U+00A0 after it. Only acceptance is tested here; what each
    // kind lets through is in the match table.
    for (const char* kind : {"", "  ", "file", "FILE", "\u3000dir\u00a0", "directory", "all", "any", "Any"})
        EXPECT_TRUE(NewMatcher("", "", "", "", kind).has_value()) << kind;
}

// ---- regular-expression messages: one expression per error code ------------

struct RegexCase {
    std::string expr;
    std::string want;  // after "invalid regex: error parsing regexp: "
};

// Prints the expression rather than the message, because many rows share the same wording.
std::ostream& operator<<(std::ostream& os, const RegexCase& c) { return os << c.expr; }

class RegexErrors : public ::testing::TestWithParam<RegexCase> {};

// The common prefix is added here, so the rows hold only the part that varies.
TEST_P(RegexErrors, Message) {
    EXPECT_EQ(errorOf({"", "", "", GetParam().expr}), "invalid regex: error parsing regexp: " + GetParam().want);
}

// The quoted part is sometimes the whole expression (`ab(c`) and sometimes just the offending
// piece (`**`). With two faults the one reached first is reported: "\\C(" names the escape, "*\\C"
// the star. Repeat counts multiply when nested: ten levels of {2} make 2^10 = 1024, over the limit
// of 1000 that also rejects {1001}. Literals such as "\xff" "b" are split because b is a hex digit
// and would join the escape.
INSTANTIATE_TEST_SUITE_P(
    Codes, RegexErrors,
    ::testing::Values(
        RegexCase{"(", "missing closing ): `(`"}, RegexCase{"ab(c", "missing closing ): `ab(c`"},
        RegexCase{"(?:a", "missing closing ): `(?:a`"}, RegexCase{"(?P<n>a", "missing closing ): `(?P<n>a`"},
        RegexCase{"a)", "unexpected ): `a)`"}, RegexCase{"(a))b", "unexpected ): `(a))b`"},
        RegexCase{"x**", "invalid nested repetition operator: `**`"},
        RegexCase{"x{2}{3}", "invalid nested repetition operator: `{2}{3}`"},
        RegexCase{"x+?*", "invalid nested repetition operator: `+?*`"},
        RegexCase{"[z-a]", "invalid character class range: `z-a`"},
        RegexCase{"[[:foo:]]", "invalid character class range: `[:foo:]`"},
        RegexCase{"\\p{Foo}", "invalid character class range: `\\p{Foo}`"},
        RegexCase{"\\8", "invalid escape sequence: `\\8`"}, RegexCase{"\\Z", "invalid escape sequence: `\\Z`"},
        RegexCase{"[a-\\d]", "invalid escape sequence: `\\d`"},
        RegexCase{"\\x{110000}", "invalid escape sequence: `\\x{110000`"},
        RegexCase{"a\\C", "invalid escape sequence: `\\C`"},
        RegexCase{"\\C(", "invalid escape sequence: `\\C`"},
        RegexCase{"*\\C", "missing argument to repetition operator: `*`"},
        RegexCase{"a\\", "trailing backslash at end of expression: ``"},
        RegexCase{"*", "missing argument to repetition operator: `*`"},
        RegexCase{"a|*?", "missing argument to repetition operator: `*?`"},
        RegexCase{"(+)", "missing argument to repetition operator: `+`"},
        RegexCase{"x{1001}", "invalid repeat count: `{1001}`"},
        RegexCase{"x{2,1}", "invalid repeat count: `{2,1}`"},
        RegexCase{"((((((((((x{2}){2}){2}){2}){2}){2}){2}){2}){2}){2})", "invalid repeat count: `{2}`"},
        RegexCase{"(?x", "invalid or unsupported Perl syntax: `(?x`"},
        RegexCase{"(?i", "invalid or unsupported Perl syntax: `(?i`"},
        RegexCase{"(?=a)", "invalid or unsupported Perl syntax: `(?=`"},
        RegexCase{"(?i-)", "invalid or unsupported Perl syntax: `(?i-)`"},
        RegexCase{"(?P=n)", "invalid or unsupported Perl syntax: `(?P`"},
        RegexCase{"(?P<>a)", "invalid named capture: `(?P<>`"},
        RegexCase{"(?P<n!>a)", "invalid named capture: `(?P<n!>`"},
        RegexCase{"(?P<name", "invalid named capture: `(?P<name`"},
        RegexCase{"[a", "missing closing ]: `[a`"}, RegexCase{"x[]", "missing closing ]: `[]`"},
        RegexCase{"[[:alpha:]", "missing closing ]: `[[:alpha:]`"},
        RegexCase{"\xff", "invalid UTF-8: `\xff`"}, RegexCase{"ab\xffz", "invalid UTF-8: `\xffz`"},
        RegexCase{"[\xff]", "invalid UTF-8: `\xff]`"},
        RegexCase{"a(?P<b\xff" "c>d)", "invalid UTF-8: `\xff" "c`"},
        RegexCase{"\\Qa\xff" "b\\Ec", "invalid UTF-8: `\xff" "b`"},
        RegexCase{"a)\xff", "unexpected ): `a)\xff`"},
        RegexCase{"\\pL{1000}", "expression too large: `\\pL{1000}`"}));

TEST(RegexErrors, CaptureNestingIsLimited) {
    // One level past the limit: 1000 nested captures are refused, and the 999 below are accepted.
    // The message quotes the expression in full, all 2000 characters.
    const std::string deep = std::string(1000, '(') + std::string(1000, ')');
    EXPECT_EQ(errorOf({"", "", "", deep}), "invalid regex: error parsing regexp: expression nests too deeply: `" + deep + "`");
    const std::string fine = std::string(999, '(') + "a" + std::string(999, ')');
    EXPECT_EQ(errorOf({"", "", "", fine}), "(accepted)");
    // Groups that do not capture are not counted.
    std::string plain;
    // Twice the depth refused above, so acceptance shows that it is captures that are limited and
    // not nesting as such.
    for (int i = 0; i < 2000; ++i) plain += "(?:";
    plain += "a";
    for (int i = 0; i < 2000; ++i) plain += ")";
    EXPECT_EQ(errorOf({"", "", "", plain}), "(accepted)");
    // A failure before the deep part is reported first.
    EXPECT_EQ(errorOf({"", "", "", "x**" + deep}), "invalid regex: error parsing regexp: invalid nested repetition operator: `**`");
}

TEST(RegexErrors, AcceptedSyntax) {
    // Near misses of the rejected rows. "a{,5}" and "x{1001" are not complete repeat forms, so
    // their braces are literal; in "[]a]" the first ] is a member of the class. "\\\\C" is an
    // escaped backslash followed by a plain C, and within \Q...\E a \C is just text, so neither
    // counts as the refused \C.
    for (const char* expr : {"\\Q*(\\E", "(?i)(?m)^a$", "(?s:.)", "(?U)a+", "\\b\\B\\A\\z", "[[:alpha:]\\d_-]",
                             "\\pN\\p{Greek}\\PL\\p{^Han}", "a{,5}", "x{1001", "\\12\\0\\x41\\x{263a}", "[]a]",
                             "(?P<name>x)", "a{1000}", "\\\\C", "\\QC\\C\\E"})
        EXPECT_EQ(errorOf({"", "", "", expr}), "(accepted)") << expr;
}

// ---- the lists as compiled ------------------------------------------------

TEST(MatcherBehaviour, DefaultMatcherTakesFilesOnly) {
    // Built without NewMatcher; it has to behave like one made from five empty texts.
    Matcher m;
    EXPECT_TRUE(m.Match(P("/d/a"), false));
    EXPECT_FALSE(m.Match(P("/d/a"), true));
}

TEST(MatcherBehaviour, MovedMatcherKeepsItsCriteria) {
    Matcher a = make({"", "", "", "x$"});
    Matcher b = std::move(a);
    EXPECT_TRUE(b.Match(P("/d/ax"), false));
    // The half that catches a lost expression: a matcher left without criteria would accept both
    // files.
    EXPECT_FALSE(b.Match(P("/d/ay"), false));
}

TEST(MatcherBehaviour, OddPathsNeverCrash) {
    // All five criteria are set, and the kind "all" lets directories past the type gate, so both
    // calls in the loop can reach the later checks.
    Matcher m = make({"a", "txt", "*", "a", "all"});
    // Passed as they are, without P(). "/\xc3" ends in the first byte of a two-byte UTF-8
    // sequence. The last path gives its length, 8, because a string built from the literal alone
    // would stop at the NUL after "/a".
    const std::vector<std::string> paths = {"", "/", "//", "a", "a/", "/a.txt/", "\xff", "/\xc3", "/a.\xc3",
                                            std::string(5000, 'a') + ".txt", std::string("/a\0b.txt", 8)};
    for (const auto& p : paths) {
        (void)m.Match(p, false);
        (void)m.Match(p, true);
    }
    // The base name is still "a.txt", so name, extension and glob all hold.
    EXPECT_TRUE(m.Match(P("/d/a.txt/"), false));  // trailing separators are ignored
}

TEST(MatcherBehaviour, ManyThreadsShareOneMatcher) {
    // Sets every test but the type, with non-ASCII case folding in the name and (?i) in the
    // expression, so the threads go through all of them at once on one object.
    Matcher m = make({"ärger", "txt", "*.txt", "(?i)\\.TXT$"});
    std::vector<std::thread> threads;
    std::atomic<int> hits{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Hits on every round: "ÄRGER" folds to the name, and .TXT satisfies extension,
                // glob and expression.
                if (m.Match(P("/d/ÄRGER-" + std::to_string(i) + ".TXT"), false)) ++hits;
                // Must not hit: extension, glob and expression hold, but the name is missing. Any
                // hit here would push the count past 4 * 2000 = 8000.
                if (m.Match(P("/d/other.txt"), false)) ++hits;
            }
        });
    // The threads hold references to m and hits, so they must be joined before the count is read
    // and before those locals go out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(hits.load(), 4 * 2000);
}

}  // namespace
}  // namespace dh
