// End-of-cycle corrections: drift between bracketing blanks and its warnings, the container
// offset, the specific correction factors and the sample-value question, and what the
// single-frequency cycle processing writes back to the store.
#include <gtest/gtest.h>

#include <cmath>

#include "ProcessingFixture.h"
#include "core/Catalogues.h"

namespace kestrion::testing {
namespace {

// Compared verbatim with the shown error text, so any change of wording, including the newline
// followed by a space, must be made here too.
constexpr char16_t kMissingBlank[] =
    u"The drift could not be calculated as information required are missing.\n Make sure that "
    u"your measuring routine is finishing by a blank measurement.";

// Worked: 10:01:02.003 is 36000000 + 60000 + 2000 + 3 = 36062003 ms. The 1999-12-31 stamp at 10:00
// gives the same 36000000 as any other date, and 23:59:59.999 gives the largest value, 86399999.
TEST(MillisecondsOfDayTest, CountsFromMidnightAndIgnoresTheDate) {
    struct Case {
        structDateTime time;
        std::int64_t expected;
    };
    structDateTime otherDay = At(10, 0, 0);
    otherDay.year = 1999;
    otherDay.month = 12;
    otherDay.day = 31;
    const Case cases[] = {
        {At(0, 0, 0), 0},     {At(0, 0, 0, 1), 1},         {At(10, 0, 0), 36000000},
        {otherDay, 36000000}, {At(10, 1, 2, 3), 36062003}, {At(23, 59, 59, 999), 86399999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MillisecondsOfDay(c.time), c.expected) << c.time.hour << ":" << c.time.minute;
}

// The cases expect the nearest blank on each side, not the outermost. A susceptibility reading of
// another frequency stops the search on its side, while delays and time-period readings are passed
// over.
TEST(FindDriftBracketTest, FindsTheNearestBlanksAndStopsAtTheOtherFrequency) {
    struct Entry {
        std::int64_t kind;
        std::int32_t frequency;
    };
    struct Case {
        const char* label;
        std::vector<Entry> group;
        std::size_t index;
        std::optional<std::size_t> before;
        std::optional<std::size_t> after;
    };
    const Entry blank{CMD_BLANK, 0};
    const Entry sample{MEAS_SUSCEPTIBILITY, 0};
    const Entry lf{MEAS_SUSCEPTIBILITY, 1};
    const Entry hf{MEAS_SUSCEPTIBILITY, 2};
    const Entry period{MEAS_TIME_PERIOD, 0};
    // In the other-frequency cases, the lf reading at index 1 finds no closing blank because the
    // hf reading at 2 lies between them. The hf reading at 2 finds no opening blank for the same
    // reason. With only lf readings, both blanks are reached.
    const Case cases[] = {
        {"plain bracket", {blank, sample, blank}, 1, 0, 2},
        {"samples between", {blank, sample, sample, sample, blank}, 2, 0, 4},
        {"nearest blanks", {blank, blank, sample, blank, blank}, 2, 1, 3},
        {"no closing blank", {blank, sample, sample}, 1, 0, std::nullopt},
        {"no opening blank", {sample, blank}, 0, std::nullopt, 1},
        {"other frequency after", {blank, lf, hf, blank}, 1, 0, std::nullopt},
        {"other frequency before", {blank, lf, hf, blank}, 2, std::nullopt, 3},
        {"same frequency passes", {blank, lf, lf, blank}, 1, 0, 3},
        {"delay and time period pass", {blank, {CMD_DELAY, 2}, period, lf, blank}, 3, 0, 4},
        {"index past the end", {blank, sample}, 5, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<CMeasurement> group;
        // Only kind and frequency are set; the rest of each record keeps its defaults, which is
        // all these cases need.
        for (const Entry& e : c.group) {
            CMeasurement record;
            record.kind = e.kind;
            record.frequency = e.frequency;
            group.push_back(record);
        }
        const structDriftBracket bracket = FindDriftBracket(group, c.index);
        EXPECT_EQ(bracket.before, c.before) << c.label;
        EXPECT_EQ(bracket.after, c.after) << c.label;
    }
}

// Each guarded case expects exactly 1 with zero tolerance: a mass equal to the empty container, a
// volume of zero, a diameter with no sensor size, and unknown kind 9, which behaves like
// kCorrectionNone. The volume case expects 1.25 for a reference of 10 and a sample of 8, that is
// 10 / 8.
TEST(CorrectionFactorTest, FollowsEachKindsFormulaAndGuard) {
    struct Case {
        const char* label;
        std::int64_t kind;
        double reference;
        double sample;
        double shared;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {"none", kCorrectionNone, 10, 12, 10, 1, 0},
        {"unknown kind", 9, 10, 12, 10, 1, 0},
        // 10 ml of sample weighing 12 g - 10 g.
        {"mass", kCorrectionMass, 10, 12, 10, 0.005, 1e-15},
        {"mass equal to the empty container", kCorrectionMass, 10, 10, 10, 1, 0},
        {"volume", kCorrectionVolume, 10, 8, 0, 1.25, 1e-15},
        {"volume of zero", kCorrectionVolume, 10, 0, 0, 1, 0},
        {"diameter", kCorrectionDiameter, 72, 60, 0, 0.6870638754696725, 1e-12},
        {"diameter without sensor size", kCorrectionDiameter, 0, 60, 0, 1, 0},
        {"height equal", kCorrectionHeight, 30, 30, 0, 0.9999792224639, 1e-15},
        {"height 2 mm short", kCorrectionHeight, 30, 28, 0, 1.0003164368119, 1e-12},
    };
    for (const Case& c : cases) {
        const CGreat factor =
            CorrectionFactor(c.kind, CGreat(c.reference), CGreat(c.sample), CGreat(c.shared));
        // A guarded case must still return a valid number, so validity is checked along with the
        // value.
        EXPECT_TRUE(factor.IsValid()) << c.label;
        EXPECT_NEAR(factor.ToDouble(), c.expected, c.tolerance) << c.label;
    }
    // The worked diameter example, to the digits the table shows.
    EXPECT_NEAR(
        CorrectionFactor(kCorrectionDiameter, CGreat(72.0), CGreat(60.0), CGreat(0.0)).ToDouble(),
        0.68706, 5e-6);
}

using DriftTest = ProcessingFixture;

// Worked example: blanks at 10:00:00 and 10:01:00 and a sample at 10:00:30. The sample takes 30 /
// 60 = 0.5 of the closing blank's 2e-5, so the correction is -1e-5. The opening blank reads 0.0 in
// every case.
TEST_F(DriftTest, SharesTheClosingBlanksDriftByTheSamplesTime) {
    struct Case {
        const char* label;
        structDateTime before, sample, after;
        double sampleValue, afterValue;
        double expected;
        bool warns;
    };
    // The warning cases need both conditions. A 4e-4 drift giving -2e-4 warns for a 5e-4 sample,
    // being over 25% of it, but not for a 1e-2 sample. A closing blank of exactly 1e-4 does not
    // warn even for a 1e-6 sample. A negative drift warns by its size.
    const Case cases[] = {
        {"worked example", At(10, 0, 0), At(10, 0, 30), At(10, 1, 0), 2e-4, 2e-5, -1e-5, false},
        {"over the limit", At(10, 0, 0), At(10, 0, 30), At(10, 1, 0), 5e-4, 4e-4, -2e-4, true},
        {"negative drift over the limit", At(10, 0, 0), At(10, 0, 30), At(10, 1, 0), 5e-4, -4e-4,
         2e-4, true},
        {"large drift, small share", At(10, 0, 0), At(10, 0, 30), At(10, 1, 0), 1e-2, 4e-4, -2e-4,
         false},
        {"blank at the limit itself", At(10, 0, 0), At(10, 0, 30), At(10, 1, 0), 1e-6, 1e-4, -5e-5,
         false},
        {"quarter of the interval", At(10, 0, 0), At(10, 0, 15), At(10, 1, 0), 2e-4, 2e-5, -5e-6,
         false},
        {"blanks at one instant", At(10, 0, 0), At(10, 0, 0), At(10, 0, 0), 2e-4, 2e-5, 0, false},
        // A closing blank stamped earlier on the same day than the opening one gives a
        // negative interval; the ratio is formed all the same.
        {"closing blank stamped earlier", At(23, 59, 30), At(23, 59, 45), At(0, 0, 30), 2e-4, 2e-5,
         3.4746351633078533e-09, false},
    };
    // Worked for the earlier-stamped closing blank: 15 s into an interval of 30 - 86370 = -86340 s
    // is a share of about -1.737e-4; times 2e-5 and negated, that is about 3.47e-9. Three equal
    // stamps must give 0 rather than a failed division.
    for (const Case& c : cases) {
        op.shown.clear();
        // Messages are cleared and re-enabled in each case because a warning switches drift
        // messages off for the rest of the run.
        ArrangeState(seq).driftMessagesEnabled = true;
        const CGreat correction = seq.DriftCorrection(
            Reading(CMD_BLANK, 0.0, c.before), Reading(CMD_BLANK, c.afterValue, c.after),
            Reading(MEAS_SUSCEPTIBILITY, c.sampleValue, c.sample, u"Rock"));
        // The absolute 1e-20 keeps the tolerance above zero for the case whose expected correction
        // is 0.
        EXPECT_NEAR(correction.ToDouble(), c.expected, std::fabs(c.expected) * 1e-9 + 1e-20)
            << c.label;
        EXPECT_EQ(Messages(u"DRIFT WARNING!").size(), c.warns ? 1u : 0u) << c.label;
        // A warning clears driftMessagesEnabled, so later over-limit drifts in the same run stay
        // silent.
        EXPECT_EQ(seq.RunState().driftMessagesEnabled, !c.warns) << c.label;
    }
}

// A bracket is measured on the full time stamps: across midnight, a month's end, a leap
// day and a year's end it has its true length, and the sample its true share of it.
TEST_F(DriftTest, ABracketAcrossADateChangeHasItsTrueLength) {
    const auto on = [](int year, int month, int day, int hour, int minute, int second,
                       int millisecond = 0) {
        structDateTime time = At(hour, minute, second, millisecond);
        time.year = static_cast<std::uint16_t>(year);
        time.month = static_cast<std::uint16_t>(month);
        time.day = static_cast<std::uint16_t>(day);
        return time;
    };
    struct Case {
        const char* label;
        structDateTime before, sample, after;
        double share;  // of the closing blank's drift that the sample takes
    };
    // Worked leap day: from 28 February 23:59:59.5 to 1 March 00:00:00.5 in 2024 is 0.5 + 86400 +
    // 0.5 = 86401 s, and the sample sits 0.5 s in. Across the year's end, the sample at
    // 00:00:00.25 is 10.25 s into a 20 s bracket.
    const Case cases[] = {
        {"midnight, sample after it", on(2024, 3, 5, 23, 59, 30), on(2024, 3, 6, 0, 0, 0),
         on(2024, 3, 6, 0, 0, 30), 0.5},
        {"midnight, sample before it", on(2024, 3, 5, 23, 59, 45), on(2024, 3, 5, 23, 59, 50),
         on(2024, 3, 6, 0, 0, 45), 5.0 / 60.0},
        {"end of April", on(2024, 4, 30, 23, 59, 0), on(2024, 5, 1, 0, 0, 30),
         on(2024, 5, 1, 0, 1, 0), 0.75},
        {"leap day", on(2024, 2, 28, 23, 59, 59, 500), on(2024, 2, 29, 0, 0, 0),
         on(2024, 3, 1, 0, 0, 0, 500), 0.5 / 86401.0},
        {"end of the year", on(2023, 12, 31, 23, 59, 50), on(2024, 1, 1, 0, 0, 0, 250),
         on(2024, 1, 1, 0, 0, 10), 10.25 / 20.0},
        {"a bracket of several days", on(2024, 1, 30, 12, 0, 0), on(2024, 2, 1, 12, 0, 0),
         on(2024, 2, 3, 12, 0, 0), 0.5},
    };
    for (const Case& c : cases) {
        ArrangeState(seq).driftMessagesEnabled = true;
        const CGreat correction = seq.DriftCorrection(
            Reading(CMD_BLANK, 0.0, c.before), Reading(CMD_BLANK, 2e-5, c.after),
            Reading(MEAS_SUSCEPTIBILITY, 2e-4, c.sample, u"Rock"));
        // The closing blank reads 2e-5 in every case, so the expected correction is -2e-5 times
        // the share, matched to a relative 1e-12.
        EXPECT_NEAR(correction.ToDouble(), -2e-5 * c.share, 2e-5 * c.share * 1e-12) << c.label;
    }
    // A 2e-5 drift stays under the limit, so no case warns even with messages enabled.
    EXPECT_TRUE(Messages(u"DRIFT WARNING!").empty());
}

// Within one day the full time stamps give exactly the figures the times of day gave.
TEST_F(DriftTest, ABracketWithinOneDayKeepsItsFigures) {
    struct Case {
        structDateTime before, sample, after;
        double afterValue;
    };
    const Case cases[] = {
        {At(10, 0, 0), At(10, 0, 30), At(10, 1, 0), 2e-5},
        {At(0, 0, 0), At(7, 13, 27, 301), At(23, 59, 59, 999), 3.3e-5},
        {At(9, 59, 59, 999), At(10, 0, 0, 7), At(10, 0, 0, 11), -7.1e-6},
    };
    for (const Case& c : cases) {
        // Messages are off, so only the number is under test.
        ArrangeState(seq).driftMessagesEnabled = false;
        const CMeasurement after = Reading(CMD_BLANK, c.afterValue, c.after);
        const CGreat correction =
            seq.DriftCorrection(Reading(CMD_BLANK, 0.0, c.before), after,
                                Reading(MEAS_SUSCEPTIBILITY, 2e-4, c.sample, u"Rock"));
        // The correction as the times of day give it.
        const std::int64_t start = MillisecondsOfDay(c.before);
        // The expected figure is built in CGreat in the same order: share first, then drift times
        // share, negated. That lets SameMantissaAndExponent demand identical results rather than
        // close ones. The third case spans 12 ms, with the sample 8 ms in.
        CGreat share = CGreat(MillisecondsOfDay(c.sample) - start) /
                       CGreat(MillisecondsOfDay(c.after) - start);
        CGreat drift = after.measuredValue;
        const CGreat expected = -(drift * share);
        EXPECT_TRUE(correction.SameMantissaAndExponent(expected))
            << correction.ToDouble() << " vs " << expected.ToDouble();
    }
}

// A time stamp outside the calendar has no date to count; such a bracket is measured on
// the times of day, as no better length is known.
TEST_F(DriftTest, ABracketWithAPlaceholderStampFallsBackToTheTimesOfDay) {
    // A year, month and day of 0 mark a stamp with no date. The bracket then runs from 10:00:00 to
    // 10:01:00 by times of day, so the sample takes 30 s of 60 and the correction is -1e-5.
    structDateTime placeholder = At(10, 1, 0);
    placeholder.year = 0;
    placeholder.month = 0;
    placeholder.day = 0;
    ArrangeState(seq).driftMessagesEnabled = false;
    const CGreat correction = seq.DriftCorrection(
        Reading(CMD_BLANK, 0.0, At(10, 0, 0)), Reading(CMD_BLANK, 2e-5, placeholder),
        Reading(MEAS_SUSCEPTIBILITY, 2e-4, At(10, 0, 30), u"Rock"));
    EXPECT_NEAR(correction.ToDouble(), -1e-5, 1e-17);
}

// The statistics' calendar seconds carry out-of-range fields into the next month or year. This
// conversion instead answers nullopt for an all-zero date, for 29 February of the common year 2023
// and for a millisecond of 1000. 1601 lies before the epoch and gives a negative count.
TEST(MillisecondsSinceEpochTest, CountsTheDateAndRefusesPlaceholders) {
    const auto on = [](int year, int month, int day, int hour, int minute, int second,
                       int millisecond) {
        structDateTime time = At(hour, minute, second, millisecond);
        time.year = static_cast<std::uint16_t>(year);
        time.month = static_cast<std::uint16_t>(month);
        time.day = static_cast<std::uint16_t>(day);
        return time;
    };
    struct Case {
        structDateTime time;
        std::optional<std::int64_t> expected;
    };
    // The last moment of 2024 and the first of 2025 must differ by exactly 1 ms.
    const Case cases[] = {
        {on(1970, 1, 1, 0, 0, 0, 0), 0},
        {on(1970, 1, 2, 0, 0, 0, 1), 86400001},
        {on(2000, 3, 1, 0, 0, 0, 0), 951868800000},  // after a leap day of a century year
        {on(2024, 12, 31, 23, 59, 59, 999), 1735689599999},
        {on(2025, 1, 1, 0, 0, 0, 0), 1735689600000},
        {on(1601, 1, 1, 0, 0, 0, 0), -11644473600000},
        {on(0, 0, 0, 10, 0, 0, 0), std::nullopt},
        {on(2023, 2, 29, 10, 0, 0, 0), std::nullopt},
        {on(2024, 3, 5, 10, 0, 0, 1000), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MillisecondsSinceEpoch(c.time), c.expected)
            << c.time.year << "-" << c.time.month << "-" << c.time.day << " " << c.time.hour << ":"
            << c.time.minute;
}

// Drift messages are left as the fixture sets them. Both samples drift -2e-4, over the limit and
// over 25% of 5e-4, yet only one warning appears. It names 'Rock', the name without its
// "Temp~0001~" prefix.
TEST_F(DriftTest, WarnsOnceARunWithTheSamplesFinalName) {
    const CMeasurement before = Reading(CMD_BLANK, 0.0, At(10, 0, 0));
    const CMeasurement after = Reading(CMD_BLANK, 4e-4, At(10, 1, 0));
    const CMeasurement first = Reading(MEAS_SUSCEPTIBILITY, 5e-4, At(10, 0, 30), u"Temp~0001~Rock");
    const CMeasurement second =
        Reading(MEAS_SUSCEPTIBILITY, 5e-4, At(10, 0, 30), u"Temp~0002~Soil");

    EXPECT_NEAR(seq.DriftCorrection(before, after, first).ToDouble(), -2e-4, 1e-15);
    EXPECT_NEAR(seq.DriftCorrection(before, after, second).ToDouble(), -2e-4, 1e-15);

    const auto warnings = Messages(u"DRIFT WARNING!");
    ASSERT_EQ(warnings.size(), 1u);
    // The text is compared in full, including the space before the newline.
    EXPECT_EQ(warnings[0].text,
              u"The calculated drift for sample 'Rock' is over 25% of the value of sample and "
              u"exceeds the predefined drift limit of: 1e-4 \nThe measurements might not be "
              u"reliable.");
    EXPECT_EQ(warnings[0].icon, MessageIcon::Warning);
}

using SpecificCorrectionTest = ProcessingFixture;

// With sameSampleValue 0 a question is asked for each record; the one queued answer, equal to the
// reference, is consumed by it.
TEST_F(SpecificCorrectionTest, AsksForTheSampleValueWithTheKindsLimitsAndLabel) {
    struct Case {
        std::int64_t kind;
        double reference;
        double lower;
        double upper;
        const char16_t* label;
    };
    // For volume, diameter and height the upper limit is the reference times 1.0001: 10.001,
    // 72.0072 and 30.003.
    const Case cases[] = {
        // The full container must weigh more than the empty one.
        {kCorrectionMass, 5.5, 5.5, 1.8446744073709552e19, u"Full container Mass in g"},
        {kCorrectionVolume, 10, 0, 10.001, u"Volume of the sample in ml"},
        {kCorrectionDiameter, 72, 0, 72.0072, u"Diameter of the core in mm"},
        {kCorrectionHeight, 30, 0, 30.003, u"Sample fill Height in mm"},
    };
    for (const Case& c : cases) {
        op.valueQuestions.clear();
        doc.correctionKind = c.kind;
        doc.correctionReference = CGreat(c.reference);
        doc.sameSampleValue = 0;
        op.valueAnswers.push_back(c.reference);
        CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, 1e-4, At(10, 0, 0), u"Temp~0004~Rock");
        seq.ApplySpecificCorrection(record);

        ASSERT_EQ(op.valueQuestions.size(), 1u) << c.kind;
        const structValueQuestion& q = op.valueQuestions[0];
        EXPECT_EQ(q.caption, u"Information Required");
        // The message names the sample by its final name, Rock, not by the pending
        // "Temp~0004~Rock".
        EXPECT_EQ(q.message,
                  u"The following information is needed for correcting the last measurement. "
                  u"\r\n \r\n Sample name: Rock ");
        EXPECT_EQ(q.label, c.label) << c.kind;
        EXPECT_TRUE(q.limitsOn) << c.kind;
        EXPECT_FALSE(q.zeroAllowed) << c.kind;
        EXPECT_DOUBLE_EQ(q.lower, c.lower) << c.kind;
        EXPECT_NEAR(q.upper, c.upper, c.upper * 1e-12) << c.kind;
    }
}

// Worked: an answer of 12 g with the 10 g reference and a 10 ml volume gives factor 0.005. The
// corrected value is the measured 2e-4 times that, 1e-6, and the record keeps the answer and the
// reference.
TEST_F(SpecificCorrectionTest, TheAnsweredValueSetsFactorAndCorrectionFields) {
    doc.correctionKind = kCorrectionMass;
    doc.correctionReference = CGreat(10.0);
    doc.sharedSampleValue = CGreat(10.0);  // the sample volume in ml
    op.valueAnswers.push_back(12.0);
    CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, 2e-4, At(10, 0, 0), u"Rock");
    seq.ApplySpecificCorrection(record);

    EXPECT_NEAR(record.correctionFactor.ToDouble(), 0.005, 1e-15);
    EXPECT_NEAR(record.correctedValue.ToDouble(), 1e-6, 1e-18);
    EXPECT_EQ(record.correctionKind, kCorrectionMass);
    EXPECT_DOUBLE_EQ(record.sampleValue.ToDouble(), 12.0);
    EXPECT_DOUBLE_EQ(record.correctionReference.ToDouble(), 10.0);
}

// With sameSampleValue 1 the shared 8 ml is used without a question: factor 10 / 8 = 1.25,
// corrected value 2e-4 × 1.25 = 2.5e-4.
TEST_F(SpecificCorrectionTest, TheSharedValueIsUsedWithoutAsking) {
    doc.correctionKind = kCorrectionVolume;
    doc.correctionReference = CGreat(10.0);
    doc.sameSampleValue = 1;
    doc.sharedSampleValue = CGreat(8.0);
    CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, 2e-4, At(10, 0, 0), u"Rock");
    seq.ApplySpecificCorrection(record);

    EXPECT_TRUE(op.valueQuestions.empty());
    EXPECT_NEAR(record.correctionFactor.ToDouble(), 1.25, 1e-15);
    EXPECT_NEAR(record.correctedValue.ToDouble(), 2.5e-4, 1e-18);
    EXPECT_DOUBLE_EQ(record.sampleValue.ToDouble(), 8.0);
    EXPECT_EQ(record.correctionKind, kCorrectionVolume);
}

// An empty answer leaves factor 1, the measured value and kCorrectionNone, rather than a partly
// applied correction.
TEST_F(SpecificCorrectionTest, AnUnansweredQuestionLeavesTheRecordUncorrected) {
    doc.correctionKind = kCorrectionDiameter;
    doc.correctionReference = CGreat(72.0);
    op.valueAnswers.push_back(std::nullopt);
    CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, 2e-4, At(10, 0, 0), u"Rock");
    seq.ApplySpecificCorrection(record);

