/*
 * Tests the time conversions. FileTime counts 100-ns ticks from 1601-01-01 (10,000 per
 * millisecond) and converts to and from structDateTime with the day of the week filled in. Dates
 * are valid from 1601 through 30827. Invalid input makes a conversion fail and leaves its output
 * unchanged. DateTimeToUnixSeconds drops milliseconds. ScopedUtcClock overrides CurrentUtcTime for
 * its scope and nests. The tests trace known instants, then walk every day up to 2500.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/SystemTime.h"

namespace kestrion {
namespace {

// 86,400 seconds of 10,000,000 ticks each.
constexpr FileTime kTicksPerDay = 864'000'000'000ULL;

// The day of the week defaults to 0; every field is cast to 16 bits, so 65535 can be built for the
// refusal tests.
structDateTime Record(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int ms = 0, int dayOfWeek = 0) {
    structDateTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.dayOfWeek = static_cast<std::uint16_t>(dayOfWeek);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    t.millisecond = static_cast<std::uint16_t>(ms);
    return t;
}

TEST(SystemTimeFileTime, KnownInstantsBothWays) {
    struct Case {
        structDateTime time;  // with the right day of the week
        FileTime fileTime;
    };
    // Day counts from 1601-01-01: 1970-01-01 is day 134774; the last day of year 30827 is
    // day 73 * 146097 + 27 * 365 + 6 - 1 (73 whole 400-year cycles, then 27 years with six
    // leap days).
    const FileTime lastDay = (73ULL * 146097 + 27 * 365 + 6 - 1);
    // Weekdays count from Sunday as 0, and 1601-01-01 is a Monday, 1. For 1970-01-01, day 134,774
    // gives (134,774 + 1) mod 7 = 4, a Thursday.
    const Case cases[] = {
        {Record(1601, 1, 1, 0, 0, 0, 0, 1), 0},
        {Record(1601, 1, 1, 0, 0, 0, 1, 1), 10'000},
        {Record(1601, 1, 2, 0, 0, 0, 0, 2), kTicksPerDay},
        {Record(1601, 12, 31, 23, 59, 59, 999, 1), 365 * kTicksPerDay - 10'000},
        {Record(1970, 1, 1, 0, 0, 0, 0, 4), 116'444'736'000'000'000ULL},
        {Record(2000, 2, 29, 12, 34, 56, 789, 2), 125'963'012'967'890'000ULL},
        {Record(2000, 3, 1, 0, 0, 0, 0, 3), 125'963'424'000'000'000ULL},
        {Record(30827, 12, 31, 23, 59, 59, 999, 5), (lastDay + 1) * kTicksPerDay - 10'000},
    };
    for (const auto& c : cases) {
        FileTime ft = 0;
        ASSERT_TRUE(DateTimeToFileTime(c.time, ft)) << c.time.year;
        EXPECT_EQ(ft, c.fileTime) << c.time.year << "-" << c.time.month << "-" << c.time.day;
        structDateTime back;
        ASSERT_TRUE(FileTimeToDateTime(c.fileTime, back)) << c.fileTime;
        EXPECT_EQ(back, c.time) << c.fileTime;
    }
}

TEST(SystemTimeFileTime, EveryDayRoundTripsAndWeekdaysFollowEachOther) {
    // Each day from 1601 to 2500 at noon plus a few milliseconds: the date advances by one
    // day at a time through months, leap days and centuries, and the weekday by one.
    structDateTime previous;
    ASSERT_TRUE(FileTimeToDateTime(0, previous));
    // 328,718 days past 1601-01-01 lands in 2500. Each day's time is noon plus 7 ms, that is 432e9
    // + 70,000 ticks, so the time fields are checked too. A date counts as next if it is the next
    // day of the same month or the first of a following month. The round trip back to FileTime is
    // what catches a skipped month end.
    for (FileTime day = 1; day < 328'718; ++day) {
        const FileTime ft = day * kTicksPerDay + 12ULL * 3600 * 10'000'000 + 7 * 10'000;
        structDateTime t;
        ASSERT_TRUE(FileTimeToDateTime(ft, t)) << day;
        ASSERT_EQ(t.dayOfWeek, (previous.dayOfWeek + 1) % 7) << day;
        ASSERT_EQ(t.hour, 12);
        ASSERT_EQ(t.millisecond, 7);
        const bool nextDay =
            t.year == previous.year && t.month == previous.month && t.day == previous.day + 1;
        const bool nextMonth =
            t.day == 1 && ((t.year == previous.year && t.month == previous.month + 1) ||
                           (t.year == previous.year + 1 && t.month == 1 && previous.month == 12 &&
                            previous.day == 31));
        ASSERT_TRUE(nextDay || nextMonth) << t.year << "-" << t.month << "-" << t.day;
        ASSERT_TRUE(IsValidDateTime(t));
        FileTime back = 0;
        ASSERT_TRUE(DateTimeToFileTime(t, back));
        ASSERT_EQ(back, ft) << day;
        previous = t;
    }
    EXPECT_EQ(previous.year, 2500);
}

TEST(SystemTimeFileTime, LeapDays) {
    struct Case {
        int year;
        bool leap;
    };
    // Years divisible by 100 are leap years only when divisible by 400: 1700, 1900 and 2100 are
    // not, 1604, 2000 and 2400 are. The gap from 28 February to 1 March is two days in a leap year
    // and one otherwise.
    const Case cases[] = {{1604, true},  {1700, false}, {1900, false}, {2000, true},
                          {2023, false}, {2024, true},  {2100, false}, {2400, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidDateTime(Record(c.year, 2, 29)), c.leap) << c.year;
        FileTime feb28 = 0, mar1 = 0;
        ASSERT_TRUE(DateTimeToFileTime(Record(c.year, 2, 28), feb28));
        ASSERT_TRUE(DateTimeToFileTime(Record(c.year, 3, 1), mar1));
        EXPECT_EQ(mar1 - feb28, (c.leap ? 2 : 1) * kTicksPerDay) << c.year;
    }
}

TEST(SystemTimeFileTime, RecordsOutsideTheCalendarAreRefused) {
    // Cases cover each field one past its range, months of 30 days, 29 February in non-leap years,
    // and a day on each side of the valid years.
    const structDateTime invalid[] = {
        Record(2024, 13, 1),
        Record(2024, 0, 1),
        Record(2024, 4, 31),
        Record(2024, 6, 31),
        Record(2023, 2, 29),
        Record(1900, 2, 29),
        Record(2024, 1, 0),
        Record(2024, 1, 32),
        Record(2024, 1, 1, 24),
        Record(2024, 1, 1, 0, 60),
        Record(2024, 1, 1, 0, 0, 60),
        Record(2024, 1, 1, 0, 0, 0, 1000),
        Record(1600, 12, 31),
        Record(30828, 1, 1),
        Record(0, 0, 0),
        Record(65535, 65535, 65535, 65535, 65535, 65535, 65535),
    };
    for (const auto& t : invalid) {
        EXPECT_FALSE(IsValidDateTime(t)) << t.year << "-" << t.month << "-" << t.day;
        // The outputs start at values the conversions could not produce from these records, so any
        // write to them shows.
        FileTime ft = 12345;
        EXPECT_FALSE(DateTimeToFileTime(t, ft));
        EXPECT_EQ(ft, 12345u) << "the output must be left alone";
        std::int64_t seconds = 678;
        EXPECT_FALSE(DateTimeToUnixSeconds(t, seconds));
        EXPECT_EQ(seconds, 678);
    }
}

TEST(SystemTimeFileTime, DayOfWeekOfTheInputIsIgnored) {
    FileTime a = 0, b = 0;
    ASSERT_TRUE(DateTimeToFileTime(Record(2024, 3, 5, 1, 2, 3, 4, 0), a));
    // 65535 as the input weekday is ignored; 2024-03-05 comes back as 2, a Tuesday.
    ASSERT_TRUE(DateTimeToFileTime(Record(2024, 3, 5, 1, 2, 3, 4, 65535), b));
    EXPECT_EQ(a, b);
    structDateTime back;
    ASSERT_TRUE(FileTimeToDateTime(a, back));
    EXPECT_EQ(back.dayOfWeek, 2);  // a Tuesday
}

TEST(SystemTimeFileTime, FileTimesPastTheLastYearAreRefused) {
    FileTime last = 0;
    ASSERT_TRUE(DateTimeToFileTime(Record(30827, 12, 31, 23, 59, 59, 999), last));
    structDateTime untouched = Record(2000, 1, 1);
    structDateTime out = untouched;
    // One millisecond past the last valid instant is refused, and so is the largest FileTime; the
    // output keeps its old value both times.
    EXPECT_FALSE(FileTimeToDateTime(last + 10'000, out));
    EXPECT_EQ(out, untouched);
    EXPECT_FALSE(FileTimeToDateTime(std::numeric_limits<FileTime>::max(), out));
    EXPECT_EQ(out, untouched);
    // Ticks below a millisecond are dropped, not rounded.
    ASSERT_TRUE(FileTimeToDateTime(last + 9'999, out));
    EXPECT_EQ(out, Record(30827, 12, 31, 23, 59, 59, 999, 5));
}

TEST(SystemTimeUnixSeconds, AroundTheEpoch) {
    struct Case {
        structDateTime time;
        std::int64_t seconds;
    };
    // Seconds before 1970 are negative: 1601-01-01 is -11,644,473,600, the 116,444,736,000,000,000
    // ticks divided by 10^7. 2038-01-19 03:14:08 is 2^31.
    const Case cases[] = {
        {Record(1970, 1, 1), 0},
        {Record(1970, 1, 1, 0, 0, 1, 999), 1},  // milliseconds do not count
        {Record(1969, 12, 31, 23, 59, 59), -1},
        {Record(1601, 1, 1), -11'644'473'600},
        {Record(2038, 1, 19, 3, 14, 8), 2'147'483'648},
        {Record(2024, 2, 29, 12, 0, 0), 1'709'208'000},
    };
    for (const auto& c : cases) {
        std::int64_t seconds = 0;
        ASSERT_TRUE(DateTimeToUnixSeconds(c.time, seconds));
        EXPECT_EQ(seconds, c.seconds) << c.time.year;
    }
}

// The inner clock hides the outer one only while it lives, and its function runs on every call,
// two calls giving two runs. When both are gone the system clock answers, and it must be within
// two seconds of std::chrono's.
TEST(SystemTimeClock, InstalledClocksNestAndRestore) {
    const structDateTime first = Record(2001, 2, 3, 4, 5, 6, 7, 6);
    const structDateTime second = Record(2002, 3, 4, 5, 6, 7, 8, 1);
    {
        ScopedUtcClock outer([&] { return first; });
        EXPECT_EQ(CurrentUtcTime(), first);
        {
            int calls = 0;
            ScopedUtcClock inner([&] {
                ++calls;
                return second;
            });
            EXPECT_EQ(CurrentUtcTime(), second);
            EXPECT_EQ(CurrentUtcTime(), second);
            EXPECT_EQ(calls, 2);
        }
        EXPECT_EQ(CurrentUtcTime(), first);
    }
    // With no clock installed the system clock answers again.
    const auto systemSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    const structDateTime now = CurrentUtcTime();
    ASSERT_TRUE(IsValidDateTime(now));
    std::int64_t nowSeconds = 0;
    ASSERT_TRUE(DateTimeToUnixSeconds(now, nowSeconds));
    EXPECT_LE(std::abs(nowSeconds - systemSeconds), 2);
}

TEST(SystemTimeClock, SystemClockFillsTheDayOfWeek) {
    const structDateTime now = CurrentUtcTime();
    FileTime ft = 0;
    ASSERT_TRUE(DateTimeToFileTime(now, ft));
    // A FileTime's day number plus 1, mod 7, gives the weekday, since day 0 is a Monday; the
    // system clock's record must agree.
    EXPECT_EQ(now.dayOfWeek, (ft / kTicksPerDay + 1) % 7);
}

}  // namespace
}  // namespace kestrion
