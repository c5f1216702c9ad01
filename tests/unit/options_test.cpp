/*
 * Pins down how command lines become options, which integer and boolean spellings the flag parsers
 * accept, and how the manual text is laid out. The parsing tests hand whole argument lists to
 * parseOptions and look at either the filled options or the exact error text, so a reworded
 * message fails here. The number and boolean tests call the flag parsers directly, without a
 * command line around them. The manual test walks kManual line by line. No test depends on another
 * or on shared state.
 */
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "cli/manual.h"
#include "search/walk.h"

namespace dh {
namespace {

using Args = std::vector<std::string>;

// Folds the three outcomes into one string, so a single table can hold them all. A help request
// arrives as an error too, so it has to be told apart by kind before the text is used.
std::string errorOf(const Args& a) {
    auto r = parseOptions(a);
    if (r) return "<ok>";
    if (r.error().is(ErrorKind::HelpRequested)) return "<help>";
    return r.error().text();
}

// Arguments are read left to right and the first bad one ends the parse: "-bogus" before "-h"
// reports the flag, not help. Checks on the finished options come after that, with -workers before
// -max-results. -version skips the count and range checks, so "-workers 0" passes beside it, but
// "-workers zz" still fails because it cannot be read at all.
TEST(ParseOptions, MessagesInTheOrderTheChecksRun) {
    struct Case {
        Args args;
        std::string want;
    };
    // Messages name a flag with one dash and without its value, so "--bogus=3" is reported as
    // "-bogus". Rejected values are quoted with backslashes doubled.
    const Case cases[] = {
        {{}, "expected a search root and an optional name pattern"},
        {{"a", "b", "c"}, "expected a search root and an optional name pattern"},
        {{"-name", "x", "root", "y"}, "give the name pattern as an argument or with -name, not both"},
        {{"root", "-workers", "0"}, "-workers must be at least 1, got 0"},
        {{"root", "-workers", "-2"}, "-workers must be at least 1, got -2"},
        {{"root", "-max-results", "-1"}, "-max-results must be 0 or greater, got -1"},
        {{"root", "-workers", "0", "-max-results", "-1"}, "-workers must be at least 1, got 0"},
        {{"-bogus", "root"}, "flag provided but not defined: -bogus"},
        {{"--bogus=3", "root"}, "flag provided but not defined: -bogus"},
        {{"-JSON", "root"}, "flag provided but not defined: -JSON"},
        {{"---x"}, "bad flag syntax: ---x"},
        {{"-=x"}, "bad flag syntax: -=x"},
        {{"--=", "root"}, "bad flag syntax: --="},
        {{"root", "-name"}, "flag needs an argument: -name"},
        {{"root", "-workers", "x"}, "invalid value \"x\" for flag -workers: parse error"},
        {{"root", "-workers=9223372036854775808"},
         "invalid value \"9223372036854775808\" for flag -workers: value out of range"},
        {{"root", "-json=yes"}, "invalid boolean value \"yes\" for -json: parse error"},
        {{"root", "-workers", "C:\\x"}, "invalid value \"C:\\\\x\" for flag -workers: parse error"},
        {{"-bogus", "-h"}, "flag provided but not defined: -bogus"},
        {{"-workers", "x", "--help"}, "invalid value \"x\" for flag -workers: parse error"},
        {{"-h"}, "<help>"},
        {{"--h"}, "<help>"},
        {{"-help"}, "<help>"},
        {{"--help"}, "<help>"},
        {{"-help=1"}, "<help>"},
        {{"root", "x", "-json", "--help"}, "<help>"},
        {{"-version", "a", "b", "c"}, "<ok>"},
        {{"-version", "-workers", "0"}, "<ok>"},
        {{"-version", "-workers", "zz"}, "invalid value \"zz\" for flag -workers: parse error"},
        {{"-name", "--", "root", "-json"}, "give the name pattern as an argument or with -name, not both"},
    };
    for (const Case& c : cases) {
        // The brackets keep argument borders visible in a failure message, also around an empty
        // argument.
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        EXPECT_EQ(errorOf(c.args), c.want) << joined;
    }
}

TEST(ParseOptions, OptionsMayStandAnywhereAndTheLastValueWins) {
    // "--size" is boolean and leaves "-ext=c,h" to be read as its own option. The later "-ext md"
    // replaces "c,h" rather than adding to it.
    auto o = parseOptions({"-json", "root", "--size", "-ext=c,h", "name", "-workers", "3", "-ext", "md"});
    ASSERT_TRUE(o) << o.error().text();
    EXPECT_EQ(o->root, "root");
    EXPECT_EQ(o->name, "name");
    EXPECT_TRUE(o->jsonOut);
    EXPECT_TRUE(o->size);
    EXPECT_EQ(o->ext, "md");
    EXPECT_EQ(o->workers, 3);
    EXPECT_EQ(o->kind, "file");
}

TEST(ParseOptions, DefaultsAndValueForms) {
    auto o = parseOptions({"r"});
    ASSERT_TRUE(o);
    // Compared with the function rather than a number, so this checks only that parsing leaves the
    // default in place.
    EXPECT_EQ(o->workers, defaultWorkers());
    EXPECT_EQ(o->maxResults, 0);
    EXPECT_FALSE(o->size || o->jsonOut || o->follow || o->skipHidden || o->quiet || o->showVersion);

    // A boolean never takes the next argument: "false" becomes positional.
    o = parseOptions({"r", "-size", "false"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->size);
    EXPECT_EQ(o->name, "false");
    o = parseOptions({"r", "-size=false"});
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->size);

    // A text option takes the next argument whatever it looks like.
    o = parseOptions({"r", "-name", "-json"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, "-json");
    EXPECT_FALSE(o->jsonOut);

    // Text values are taken byte for byte, also empty.
    o = parseOptions({"-name=", "r", " x "});
    ASSERT_TRUE(o);
    // The empty "-name=" does not clash with the positional name, which keeps its spaces.
    EXPECT_EQ(o->name, " x ");

    // After a bare "--" everything is positional; "--" itself is not.
    o = parseOptions({"--", "-root-", "-json"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->root, "-root-");
    EXPECT_EQ(o->name, "-json");
    EXPECT_FALSE(o->jsonOut);

    // A lone "-" is a positional argument; an empty argument too.
    o = parseOptions({"-", ""});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->root, "-");
    EXPECT_EQ(o->name, "");
}

// The prefix picks the base: "010" is octal, 1*8+0 = 8, so "08" fails on its digit. An underscore
// may stand between digits or right after a prefix, as in "0x_1f", but not doubled, leading or
// trailing.
TEST(ParseInteger, AcceptsEveryBaseAndUnderscores) {
    struct Case {
        const char* in;
        int64_t want;  // ignored when err is set
        const char* err;
    };
    // The range is lopsided by one: 9223372036854775808 fits only with a minus sign.
    const Case cases[] = {
        {"0", 0, nullptr},        {"010", 8, nullptr},     {"0x10", 16, nullptr},
        {"0X1f", 31, nullptr},    {"0o17", 15, nullptr},   {"0b101", 5, nullptr},
        {"+7", 7, nullptr},       {"-0x10", -16, nullptr}, {"1_000", 1000, nullptr},
        {"0x_1f", 31, nullptr},   {"0_7", 7, nullptr},     {"9223372036854775807", INT64_MAX, nullptr},
        {"-9223372036854775808", INT64_MIN, nullptr},
        {"", 0, "parse error"},   {"-", 0, "parse error"}, {"1__0", 0, "parse error"},
        {"_1", 0, "parse error"}, {"1_", 0, "parse error"}, {"0x", 0, "parse error"},
        {"08", 0, "parse error"}, {"1.5", 0, "parse error"}, {" 1", 0, "parse error"},
        {"0b102", 0, "parse error"}, {"+_1", 0, "parse error"},
        {"9223372036854775808", 0, "value out of range"},
        {"-9223372036854775809", 0, "value out of range"},
        {"99999999999999999999999", 0, "value out of range"},
    };
    for (const Case& c : cases) {
        auto r = flags::parseInteger(c.in);
        if (c.err) {
            // ASSERT leaves the test at once, so error() is never read from a success.
            ASSERT_FALSE(r) << c.in;
            EXPECT_EQ(r.error().text(), c.err) << c.in;
        } else {
            ASSERT_TRUE(r) << c.in;
            EXPECT_EQ(*r, c.want) << c.in;
        }
    }
}

TEST(ParseBoolean, TwelveForms) {
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(flags::parseBoolean(t), true) << t;
    for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(flags::parseBoolean(f), false) << f;
    // Case is not folded and blanks are not trimmed: "True" is accepted, "tRUE" and " true" are
    // not.
    for (const char* bad : {"", "yes", "tRUE", "2", " true"}) EXPECT_FALSE(flags::parseBoolean(bad)) << bad;
}

TEST(Manual, LayoutRules) {
    std::string_view m = kManual;
    ASSERT_FALSE(m.empty());
    // The loop below relies on this final newline: each find then succeeds, and the last start
    // equals m.size().
    EXPECT_EQ(m.back(), '\n');
    size_t lines = 0;
    std::vector<std::string> sections;
    size_t start = 0;
    while (start < m.size()) {
        size_t end = m.find('\n', start);
        std::string_view line = m.substr(start, end - start);
        ++lines;
        // Width is counted in bytes, so a non-ASCII character takes more than one of the 80.
        EXPECT_LE(line.size(), 80u) << line;
        // Any unindented text counts as a heading, so a stray line at the margin breaks the
        // section comparison at the end.
        if (!line.empty() && line[0] != ' ') sections.emplace_back(line);
        // An option entry: the option at column 5, its description at 25.
        if (line.size() > 5 && line.substr(0, 5) == "    -" && line.size() > 24) {
            // Columns count from 1, so index 23 is column 24, the gap before the description.
            // Entries of 24 bytes or fewer are not checked.
            EXPECT_EQ(line[23], ' ') << line;
            EXPECT_NE(line[24], ' ') << line;
        }
        start = end + 1;
    }
    EXPECT_GE(lines, 80u);
    EXPECT_LE(lines, 110u);
    const std::vector<std::string> want = {"NAME",   "USAGE",       "ARGUMENTS", "WHAT TO MATCH", "WHERE TO LOOK",
                                           "OUTPUT", "PERFORMANCE", "OTHER",     "EXAMPLES",      "EXIT CODES"};
    EXPECT_EQ(sections, want);
}

}  // namespace
}  // namespace dh