    EXPECT_DOUBLE_EQ(record.correctionFactor.ToDouble(), 1.0);
    EXPECT_NEAR(record.correctedValue.ToDouble(), 2e-4, 1e-18);
    EXPECT_EQ(record.correctionKind, kCorrectionNone);
}

TEST_F(SpecificCorrectionTest, NoCorrectionKindAsksNothing) {
    doc.correctionKind = kCorrectionNone;
    CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, 2e-4, At(10, 0, 0), u"Rock");
    seq.ApplySpecificCorrection(record);
    EXPECT_TRUE(op.valueQuestions.empty());
    EXPECT_DOUBLE_EQ(record.correctionFactor.ToDouble(), 1.0);
}

using ProcessGroupDriftTest = ProcessingFixture;

// Worked: Rock at 10:00:30 lies halfway between blanks reading 0 and 2e-5, so its drift is -1e-5;
// with the 1e-6 container added, its offset is -9e-6. Soil is closed by a blank reading 0, so only
// the container remains. The returned record is the last blank, at 10:01:20.
TEST_F(ProcessGroupDriftTest, CorrectsNamesAndWritesBackEverySample) {
    doc.driftCorrection = 1;
    doc.containerCorrection = 1;
    doc.containerSusceptibility = CGreat(1e-6);
    PendBlank(0.0, At(10, 0, 0));
    const std::int64_t rock = PendSample(2e-4, At(10, 0, 30), u"Temp~0001~Rock").recordId;
    PendBlank(2e-5, At(10, 1, 0));
    const std::int64_t soil = PendSample(1e-4, At(10, 1, 10), u"Temp~0002~Soil").recordId;
    PendBlank(0.0, At(10, 1, 20));
    // The flag is cleared first, so the later check shows that processing itself marks the
    // document modified.
    doc.SetModifiedFlag(false);

    const CMeasurement closing = seq.ProcessGroupDrift();

    const CMeasurement first = Stored(rock);
    EXPECT_EQ(first.name, u"Rock");
    EXPECT_NEAR(first.correctionOffset.ToDouble(), -1e-5 + 1e-6, 1e-18);
    EXPECT_NEAR(first.correctedValue.ToDouble(), 2e-4 - 1e-5 + 1e-6, 1e-18);
    const CMeasurement second = Stored(soil);
    EXPECT_EQ(second.name, u"Soil");
    EXPECT_NEAR(second.correctionOffset.ToDouble(), 1e-6, 1e-18);
    EXPECT_TRUE(IsBlankKind(closing.kind));
    EXPECT_EQ(closing.time, At(10, 1, 20));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(op.shown.empty());
}

