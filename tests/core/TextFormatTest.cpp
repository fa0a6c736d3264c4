/*
 * Pins the exact text produced by the shared formatting helpers: whole numbers, reals with a
 * caller-chosen decimal mark, zero padding, millisecond durations, and date and time records. Each
 * case is checked through the public functions alone, with the failing input streamed so a
 * mismatch names its case. The date tests fix the process time zone with ScopedTimeZone, through
 * the fixture or a local one, so that turning a record into calendar time gives the same fields on
 * any machine. The expected dates assume a day/month/year locale with a 24-hour clock and English
 * day and month names.
 */
#include <gtest/gtest.h>

#include "support/ScopedTimeZone.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "core/TextFormat.h"
#include "platform/Text.h"

namespace kestrion {
namespace {

// The int64 minimum has a magnitude one past the maximum, so negating it as an int64 would
// overflow; its case checks that all nineteen digits still come out.
TEST(TextFormatInteger, DigitsOfWholeNumbers) {
    EXPECT_EQ(FormatInteger(0), u"0");
    EXPECT_EQ(FormatInteger(7), u"7");
    EXPECT_EQ(FormatInteger(10), u"10");
    EXPECT_EQ(FormatInteger(1234567890123), u"1234567890123");
    EXPECT_EQ(FormatInteger(std::numeric_limits<std::int64_t>::max()), u"9223372036854775807");
    EXPECT_EQ(FormatInteger(-42), u"-42");
    EXPECT_EQ(FormatInteger(std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808");
}

TEST(TextFormatReal, TrailingAndLeadingZeros) {
    struct Case {
        double value;
        char16_t separator;
        std::u16string text;
    };
    // Worked rounding: 1.234567896 rounds at the eighth fraction digit to 1.23456790, and the
    // trailing zero then goes, giving 1.2345679. 2.999999999 rounds to 3.00000000, so every
    // fraction digit drops and the separator with them. 1e15 + 0.5 is below 2^53, so the .5 is
    // held exactly and survives.
    const Case cases[] = {
        // Whole numbers keep the zeros that end them.
        {12, u'.', u"12"},
        {20, u'.', u"20"},
        {100, u'.', u"100"},
        {1000000, u'.', u"1000000"},
        {-20, u'.', u"-20"},
        // Only the zeros that end the fraction go, and the zero before the separator.
        {10.5, u'.', u"10.5"},
        {100.25, u'.', u"100.25"},
        {0.5, u'.', u".5"},
        {0.1, u'.', u".1"},
        {1.05, u'.', u"1.05"},
        {-2.25, u'.', u"-2.25"},
        {-0.5, u'.', u"-.5"},
        {10.5, u',', u"10,5"},
        {-0.75, u',', u"-,75"},
        // Below a tenth, either sign, reads "0".
        {0.05, u'.', u"0"},
        {0.0999999, u'.', u"0"},
        {-0.05, u'.', u"0"},
        {0.0, u'.', u"0"},
        {-0.0, u'.', u"0"},
        // Eight fraction digits at most, rounded rather than cut.
        {1.23456789123, u'.', u"1.23456789"},
        {1.234567896, u'.', u"1.2345679"},
        {10.1, u'.', u"10.1"},
        {0.3, u'.', u".3"},
        {2.999999999, u'.', u"3"},
        {1e15 + 0.5, u'.', u"1000000000000000.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatReal(c.value, c.separator), c.text) << c.value;
    }
}

TEST(TextFormatReal, HugeAndNonFiniteValuesGiveAText) {
    // Every integer digit of the binary value is written; nothing overflows or loops.
    const std::u16string huge = FormatReal(1e300, u'.');
    // 10^300 has 301 digits. The double nearest 1e300 is not exactly that power, so only its
    // leading digits are pinned.
    ASSERT_EQ(huge.size(), 301u);
    EXPECT_EQ(huge.substr(0, 17), u"10000000000000000");
    EXPECT_EQ(huge.find_first_not_of(u"0123456789"), std::u16string::npos);
    EXPECT_EQ(FormatReal(-1e300, u'.'), u"-" + huge);
    // DBL_MAX is about 1.797e308, which has 309 integer digits.
    EXPECT_EQ(FormatReal(DBL_MAX, u'.').size(), 309u);
    // 9.3e18 is above the int64 maximum of about 9.22e18, so this text cannot come from a
    // conversion through int64.
    EXPECT_EQ(FormatReal(9.3e18, u'.'), u"9300000000000000000");  // beyond a signed 64-bit
    EXPECT_EQ(FormatReal(std::numeric_limits<double>::infinity(), u'.'), u"inf");
    EXPECT_EQ(FormatReal(-std::numeric_limits<double>::infinity(), u'.'), u"-inf");
    EXPECT_EQ(FormatReal(std::nan(""), u'.'), u"nan");
    // Infinity keeps its sign, but NaN reads "nan" whichever sign bit it has.
    EXPECT_EQ(FormatReal(-std::nan(""), u'.'), u"nan");
}

// The width is a minimum only: a text already that long or longer is returned as it is, and a
// width of 0 changes nothing.
TEST(TextFormatPad, ZerosInFrontUpToTheWidth) {
    EXPECT_EQ(PadWithZeros(u"12", 4), u"0012");
    EXPECT_EQ(PadWithZeros(u"1234", 4), u"1234");
    EXPECT_EQ(PadWithZeros(u"12345", 4), u"12345");
    EXPECT_EQ(PadWithZeros(u"", 3), u"000");
    EXPECT_EQ(PadWithZeros(u"7", 0), u"7");
    // The temporary record name pads the record number: record 10 must not become 0001.
    EXPECT_EQ(PadWithZeros(FormatReal(10, u'.'), 4), u"0010");
}

// Worked duration rules: fields are unpadded, so 2005 ms is "2.5" and 2500 ms is "2.500". A zero
// seconds field leaves only the colon, as in 60000 giving "1:". For the int64 minimum, the
// magnitude 9223372036854775808 ms splits as 9223372036854775 s and 808 ms. That is 2562047788015
// h with 775 s left over, which is 12 min 55 s.
TEST(TextFormatDuration, UnpaddedFields) {
    struct Case {
        std::int64_t ms;
        std::u16string text;
    };
    const Case cases[] = {
        {0, u"0ms"},
        {500, u"500ms"},
        {999, u"999ms"},
        {1000, u"1"},
        {2000, u"2"},
        {2005, u"2.5"},
        {2500, u"2.500"},
        {59999, u"59.999"},
        {60000, u"1:"},
        {61000, u"1:1"},
        {61001, u"1:1.1"},
        {3600000, u"1:"},
        {3600999, u"1:"},  // no whole second: the milliseconds are not written
        {3605000, u"1:5"},
        {3660000, u"1:1:"},
        {3661001, u"1:1:1.1"},
        {(23 * 3600 + 59 * 60 + 59) * 1000LL + 999, u"23:59:59.999"},
        {100LL * 3600000, u"100:"},
        {-500, u"-500ms"},
        {-61000, u"-1:1"},
        {std::numeric_limits<std::int64_t>::min(), u"-2562047788015:12:55.808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDuration(c.ms), c.text) << c.ms;
    }
}

using test::ScopedTimeZone;

// Only the date and time fields are set. Each argument is cast to uint16, so every test value has
// to fit; 65535 is the largest.
structDateTime Record(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int ms = 0) {
    structDateTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    t.millisecond = static_cast<std::uint16_t>(ms);
    return t;
}

// Every test in this fixture runs with TZ set to "UTC0", so calendar time zero is midnight on 1
// January 1970.
class TextFormatDates : public ::testing::Test {
protected:
    ScopedTimeZone zone_{"UTC0"};
};

// Day and month are padded to two digits but the year is not clipped, as 30827 shows. The
// milliseconds are written unpadded, so 5 becomes ".5".
TEST_F(TextFormatDates, DateAndTimeOfAValidRecord) {
    EXPECT_EQ(FormatDate(Record(2024, 3, 5, 14, 3, 7, 5)), u"05/03/2024");
    EXPECT_EQ(FormatDate(Record(1900, 1, 1)), u"01/01/1900");
    EXPECT_EQ(FormatDate(Record(2024, 2, 29)), u"29/02/2024");
    EXPECT_EQ(FormatDate(Record(30827, 12, 31)), u"31/12/30827");
    // The milliseconds follow the locale's time of day unpadded.
    EXPECT_EQ(FormatTime(Record(2024, 3, 5, 14, 3, 7, 5)), u"14:03:07.5");
    EXPECT_EQ(FormatTime(Record(2024, 3, 5, 0, 0, 0, 0)), u"00:00:00.0");
    EXPECT_EQ(FormatTime(Record(2024, 3, 5, 23, 59, 59, 999)), u"23:59:59.999");
}

TEST_F(TextFormatDates, LongDateNamesTheRightWeekday) {
    struct Case {
        structDateTime time;
        const char* weekday;
        const char* month;
    };
    // The record's day of the week is not trusted: it is left at 0 (Sunday) here.
    const Case cases[] = {
        {Record(2024, 3, 5), "Tuesday", "March"},
        {Record(2024, 2, 29), "Thursday", "February"},
        {Record(1900, 1, 1), "Monday", "January"},
        {Record(1969, 12, 31), "Wednesday", "December"},
        {Record(2000, 2, 29), "Tuesday", "February"},
        {Record(2100, 3, 1), "Monday", "March"},
    };
    // Only the presence of the weekday, the month and the year is checked, not their order or
    // punctuation. The cases cover a 400-year leap day (2000), a non-leap century (2100) and a
    // date before calendar time zero (1969).
    for (const auto& c : cases) {
        const std::string text = ToUtf8(FormatLongDate(c.time));
        EXPECT_NE(text.find(c.weekday), std::string::npos) << text;
        EXPECT_NE(text.find(c.month), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(c.time.year)), std::string::npos) << text;
    }
}

// Each record breaks exactly one field, except the all-65535 record. 2023 is not a leap year, and
// 1900 is a century not divisible by 400. Hour 24, minute 60, second 60 and millisecond 1000 are
// each one past their range. All three formatters must return an empty text for every case.
TEST_F(TextFormatDates, RecordsOutsideTheCalendarAreRefused) {
    const structDateTime invalid[] = {
        Record(2024, 13, 1),
        Record(2024, 0, 1),
        Record(2024, 1, 0),
        Record(2024, 1, 32),
        Record(2024, 4, 31),
        Record(2023, 2, 29),
        Record(1900, 2, 29),
        Record(2024, 1, 1, 24),
        Record(2024, 1, 1, 0, 60),
        Record(2024, 1, 1, 0, 0, 60),
        Record(2024, 1, 1, 0, 0, 0, 1000),
        Record(65535, 65535, 65535),
    };
    for (const auto& t : invalid) {
        EXPECT_EQ(FormatDate(t), u"") << t.year << "-" << t.month << "-" << t.day;
        EXPECT_EQ(FormatTime(t), u"") << t.hour << ":" << t.minute << ":" << t.second;
        EXPECT_EQ(FormatLongDate(t), u"") << t.year << "-" << t.month << "-" << t.day;
    }
}

// Years below 1900 are replaced by calendar time zero before any field is checked. Month 13 and
// all-zero fields therefore still give 1 January 1970, which was a Thursday.
TEST_F(TextFormatDates, YearsBefore1900ShowCalendarTimeZero) {
    // Whatever the other fields hold, even outside the calendar; the milliseconds are kept.
    for (const auto& t :
         {Record(0, 0, 0), Record(1899, 12, 31, 23, 59, 59), Record(1601, 13, 40, 30)}) {
        EXPECT_EQ(FormatDate(t), u"01/01/1970");
        EXPECT_EQ(FormatTime(t), u"00:00:00.0");
        EXPECT_NE(ToUtf8(FormatLongDate(t)).find("Thursday"), std::string::npos);
    }
    EXPECT_EQ(FormatTime(Record(1800, 1, 1, 5, 6, 7, 42)), u"00:00:00.42");
}

// EST5 is five hours west of UTC with no summer time, so calendar time zero reads 19:00 on 31
// December 1969.
TEST(TextFormatLocalTime, FieldsAreReadAsLocalTimeAndZeroIsLocal) {
    ScopedTimeZone zone("EST5");
    // The record's fields are shown as they are, not shifted by the zone.
    EXPECT_EQ(FormatDate(Record(2024, 3, 5, 1, 0, 0)), u"05/03/2024");
    EXPECT_EQ(FormatTime(Record(2024, 3, 5, 1, 2, 3, 4)), u"01:02:03.4");
    // Calendar time 0 is the evening before in a zone west of Greenwich.
    EXPECT_EQ(FormatDate(Record(1850, 6, 1)), u"31/12/1969");
    EXPECT_EQ(FormatTime(Record(1850, 6, 1)), u"19:00:00.0");
}

// July 2024 falls in this zone's summer time and January does not, yet both show 14:00. 14 July
// 2024 was a Sunday.
TEST(TextFormatLocalTime, SummerTimeDoesNotShiftTheFields) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(FormatTime(Record(2024, 7, 14, 14, 0, 0, 250)), u"14:00:00.250");
    EXPECT_EQ(FormatTime(Record(2024, 1, 14, 14, 0, 0, 250)), u"14:00:00.250");
    EXPECT_EQ(FormatDate(Record(2024, 7, 14, 23, 30)), u"14/07/2024");
    EXPECT_NE(ToUtf8(FormatLongDate(Record(2024, 7, 14, 23, 30))).find("Sunday"),
              std::string::npos);
}

}  // namespace
}  // namespace kestrion
