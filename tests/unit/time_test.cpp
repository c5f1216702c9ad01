/*
 * Checks how durations and file times are written as text. Elapsed times need no zone and are
 * tested on their own. File times depend on the process-wide TZ variable, so their tests go
 * through a fixture that sets a zone, makes the code reload it and puts the old one back
 * afterwards. The cases concentrate on zone changes, year boundaries and the ends of the 64-bit
 * range.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

namespace dh {
namespace {

using std::chrono::nanoseconds;

// Half a millisecond rounds up: 499'999 ns is 0s and 500'000 ns is 1ms. Rounding comes before the
// unit is chosen, so 999'600'000 ns reads 1s and not 1000ms.
TEST(ElapsedText, RoundsToTheMillisecondAndDropsTrailingZeros) {
    struct Case {
        int64_t ns;
        const char* want;
    };
    const Case cases[] = {
        {0, "0s"},
        {400'000, "0s"},
        {499'999, "0s"},
        {500'000, "1ms"},
        {1'500'000, "2ms"},
        {850'000'000, "850ms"},
        {999'499'999, "999ms"},
        {999'600'000, "1s"},
        {1'000'000'000, "1s"},
        {2'500'000'000, "2.5s"},
        {60'000'000'000, "1m0s"},
        {61'250'000'000, "1m1.25s"},
        {61'500'000'000, "1m1.5s"},
        {123'004'000'000, "2m3.004s"},
        {3'600'000'000'000, "1h0m0s"},
        {3'661'001'000'000, "1h1m1.001s"},
    };
    for (const Case& c : cases) EXPECT_EQ(elapsedText(nanoseconds(c.ns)), c.want) << c.ns;
}

// Saves TZ before a test and restores it after, even when an assertion fails, since the variable
// outlives the test within the process.
class WithZone : public ::testing::Test {
protected:
    // The reload has to follow setenv, so that times formatted next use the new zone. A test may
    // call this several times.
    void use(const char* tz) {
        setenv("TZ", tz, 1);
        reloadZone();
    }
    void TearDown() override {
        // An unset TZ means the system's default zone, which an empty value does not, so the two
        // are restored differently.
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        reloadZone();
    }
    void SetUp() override {
        if (const char* t = getenv("TZ")) saved_ = t;
    }
    // Holds a copy, because the text getenv points to may change once setenv runs.
    std::optional<std::string> saved_;
};

// TZ strings count hours west of Greenwich as positive, so EST5 prints -05:00 and IST-5:30 prints
// +05:30. The third member of FileTime separates a missing time, written as year 1, from the real
// instant 0 in 1970.
TEST_F(WithZone, Rfc3339UsesTheLocalOffsetAndFewestFractionDigits) {
    use("UTC0");
    EXPECT_EQ(rfc3339(FileTime{}), "0001-01-01T00:00:00Z");
    EXPECT_EQ(rfc3339(FileTime{0, 0, true}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(rfc3339(FileTime{1709647629, 500000000, true}), "2024-03-05T14:07:09.5Z");
    EXPECT_EQ(rfc3339(FileTime{1709647629, 123456789, true}), "2024-03-05T14:07:09.123456789Z");
    EXPECT_EQ(rfc3339(FileTime{1709647629, 1000, true}), "2024-03-05T14:07:09.000001Z");
    EXPECT_EQ(rfc3339(FileTime{-1, 0, true}), "1969-12-31T23:59:59Z");
    use("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(rfc3339(FileTime{1709647629, 0, true}), "2024-03-05T09:07:09-05:00");
    EXPECT_EQ(rfc3339(FileTime{1720188000, 0, true}), "2024-07-05T10:00:00-04:00");
    use("IST-5:30");
    EXPECT_EQ(rfc3339(FileTime{1709647629, 0, true}), "2024-03-05T19:37:09+05:30");
}

TEST_F(WithZone, OffsetIsRightOnBothSidesOfAChangeInsideAnHour) {
    // Lord Howe Island moves by half an hour at 02:00 local standard time,
    // which falls in the middle of a UTC hour.
    use("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0");
    // 2024-10-06 02:00 local standard = 2024-10-05 15:30 UTC.
    const int64_t change = 1728142200;
    // The instants are 15:29 and 15:31 UTC: adding 10:30 gives 01:59, adding 11:00 gives 02:31.
    // Both lie in one UTC hour, so an offset remembered for a whole hour would get one of them
    // wrong.
    EXPECT_EQ(rfc3339(FileTime{change - 60, 0, true}), "2024-10-06T01:59:00+10:30");
    EXPECT_EQ(rfc3339(FileTime{change + 60, 0, true}), "2024-10-06T02:31:00+11:00");
}

TEST_F(WithZone, ExtremeTimesHaveTheirExactDate) {
    // Years of twelve digits at the ends of the 64-bit range; the system
    // gives no zone offset that far out, so they are written in UTC.
    struct Case {
        FileTime t;
        const char* rfc3339;
        const char* dateMinute;
    };
    const Case cases[] = {
        {{INT64_MAX, 999999999, true}, "292277026596-12-04T15:30:07.999999999Z", "292277026596-12-04 15:30"},
        {{INT64_MAX - 86399, 0, true}, "292277026596-12-03T15:30:08Z", "292277026596-12-03 15:30"},
        {{INT64_MIN, 0, true}, "-292277022657-01-27T08:29:52Z", "-292277022657-01-27 08:29"},
        {{INT64_MIN + 1, 1, true}, "-292277022657-01-27T08:29:53.000000001Z", "-292277022657-01-27 08:29"},
        {{int64_t{1} << 62, 0, true}, "146138514283-06-19T07:45:04Z", "146138514283-06-19 07:45"},
    };
    // The expected texts are the same in all three zones, which shows that no offset is applied to
    // these times.
    for (const char* zone : {"UTC0", "<+14>-14", "<-12>12"}) {
        use(zone);
        for (const Case& c : cases) {
            EXPECT_EQ(rfc3339(c.t), c.rfc3339) << zone << " " << c.t.sec;
            std::string s;
            appendDateMinute(s, c.t);
            EXPECT_EQ(s, c.dateMinute) << zone << " " << c.t.sec;
        }
    }
    // Where the zone still applies, its offset carries the date across the
    // end of a year with five digits.
    use("<+14>-14");
    // The instant is 9999-12-31T23:59:59Z, and 14 hours more lead into year 10000.
    EXPECT_EQ(rfc3339(FileTime{253402300799, 0, true}), "10000-01-01T13:59:59+14:00");
    use("<-12>12");
    // The instant is 0001-01-01T00:00:00Z, and 12 hours less lead back to noon in year 0000.
    EXPECT_EQ(rfc3339(FileTime{-62135596800, 0, true}), "0000-12-31T12:00:00-12:00");
}

// Seconds are cut off, not rounded: 14:07:09.999999999 stays 14:07. The function appends, so the
// string is cleared between the two calls.
TEST_F(WithZone, DateMinuteForm) {
    use("UTC0");
    std::string s;
    appendDateMinute(s, FileTime{1709647629, 999999999, true});
    EXPECT_EQ(s, "2024-03-05 14:07");
    s.clear();
    appendDateMinute(s, FileTime{});
    EXPECT_EQ(s, "0001-01-01 00:00");
}

}  // namespace
}  // namespace dh