TEST_F(ProcessGroupDriftTest, WithoutDriftCorrectionOnlyTheContainerIsAdded) {
    doc.containerCorrection = 1;
    doc.containerSusceptibility = CGreat(3e-6);
    // No blank at all: without drift correction nothing is missing.
    const std::int64_t id = PendSample(2e-4, At(10, 0, 30), u"Temp~0001~Rock").recordId;
    seq.ProcessGroupDrift();
    EXPECT_NEAR(Stored(id).correctionOffset.ToDouble(), 3e-6, 1e-18);
    EXPECT_TRUE(op.shown.empty());
}

// A stored container susceptibility is ignored while containerCorrection is 0, leaving the offset
// exactly zero.
TEST_F(ProcessGroupDriftTest, AContainerValueLeftOverWhileTheSettingIsOffIsNotAdded) {
    doc.containerCorrection = 0;
    doc.containerSusceptibility = CGreat(3e-6);
    const std::int64_t id = PendSample(2e-4, At(10, 0, 30), u"Temp~0001~Rock").recordId;
    seq.ProcessGroupDrift();
    EXPECT_TRUE(Stored(id).correctionOffset.IsZero());
}

// A is bracketed by the blanks at 10:00 and 10:01 and still gets -1e-5. B and C have no closing
// blank, so their offsets stay zero, a single error covers both, and drift messages are switched
// off. C still receives its final name.
TEST_F(ProcessGroupDriftTest, AMissingClosingBlankIsReportedOnceAndCorrectsNothing) {
    doc.driftCorrection = 1;
    PendBlank(0.0, At(10, 0, 0));
    const std::int64_t a = PendSample(2e-4, At(10, 0, 30), u"Temp~0001~A").recordId;
    PendBlank(2e-5, At(10, 1, 0));
    const std::int64_t b = PendSample(2e-4, At(10, 1, 30), u"Temp~0002~B").recordId;
    const std::int64_t c = PendSample(2e-4, At(10, 1, 40), u"Temp~0003~C").recordId;

    const CMeasurement closing = seq.ProcessGroupDrift();

    const auto errors = Messages(u"DRIFT CORRECTION ERROR!");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, kMissingBlank);
    EXPECT_EQ(errors[0].icon, MessageIcon::Error);
    EXPECT_FALSE(seq.RunState().driftMessagesEnabled);
    EXPECT_NEAR(Stored(a).correctionOffset.ToDouble(), -1e-5, 1e-18);
    EXPECT_TRUE(Stored(b).correctionOffset.IsZero());
    EXPECT_TRUE(Stored(c).correctionOffset.IsZero());
    EXPECT_EQ(Stored(c).name, u"C");
    // With no closing blank after the last samples, the returned record is not a blank.
    EXPECT_FALSE(IsBlankKind(closing.kind));
}

