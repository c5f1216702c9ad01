/*
 * Checks two text helpers of the progress line against tables of exact results: progressText turns
 * counters and an elapsed time into a sentence, and fitCells cuts text to a number of terminal
 * cells.
 */
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace dh {
namespace {

using std::chrono::milliseconds;

// Skipped comes last and defaults to zero, so just the row that tests it has to pass it.
Stats stats(int64_t files, int64_t dirs, int64_t matches, int64_t errors, int64_t skipped = 0) {
    Stats s;
    s.Files = files;
    s.Dirs = dirs;
    s.Matches = matches;
    s.Errors = errors;
    s.Skipped = skipped;
    return s;
}

// A noun is singular at exactly 1, so 0 takes the plural, and the unreadable part appears when
// Errors is not zero. 61250 ms is 60 s plus 1.25 s, hence 1m1.25s.
TEST(ProgressText, CountsWordsAndElapsedText) {
    struct Case {
        Stats s;
        milliseconds elapsed;
        const char* want;
    };
    const Case cases[] = {
        {stats(0, 0, 0, 0), milliseconds(500), "Scanned 0 files in 0 dirs \u00b7 0 matches \u00b7 500ms"},
        {stats(1, 1, 1, 0), milliseconds(1000), "Scanned 1 file in 1 dir \u00b7 1 match \u00b7 1s"},
        {stats(2, 2, 2, 0), milliseconds(2500), "Scanned 2 files in 2 dirs \u00b7 2 matches \u00b7 2.5s"},
        {stats(88310, 9021, 1204, 3), milliseconds(61250),
         "Scanned 88,310 files in 9,021 dirs \u00b7 1,204 matches \u00b7 3 unreadable \u00b7 1m1.25s"},
        {stats(1234567, 1000, 0, 1), milliseconds(3600000),
         "Scanned 1,234,567 files in 1,000 dirs \u00b7 0 matches \u00b7 1 unreadable \u00b7 1h0m0s"},
        // Skipped entries are the summary's business, not the progress line's.
        {stats(5, 2, 5, 0, 7), milliseconds(700), "Scanned 5 files in 2 dirs \u00b7 5 matches \u00b7 700ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(progressText(c.s, c.elapsed), c.want);
}

TEST(FitCells, CutsWholeCharactersToTheWidth) {
    const std::string dot = "\u00b7";  // two bytes, one cell
    struct Case {
        std::string text;
        int cells;
        std::string want;
    };
    const Case cases[] = {
        {"abc", 10, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"abc", -1, ""},
        {"", 5, ""},
        {"a" + dot + "b", 2, "a" + dot},
        {"a" + dot + "b", 1, "a"},
        {dot + dot + dot, 2, dot + dot},
    };
    for (const auto& c : cases) EXPECT_EQ(fitCells(c.text, c.cells), c.want) << c.text << " in " << c.cells;
}

}  // namespace
}  // namespace dh
