/*
 * Tests the statistics of a report: the texts ComputeStatistics gives for a span of records, and
 * the pieces it relies on, namely StatisticsCalendarSeconds, which turns a record time into
 * seconds, FormatTestingPeriod, which shows a span of seconds, and StatisticsInputs, which builds
 * the options from display settings. The helpers build options and records with only the fields
 * each test reads. Each test compares whole formatted texts, so notation, unit label and rounding
 * are checked together. One test sets a daylight-saving time zone for its scope to show the period
 * does not follow the local zone.
 */
#include <gtest/gtest.h>

#include "support/ScopedTimeZone.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/Catalogues.h"
#include "report/ReportTestSupport.h"
#include "report/Statistics.h"

namespace kestrion {
namespace {

using test::MakeTime;

// Scientific notation with four decimals, as in "1.2340e-3" (the exponent printed there is -3, not
// fixedExponent). The default SI unit with a TQ6 meter prints values as stored; tests pass
// kUnitCgs to see the conversion.
structStatisticsInputs Scientific4(std::int64_t displayUnit = kUnitSI,
                                   std::int64_t meterKind = kMeterTQ6) {
    structStatisticsInputs inputs;
    inputs.notationKind = 1;
    inputs.fixedExponent = -4;
    inputs.digits = 4;
    inputs.displayUnit = displayUnit;
    inputs.meterKind = meterKind;
    return inputs;
}

// Only the corrected value and the time are set, so the value statistics read correctedValue.
// Records that share the default time give a zero period.
CMeasurement Record(double corrected,
                    const structDateTime& time = MakeTime(2024, 1, 1, 0, 0, 0, 0)) {
    CMeasurement record;
    record.correctedValue = CGreat(corrected);
    record.time = time;
    return record;
}

// The corrected value is fixed at 1e-3, so tests built on these records look only at position and
// depth.
CMeasurement Placed(double x, double y, double depth) {
    CMeasurement record = Record(1e-3);
    record.positionX = CGreat(x);
    record.positionY = CGreat(y);
    record.depth = CGreat(depth);
    return record;
}

// The values are not sorted, so an extreme cannot be found just by taking the first or last
// record. Their mean is (3+1+4+2)/4 = 2.5e-3.
std::vector<CMeasurement> FourValues() {
    return {Record(3e-3), Record(1e-3), Record(4e-3), Record(2e-3)};
}

// With no records only the count is filled ("0"), and every other text stays "Not Available".
TEST(Statistics, EmptyListKeepsTheInitialTexts) {
    const structStatisticsTexts texts =
        ComputeStatistics(std::span<const CMeasurement>{}, Scientific4());
    EXPECT_EQ(texts.count, u"0");
    for (const std::u16string* value :
         {&texts.period, &texts.maximum, &texts.minimum, &texts.average, &texts.deviation,
          &texts.depthMinimum, &texts.depthMaximum, &texts.positionMinimumX,
          &texts.positionMinimumY, &texts.positionMaximumX, &texts.positionMaximumY,
          &texts.intervalX, &texts.intervalY}) {
        EXPECT_EQ(*value, u"Not Available");
    }
}

// One record gives a zero deviation, printed as a bare "0", and a zero period. The interval texts
// come from the inputs, not the records, and are printed with six decimals.
TEST(Statistics, SingleRecordIsItsOwnExtremeAndMean) {
    CMeasurement record = Placed(2.0, -1.5, 0.75);
    record.correctedValue = CGreat(1.234e-3);
    structStatisticsInputs inputs = Scientific4();
    inputs.minimumIntervalX = 0.25;
    inputs.minimumIntervalY = 0.0;
    const structStatisticsTexts texts =
        ComputeStatistics(std::span<const CMeasurement>(&record, 1), inputs);
    EXPECT_EQ(texts.count, u"1");
    EXPECT_EQ(texts.period, u"00 m 00 s");
    EXPECT_EQ(texts.maximum, u"1.2340e-3 SI");
    EXPECT_EQ(texts.minimum, u"1.2340e-3 SI");
    EXPECT_EQ(texts.average, u"1.2340e-3 SI");
    EXPECT_EQ(texts.deviation, u"0 SI");
    EXPECT_EQ(texts.depthMinimum, u"7.5000e-1");
    EXPECT_EQ(texts.depthMaximum, u"7.5000e-1");
    EXPECT_EQ(texts.positionMinimumX, u"2.0000");
    EXPECT_EQ(texts.positionMaximumY, u"-1.5000");
    EXPECT_EQ(texts.intervalX, u"0.250000");
    EXPECT_EQ(texts.intervalY, u"0.000000");
}

// The sort order must not matter, so the reversed list must give structStatisticsTexts equal to
// the first in every field.
TEST(Statistics, ExtremesMeanAndPopulationDeviation) {
    const std::vector<CMeasurement> records = FourValues();
    const structStatisticsTexts texts = ComputeStatistics(records, Scientific4());
    EXPECT_EQ(texts.count, u"4");
    EXPECT_EQ(texts.maximum, u"4.0000e-3 SI");
    EXPECT_EQ(texts.minimum, u"1.0000e-3 SI");
    EXPECT_EQ(texts.average, u"2.5000e-3 SI");
    // sqrt(((1.5)^2 + (0.5)^2 + (0.5)^2 + (1.5)^2) / 4) x 1e-3, not the sample deviation.
    EXPECT_EQ(texts.deviation, u"1.1180e-3 SI");

    // The order of the list changes no figure.
    const std::vector<CMeasurement> reversed(records.rbegin(), records.rend());
    EXPECT_EQ(ComputeStatistics(reversed, Scientific4()), texts);
}

// For a TQ6 meter shown in cgs, each value is divided by 4π, so 4e-3 / 12.566 = 3.1831e-4 and 1e-3
// / 12.566 = 7.9577e-5. For a TQ4 meter the numbers are kept and only the unit label changes.
TEST(Statistics, CgsDisplayDividesOnlyForSecondGenerationMeters) {
    const std::vector<CMeasurement> records = FourValues();
    const structStatisticsTexts converted =
        ComputeStatistics(records, Scientific4(kUnitCgs, kMeterTQ6));
    EXPECT_EQ(converted.maximum, u"3.1831e-4 cgs");
    EXPECT_EQ(converted.minimum, u"7.9577e-5 cgs");
    EXPECT_EQ(converted.average, u"1.9894e-4 cgs");
    EXPECT_EQ(converted.deviation, u"8.8970e-5 cgs");

    const structStatisticsTexts asDelivered =
        ComputeStatistics(records, Scientific4(kUnitCgs, kMeterTQ4));
    EXPECT_EQ(asDelivered.maximum, u"4.0000e-3 cgs");
    EXPECT_EQ(asDelivered.deviation, u"1.1180e-3 cgs");

    // Depths and positions are never converted.
    std::vector<CMeasurement> placed = {Placed(3, 4, 5)};
    EXPECT_EQ(ComputeStatistics(placed, Scientific4(kUnitCgs, kMeterTQ6)).depthMaximum, u"5.0000");
}

// Engineering notation keeps the exponent a multiple of three, so 0.5 prints as 500.00e-3, with
// digits = 2 decimals.
TEST(Statistics, ValuesUseTheReportNotation) {
    structStatisticsInputs inputs = Scientific4();
    inputs.notationKind = 0;  // engineering
    inputs.digits = 2;
    std::vector<CMeasurement> records = {Record(0.5), Record(1.5e-3)};
    const structStatisticsTexts texts = ComputeStatistics(records, inputs);
    EXPECT_EQ(texts.maximum, u"500.00e-3 SI");
    EXPECT_EQ(texts.minimum, u"1.50e-3 SI");
}

// The extremes of each axis are taken on their own: minimum X comes from the first record while
// minimum Y comes from the second, so no single record holds all the extremes.
TEST(Statistics, PositionExtremesAreFoundAxisByAxis) {
    std::vector<CMeasurement> records = {Placed(0, 5, -2.5), Placed(3, 1, 7)};
    const structStatisticsTexts texts = ComputeStatistics(records, Scientific4());
    EXPECT_EQ(texts.positionMinimumX, u"0");
    EXPECT_EQ(texts.positionMinimumY, u"1.0000");
    EXPECT_EQ(texts.positionMaximumX, u"3.0000");
    EXPECT_EQ(texts.positionMaximumY, u"5.0000");
    EXPECT_EQ(texts.depthMinimum, u"-2.5000");
    EXPECT_EQ(texts.depthMaximum, u"7.0000");
}

// Under an hour the period prints as minutes and seconds, under a day as hours, minutes and
// seconds, and from a day on as days, hours and minutes. From a day on the seconds are dropped (1
// d 01 h 01 m 01 s shows as "1 d 01 h 01 m"). 2020 to 2024 is 366 + 3 × 365 = 1461 days. The 1899
// record counts as 0, so the 1970 record one minute after the epoch gives 60 s.
TEST(Statistics, PeriodSpansTheEarliestToTheLatestRecord) {
    struct Case {
        structDateTime first;
        structDateTime second;
        std::u16string period;
    };
    const Case cases[] = {
        {MakeTime(2024, 5, 1, 10, 0, 0, 0), MakeTime(2024, 5, 1, 10, 59, 59, 0), u"59 m 59 s"},
        {MakeTime(2024, 5, 1, 10, 0, 0, 0), MakeTime(2024, 5, 1, 11, 0, 0, 0), u"01 h 00 m 00 s"},
        {MakeTime(2024, 5, 1, 10, 0, 0, 0), MakeTime(2024, 5, 2, 11, 0, 0, 0), u"1 d 01 h 00 m"},
        {MakeTime(2024, 5, 1, 10, 0, 0, 0), MakeTime(2024, 5, 1, 10, 2, 5, 0), u"02 m 05 s"},
        {MakeTime(2024, 5, 1, 10, 0, 0, 0), MakeTime(2024, 5, 1, 11, 2, 5, 0), u"01 h 02 m 05 s"},
        {MakeTime(2024, 5, 1, 10, 0, 0, 0), MakeTime(2024, 5, 2, 11, 1, 1, 0), u"1 d 01 h 01 m"},
        // The latest record may come first; milliseconds are ignored.
        {MakeTime(2024, 5, 1, 10, 0, 1, 0), MakeTime(2024, 5, 1, 10, 0, 0, 999), u"00 m 01 s"},
        // Across a leap day and a year end.
        {MakeTime(2024, 2, 28, 12, 0, 0, 0), MakeTime(2024, 3, 1, 12, 0, 0, 0), u"2 d 00 h 00 m"},
        {MakeTime(2023, 12, 31, 23, 0, 0, 0), MakeTime(2024, 1, 1, 1, 0, 0, 0), u"02 h 00 m 00 s"},
        {MakeTime(2020, 1, 1, 0, 0, 0, 0), MakeTime(2024, 1, 1, 0, 0, 0, 0), u"1461 d 00 h 00 m"},
        // A year before 1900 counts as calendar time 0.
        {MakeTime(1899, 12, 31, 0, 0, 0, 0), MakeTime(1970, 1, 1, 0, 1, 0, 0), u"01 m 00 s"},
    };
    for (const Case& c : cases) {
        std::vector<CMeasurement> records = {Record(1e-3, c.first), Record(2e-3, c.second)};
        // The first record's day, month and hour are streamed so a failure names its case.
        EXPECT_EQ(ComputeStatistics(records, Scientific4()).period, c.period)
            << c.first.day << "/" << c.first.month << " " << c.first.hour;
    }
}

using test::ScopedTimeZone;

// The two local wall-clock times are three hours apart by their fields. A period of 03 h rather
// than 02 h shows the times are counted as UTC fields, not converted through the local zone.
TEST(Statistics, PeriodIgnoresDaylightSavingChangesOfTheLocalZone) {
    // Central European time springs forward at 01:00 UTC on 31 March 2024.
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    std::vector<CMeasurement> records = {Record(1e-3, MakeTime(2024, 3, 31, 0, 30, 0, 0)),
                                         Record(2e-3, MakeTime(2024, 3, 31, 3, 30, 0, 0))};
    EXPECT_EQ(ComputeStatistics(records, Scientific4()).period, u"03 h 00 m 00 s");
}

// Fields out of range carry over: month 13 rolls into next January, month 0 into the previous
// December, and day 0 at hour 24 lands on March 1. Milliseconds are dropped (…56.789 counts as
// …56). A year before 1900 gives 0, while 1900 itself is negative.
TEST(StatisticsCalendarSeconds, CountsUtcSecondsAndCarriesOutOfRangeFields) {
    EXPECT_EQ(StatisticsCalendarSeconds(MakeTime(1970, 1, 1, 0, 0, 0, 0)), 0);
    EXPECT_EQ(StatisticsCalendarSeconds(MakeTime(2000, 1, 1, 0, 0, 0, 0)), 946684800);
    EXPECT_EQ(StatisticsCalendarSeconds(MakeTime(2024, 2, 29, 12, 34, 56, 789)), 1709210096);
    EXPECT_EQ(StatisticsCalendarSeconds(MakeTime(1900, 1, 1, 0, 0, 0, 0)), -2208988800);
    EXPECT_EQ(StatisticsCalendarSeconds(MakeTime(1899, 6, 1, 0, 0, 0, 0)), 0);
    EXPECT_EQ(StatisticsCalendarSeconds(MakeTime(2023, 13, 1, 0, 0, 0, 0)),
              StatisticsCalendarSeconds(MakeTime(2024, 1, 1, 0, 0, 0, 0)));
    EXPECT_EQ(StatisticsCalendarSeconds(MakeTime(2024, 0, 1, 0, 0, 0, 0)),
              StatisticsCalendarSeconds(MakeTime(2023, 12, 1, 0, 0, 0, 0)));
    EXPECT_EQ(StatisticsCalendarSeconds(MakeTime(2024, 3, 0, 24, 0, 0, 0)),
              StatisticsCalendarSeconds(MakeTime(2024, 3, 1, 0, 0, 0, 0)));
}

// Each pattern is tested at the second where it changes (3599/3600 and 86399/86400). A negative
// span keeps its sign before the first field: -125 prints as "-02 m 05 s".
TEST(FormatTestingPeriod, PatternsAtTheirBoundaries) {
    EXPECT_EQ(FormatTestingPeriod(0), u"00 m 00 s");
    EXPECT_EQ(FormatTestingPeriod(3599), u"59 m 59 s");
    EXPECT_EQ(FormatTestingPeriod(3600), u"01 h 00 m 00 s");
    EXPECT_EQ(FormatTestingPeriod(86399), u"23 h 59 m 59 s");
    EXPECT_EQ(FormatTestingPeriod(86400), u"1 d 00 h 00 m");
    EXPECT_EQ(FormatTestingPeriod(90061), u"1 d 01 h 01 m");
    EXPECT_EQ(FormatTestingPeriod(-125), u"-02 m 05 s");
}

// The unit is looked up in the units map under displayedCharacteristic, so the time-period entry
// is ignored. The notation triple maps in order onto notationKind, fixedExponent and digits, and
// the two numbers passed become the minimum intervals.
TEST(StatisticsInputs, TakeTheUnitOfTheDisplayedCharacteristic) {
    structDisplaySettings display;
    display.units = {{kCommandTimePeriod, kUnitMillisecond}, {kCommandSusceptibility, kUnitCgs}};
    display.displayedCharacteristic = kCommandSusceptibility;
    display.meterKind = kMeterTQ4;
    display.notation = {2, -6, 3};
    const structStatisticsInputs inputs = StatisticsInputs(display, 0.5, 0.25);
    EXPECT_EQ(inputs.displayUnit, kUnitCgs);
    EXPECT_EQ(inputs.meterKind, kMeterTQ4);
    EXPECT_EQ(inputs.notationKind, 2);
    EXPECT_EQ(inputs.fixedExponent, -6);
    EXPECT_EQ(inputs.digits, 3);
    EXPECT_EQ(inputs.minimumIntervalX, 0.5);
    EXPECT_EQ(inputs.minimumIntervalY, 0.25);

    // With no entry for the displayed characteristic, the unit falls back to kUnitSI.
    display.units = {{kCommandTimePeriod, kUnitMillisecond}};
    EXPECT_EQ(StatisticsInputs(display, 0, 0).displayUnit, kUnitSI);
}

}  // namespace
}  // namespace kestrion