// A sample before any blank gets no drift even though a closing blank follows it, and the same
// single error is shown.
TEST_F(ProcessGroupDriftTest, AMissingOpeningBlankGivesNoCorrectionFromNowhere) {
    doc.driftCorrection = 1;
    const std::int64_t a = PendSample(2e-4, At(10, 0, 30), u"Temp~0001~A").recordId;
    PendBlank(2e-5, At(10, 1, 0));
    seq.ProcessGroupDrift();
    EXPECT_TRUE(Stored(a).correctionOffset.IsZero());
    EXPECT_EQ(Messages(u"DRIFT CORRECTION ERROR!").size(), 1u);
}

TEST_F(ProcessGroupDriftTest, ProcessingStopsAtTheIncompleteRecordButNamesAreFinal) {
    doc.driftCorrection = 1;
    doc.containerCorrection = 1;
    doc.containerSusceptibility = CGreat(1e-6);
    PendBlank(0.0, At(10, 0, 0));
    const std::int64_t a = PendSample(2e-4, At(10, 0, 30), u"Temp~0001~A").recordId;
    PendBlank(2e-5, At(10, 1, 0));
    // The pending copy is changed through the returned reference before processing; completeFlag
    // -1 marks B as the record where processing stops.
    CMeasurement& stoppedCopy = PendSample(3e-4, At(10, 1, 30), u"Temp~0002~B");
    stoppedCopy.completeFlag = -1;
    const std::int64_t b = stoppedCopy.recordId;

    const CMeasurement closing = seq.ProcessGroupDrift();

    EXPECT_NEAR(Stored(a).correctionOffset.ToDouble(), -1e-5 + 1e-6, 1e-18);
    const CMeasurement stopped = Stored(b);
    EXPECT_EQ(stopped.name, u"B");
    EXPECT_TRUE(stopped.correctionOffset.IsZero());
    // B keeps its raw value: neither drift nor the container is applied to it.
    EXPECT_NEAR(stopped.correctedValue.ToDouble(), 3e-4, 1e-18);
    // The stopped reading has no closing blank, yet no error is shown for it.
    EXPECT_TRUE(Messages(u"DRIFT CORRECTION ERROR!").empty());
    // The closing blank is the one found before processing stopped.
    EXPECT_EQ(closing.time, At(10, 1, 0));
}

// A time-period reading with drift, container and volume correction all enabled gets only its
// final name: no offset, factor 1, its raw 12.5, and no question.
TEST_F(ProcessGroupDriftTest, TimePeriodReadingsGetTheirFinalNamesAndNoCorrection) {
    doc.driftCorrection = 1;
    doc.containerCorrection = 1;
    doc.containerSusceptibility = CGreat(1e-6);
    doc.correctionKind = kCorrectionVolume;  // would ask a sample value for a sample
    doc.correctionReference = CGreat(10.0);
    PendBlank(0.0, At(10, 0, 0));
    const std::int64_t id =
        PendSample(12.5, At(10, 0, 30), u"Temp~0001~Period", MEAS_TIME_PERIOD).recordId;
    PendBlank(2e-5, At(10, 1, 0));

    seq.ProcessGroupDrift();

    const CMeasurement period = Stored(id);
    EXPECT_EQ(period.name, u"Period");
    EXPECT_TRUE(period.correctionOffset.IsZero());
    EXPECT_DOUBLE_EQ(period.correctionFactor.ToDouble(), 1.0);
    EXPECT_DOUBLE_EQ(period.correctedValue.ToDouble(), 12.5);
    EXPECT_EQ(period.correctionKind, kCorrectionNone);
    EXPECT_TRUE(op.valueQuestions.empty());
}

// Gone is removed from the store while still pending. Processing asks only about Kept, whose
// factor is 10 / 8 = 1.25, stores nothing for Gone, and the store then holds one record.
TEST_F(ProcessGroupDriftTest, ASampleRemovedDuringTheCycleIsNeitherAskedAboutNorStored) {
    doc.correctionKind = kCorrectionVolume;
    doc.correctionReference = CGreat(10.0);
    PendBlank(0.0, At(10, 0, 0));
    const std::int64_t kept = PendSample(2e-4, At(10, 0, 20), u"Temp~0001~Kept").recordId;
    const std::int64_t gone = PendSample(2e-4, At(10, 0, 30), u"Temp~0002~Gone").recordId;
    PendBlank(0.0, At(10, 1, 0));
    ASSERT_EQ(doc.store.Remove(gone), kStoreOk);
    op.valueAnswers.push_back(8.0);

    const CMeasurement closing = seq.ProcessGroupDrift();

    ASSERT_EQ(op.valueQuestions.size(), 1u);
    EXPECT_NE(op.valueQuestions[0].message.find(u"Kept"), std::u16string::npos);
    EXPECT_EQ(doc.store.Count(), 1);
    EXPECT_NEAR(Stored(kept).correctionFactor.ToDouble(), 1.25, 1e-15);
    // The removed sample still leads to the blank that opens the next cycle.
    EXPECT_EQ(closing.time, At(10, 1, 0));
}

// In a drift-check report the records are named from recordName and the run's counter, which
// continues from 3. They become Bench_0004 and Bench_0005, and the counter ends at 5.
TEST_F(ProcessGroupDriftTest, ADriftCheckNumbersItsRecords) {
    doc.reportFamily = kFamilyDriftCheck;
    ArrangeState(seq).recordName = u"Bench";
    ArrangeState(seq).driftCounter = 3;
    PendBlank(0.0, At(10, 0, 0));
    const std::int64_t a = PendSample(1e-6, At(10, 0, 10), u"Temp~0001~Bench").recordId;
    const std::int64_t b = PendSample(1e-6, At(10, 0, 20), u"Temp~0002~Bench").recordId;
    PendBlank(0.0, At(10, 0, 30));

    seq.ProcessGroupDrift();

    EXPECT_EQ(Stored(a).name, u"Bench_0004");
    EXPECT_EQ(Stored(b).name, u"Bench_0005");
    EXPECT_EQ(seq.RunState().driftCounter, 5);
}

}  // namespace
}  // namespace kestrion::testing
