// The manual entry form: what one "Next" or "Finish" stores, the sample value it asks for,
// the specific correction it applies, and local times typed into it stored as UTC.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ManualEntry.h"
#include "core/Catalogues.h"
#include "platform/SystemTime.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using testing::ScriptedOperator;

// Converts UTF-16 text to UTF-8 so that comparisons and failure messages use std::string.
std::string U8(std::u16string_view text) {
    return ToUtf8(text);
}

// Builds a calendar time field by field, narrowing each field to std::uint16_t. The millisecond
// defaults to 0.
structDateTime Dt(int year, int month, int day, int hour, int minute, int second,
                  int millisecond = 0) {
    structDateTime time;
    time.year = static_cast<std::uint16_t>(year);
    time.month = static_cast<std::uint16_t>(month);
    time.day = static_cast<std::uint16_t>(day);
    time.hour = static_cast<std::uint16_t>(hour);
    time.minute = static_cast<std::uint16_t>(minute);
    time.second = static_cast<std::uint16_t>(second);
    time.millisecond = static_cast<std::uint16_t>(millisecond);
    return time;
}

// The calendar fields only (the day of the week is derived).
std::string Text(const structDateTime& t) {
    // The fixed pattern makes 23 characters for ordinary dates, for example "2024-03-10
    // 22:30:15.678". Even five-digit fields stay well under 64 bytes.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.millisecond);
    return buffer;
}

// Reads a stored record back by id. A failed read is reported as a test failure, but the default
// record is still returned so that the caller's checks run.
CMeasurement Stored(const CKestrionDoc& doc, std::int64_t id) {
    CMeasurement record;
    EXPECT_EQ(doc.store.GetRecord(id, record), kStoreOk);
    return record;
}

// Each test gets a fresh report and a scripted operator. The operator answers sample questions
// from its queued valueAnswers in order, and it records what was asked in valueQuestions and the
// messages it showed.
class ManualEntryTest : public ::testing::Test {
protected:
    // Now: 10 March 2024, 22:30:15.678 UTC.
    ScopedUtcClock clock{[] { return Dt(2024, 3, 10, 22, 30, 15, 678); }};
    CKestrionDoc doc;
    ScriptedOperator op;
};

// --- time zones ---------------------------------------------------------------------------

TEST(ManualEntryTimeTest, LocalTimesConvertToUtcWithTheGivenOffset) {
    struct Case {
        structDateTime local;
        std::int32_t offset;
        const char* utc;
    };
    // 12:00 local at +120 minutes is 10:00 UTC, at -300 it is 17:00, and at +345 (5 h 45 min) it
    // is 06:15. Each result is converted back with UtcToLocal to prove the round trip.
    const Case cases[] = {
        {Dt(2024, 6, 11, 12, 0, 0), 120, "2024-06-11 10:00:00.000"},
        {Dt(2024, 6, 11, 12, 0, 0), -300, "2024-06-11 17:00:00.000"},
        {Dt(2024, 6, 11, 12, 0, 0), 0, "2024-06-11 12:00:00.000"},
        {Dt(2024, 6, 11, 12, 0, 0), 345, "2024-06-11 06:15:00.000"},
        // The date moves too: across midnight, a month, a year and a leap day.
        {Dt(2024, 1, 1, 0, 30, 0), 60, "2023-12-31 23:30:00.000"},
        {Dt(2024, 2, 29, 23, 0, 0), -120, "2024-03-01 01:00:00.000"},
        {Dt(2024, 3, 1, 0, 10, 5, 250), 30, "2024-02-29 23:40:05.250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << Text(c.local) << " at " << c.offset);
        const std::optional<structDateTime> utc = LocalToUtc(c.local, c.offset);
        ASSERT_TRUE(utc.has_value());
        EXPECT_EQ(Text(*utc), c.utc);
        const std::optional<structDateTime> back = UtcToLocal(*utc, c.offset);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(Text(*back), Text(c.local));
    }
    // 30 February is no date, so the conversion returns no value instead of rolling over into
    // March.
    EXPECT_FALSE(LocalToUtc(Dt(2024, 2, 30, 12, 0, 0), 0).has_value());
    // 00:30 local at +60 falls in 1600 in UTC, which the conversion refuses.
    EXPECT_FALSE(LocalToUtc(Dt(1601, 1, 1, 0, 30, 0), 60).has_value()) << "before the calendar";
}

// --- the form -----------------------------------------------------------------------------

TEST_F(ManualEntryTest, OpensWithResetValuesAndTheLocalTimeToTheSecond) {
    struct Case {
        std::int64_t correctionKind;
        std::int32_t offset;
        const char* localTime;
        bool sampleEnabled;
        double sampleValue;
    };
    // The clock reads 22:30:15.678 UTC, and the form shows local time with the milliseconds cut.
    // Offset 0 gives 22:30:15, +120 gives 00:30:15 on the next day, and -480 gives 14:30:15. With
    // no correction, the sample box is disabled and holds -1; with a specific correction, it is
    // enabled at 0.
    const Case cases[] = {
        {kCorrectionNone, 0, "2024-03-10 22:30:15.000", false, -1.0},
        {kCorrectionDiameter, 120, "2024-03-11 00:30:15.000", true, 0.0},
        {kCorrectionMass, -480, "2024-03-10 14:30:15.000", true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.correctionKind);
        doc.correctionKind = c.correctionKind;
        // The doc is shared across cases and only its correction kind changes, so each new model's
        // form reflects that kind alone.
        const CManualEntryModel model(doc, op, c.offset);
        const structManualEntryForm& form = model.Form();
        EXPECT_EQ(Text(form.localTime), c.localTime);
        EXPECT_EQ(form.utcOffsetMinutes, c.offset);
        EXPECT_EQ(model.SampleValueEnabled(), c.sampleEnabled);
        EXPECT_EQ(form.sampleValue, c.sampleValue);
        // The caption is the catalogue's sample entry label for the kind, with a colon added.
        EXPECT_EQ(U8(model.SampleValueCaption()), U8(GetSampleEntryLabel(c.correctionKind) + u":"));
        EXPECT_EQ(model.SampleValueText().empty(), !c.sampleEnabled);
        EXPECT_TRUE(form.identification.empty());
        EXPECT_TRUE(form.comment.empty());
        EXPECT_EQ(form.value, 0.0);
        EXPECT_EQ(form.positionX, 0.0);
        EXPECT_EQ(form.positionY, 0.0);
        EXPECT_EQ(form.depth, 0.0);
    }
    // Opening the form, however often, stores nothing.
    EXPECT_EQ(doc.store.Count(), 0);
}

// A diameter-specific report: the sensor's diameter 72 mm, cores measured in mm.
TEST_F(ManualEntryTest, ThreeEntriesWithADiameterCorrectionAreStoredCorrected) {
    doc.correctionKind = kCorrectionDiameter;
    doc.correctionReference = CGreat(72.0);
    doc.sensorIndex = 3;
    // At +60 every typed local time is stored one hour earlier in UTC.
    CManualEntryModel model(doc, op, 60);

    struct Entry {
        const char* name;
        double value;
        double sampleTyped;                  // 0: asked for
        std::optional<double> sampleAnswer;  // what the question is answered
        double x, y, depth;
        structDateTime local;
        const char* comment;
        const char* utc;
    };
    // Core A types 60 mm. Core B types 0, so the model asks and is answered 40. The third types
    // the full 72 mm. Core B's 00:45 local falls back to 23:45 on the previous day in UTC.
    const Entry entries[] = {
        {"Core A", 2.5e-3, 60.0, std::nullopt, 1.0, 2.0, 0.5, Dt(2024, 3, 10, 9, 15, 30), "first",
         "2024-03-10 08:15:30.000"},
        {"Core B", -4e-5, 0.0, 40.0, 1.0, 2.0, 1.5, Dt(2024, 3, 10, 0, 45, 0), "",
         "2024-03-09 23:45:00.000"},
        {"", 0.0, 72.0, std::nullopt, 3.5, 0.25, 2.5, Dt(2024, 3, 10, 10, 0, 59), "last\r\nline",
         "2024-03-10 09:00:59.000"},
    };
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        const Entry& e = entries[i];
        SCOPED_TRACE(e.name);
        structManualEntryForm& form = model.Form();
        if (i > 0) {
            // After "Next" the position and depth are those of the record just added.
            EXPECT_EQ(form.positionX, entries[i - 1].x);
            EXPECT_EQ(form.positionY, entries[i - 1].y);
            EXPECT_EQ(form.depth, entries[i - 1].depth);
        }
        form.identification = FromUtf8(e.name);
        form.value = e.value;
        form.sampleValue = e.sampleTyped;
        form.positionX = e.x;
        form.positionY = e.y;
        form.depth = e.depth;
        form.localTime = e.local;
        form.comment = FromUtf8(e.comment);
        // The queue is filled only for Core B, so the single question counted below also proves
        // that the typed values were not asked again.
        if (e.sampleAnswer)
            op.valueAnswers.push_back(*e.sampleAnswer);
        // Cleared before each add, so IsModified proves that this add marked the report.
        doc.SetModifiedFlag(false);
        // The first two use Next, which adds the record and resets the form for another. The last
        // uses Finish.
        const ManualEntryResult result = i < 2 ? model.Next() : model.Finish();
        ASSERT_EQ(result, ManualEntryResult::Added);
        EXPECT_TRUE(doc.IsModified());
        ids.push_back(model.LastRecordId());

        if (i < 2) {
            EXPECT_TRUE(model.Form().identification.empty());
            EXPECT_TRUE(model.Form().comment.empty());
            EXPECT_EQ(model.Form().value, 0.0);
            EXPECT_EQ(model.Form().sampleValue, 0.0);
            // The reset form takes the clock again: 22:30:15 UTC at +60 shows as 23:30:15 local,
            // with the milliseconds dropped.
            EXPECT_EQ(Text(model.Form().localTime), "2024-03-10 23:30:15.000");
        }
    }
    ASSERT_EQ(doc.store.Count(), 3);

    // Only the second entry lacked its sample value.
    ASSERT_EQ(op.valueQuestions.size(), 1u);
    // The question bounds the answer between 0 and the 72 mm reference, and refuses zero.
    const structValueQuestion& asked = op.valueQuestions[0];
    EXPECT_EQ(U8(asked.label), "Diameter of the core in mm:");
    EXPECT_EQ(U8(asked.message), U8(GetSampleError(kCorrectionDiameter)));
    EXPECT_TRUE(asked.limitsOn);
    EXPECT_FALSE(asked.zeroAllowed);
    EXPECT_EQ(asked.lower, 0.0);
    EXPECT_EQ(asked.upper, 72.0);

    // The sample values actually stored: typed, answered, typed.
    const double samples[] = {60.0, 40.0, 72.0};
    for (std::size_t i = 0; i < 3; ++i) {
        const Entry& e = entries[i];
        SCOPED_TRACE(e.name);
        const CMeasurement record = Stored(doc, ids[i]);
        // 1 / (3.45 q^3), q = S / (R + 8) in single precision: 60 mm in a 72 mm sensor gives
        // q = 0.75 and 0.687063.
        const float q = static_cast<float>(samples[i]) / 80.0f;
        const double factor = 1.0 / (3.45 * static_cast<double>(q) * q * q);
        // The tolerance is relative, so the small factors of the 40 mm and 72 mm cores are held to
        // the same precision.
        EXPECT_NEAR(record.correctionFactor.ToDouble(), factor, factor * 1e-9);
        EXPECT_NEAR(record.measuredValue.ToDouble(), e.value, 1e-15);
        EXPECT_NEAR(record.correctedValue.ToDouble(), e.value * factor, 1e-12);
        EXPECT_EQ(record.correctionOffset.ToDouble(), 0.0);
        EXPECT_EQ(record.correctionKind, kCorrectionDiameter);
        EXPECT_EQ(record.correctionReference.ToDouble(), 72.0);
        EXPECT_EQ(record.sampleValue.ToDouble(), samples[i]);
        EXPECT_EQ(record.measurementType, MEAS_SUSCEPTIBILITY);
        EXPECT_EQ(record.unitCode, kUnitSI);
        EXPECT_EQ(record.completeFlag, 0);
        EXPECT_EQ(U8(record.name), e.name);
        EXPECT_EQ(U8(record.comment), e.comment);
        EXPECT_EQ(record.positionX.ToDouble(), e.x);
        EXPECT_EQ(record.positionY.ToDouble(), e.y);
        EXPECT_EQ(record.depth.ToDouble(), e.depth);
        // The typed local time minus the 60-minute offset.
        EXPECT_EQ(Text(record.time), e.utc) << "stored as UTC";
    }
    // Pins the worked number itself, so a formula changed the same way in model and test still
    // fails.
    EXPECT_NEAR(Stored(doc, ids[0]).correctionFactor.ToDouble(), 0.687063, 1e-6);
}

TEST_F(ManualEntryTest, WithoutSpecificCorrectionNothingIsAskedAndTheFactorStaysOne) {
    doc.correctionKind = kCorrectionNone;
    doc.correctionReference = CGreat(25.0);
    CManualEntryModel model(doc, op, 0);
    model.Form().value = 7e-4;
    ASSERT_EQ(model.Next(), ManualEntryResult::Added);
    EXPECT_TRUE(op.valueQuestions.empty());
    const CMeasurement record = Stored(doc, model.LastRecordId());
    // -1 is the value a record without a sample value carries, the same as the disabled form box.
    EXPECT_EQ(record.sampleValue.ToDouble(), -1.0);
    EXPECT_EQ(record.correctionFactor.ToDouble(), 1.0);
    EXPECT_NEAR(record.correctedValue.ToDouble(), 7e-4, 1e-15);
    EXPECT_EQ(record.correctionKind, kCorrectionNone);
    EXPECT_EQ(model.Form().sampleValue, -1.0) << "the box stays disabled and empty";
}

TEST_F(ManualEntryTest, MissingSampleValueIsAskedWithTheLimitsOfTheCorrection) {
    struct Case {
        std::int64_t kind;
        double reference;
        double shared;
        const char* label;
        double lower, upper;
        double answer;
        double factor;
    };
    // Mass: an 8 g empty container, a shared volume of 10 and an answer of 13 g give 10 / ((13 -
    // 8) x 1000) = 0.002; the question's lower bound is the 8 g reference. Volume: a 10 ml
    // reference and an answer of 8 give 1.25, bounded by 0 and 10. Height: a 25 mm reference and
    // an answer of 20 put a = 5 into the polynomial.
    const Case cases[] = {
        // Mass: the full container above the empty one (8 g); factor V / ((S - R) x 1000).
        {kCorrectionMass, 8.0, 10.0, "Full container Mass in g:", 8.0, 4294967295.0, 13.0,
         10.0 / (5.0 * 1000.0)},
        {kCorrectionVolume, 10.0, 0.0, "Volume of the sample in ml:", 0.0, 10.0, 8.0, 10.0 / 8.0},
        // Height: the calibration polynomial of a = R - S = 5 mm.
        {kCorrectionHeight, 25.0, 0.0, "Sample fill Height in mm:", 0.0, 25.0, 20.0,
         0.9999792224639 - 0.00424146009 * 5 + 0.00284261686 * 25 - 0.000346009212 * 125 +
             1.3608799e-5 * 625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh report per case, so one case's correction and shared sample value never reach
        // the next.
        CKestrionDoc report;
        report.correctionKind = c.kind;
        report.correctionReference = CGreat(c.reference);
        report.sharedSampleValue = CGreat(c.shared);
        // The operator is shared across cases, so its record of questions is emptied to count
        // exactly this case's one.
        op.valueQuestions.clear();
        op.valueAnswers.push_back(c.answer);
        CManualEntryModel model(report, op, 0);
        model.Form().value = 1e-3;
        ASSERT_EQ(model.Next(), ManualEntryResult::Added);
        ASSERT_EQ(op.valueQuestions.size(), 1u);
        EXPECT_EQ(U8(op.valueQuestions[0].label), c.label);
        EXPECT_EQ(U8(op.valueQuestions[0].message), U8(GetSampleError(c.kind)));
        EXPECT_EQ(op.valueQuestions[0].lower, c.lower);
        EXPECT_EQ(op.valueQuestions[0].upper, c.upper);
        const CMeasurement record = Stored(report, model.LastRecordId());
        EXPECT_EQ(record.sampleValue.ToDouble(), c.answer);
        EXPECT_NEAR(record.correctionFactor.ToDouble(), c.factor, 1e-12);
        EXPECT_NEAR(record.correctedValue.ToDouble(), 1e-3 * c.factor, 1e-15);
    }
}

TEST_F(ManualEntryTest, ClosingTheSampleQuestionAddsNothingAndKeepsTheForm) {
    doc.correctionKind = kCorrectionVolume;
    doc.correctionReference = CGreat(10.0);
    CManualEntryModel model(doc, op, 0);
    model.Form().identification = u"Rock";
    model.Form().positionX = 4.0;
    // No value means the operator closed the question without answering.
    op.valueAnswers.push_back(std::nullopt);
    // Nothing is stored and the report stays unmodified. The typed identification and position
    // stay in the form so the entry can be tried again.
    EXPECT_EQ(model.Next(), ManualEntryResult::NoSampleValue);
    EXPECT_EQ(doc.store.Count(), 0);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(U8(model.Form().identification), "Rock");
    EXPECT_EQ(model.Form().positionX, 4.0);
}

TEST_F(ManualEntryTest, DateThatNamesNoMomentIsRefused) {
    doc.correctionKind = kCorrectionNone;
    CManualEntryModel model(doc, op, 0);
    // 2023 is no leap year, so 29 February names no moment and the entry is refused before it is
    // stored.
    model.Form().localTime = Dt(2023, 2, 29, 10, 0, 0);
    EXPECT_EQ(model.Next(), ManualEntryResult::InvalidTime);
    EXPECT_EQ(doc.store.Count(), 0);
    // Exactly one message box is shown, and its caption is "INVALID INPUT!".
    ASSERT_EQ(op.ShownOf("message").size(), 1u);
    EXPECT_EQ(U8(op.ShownOf("message")[0].caption), "INVALID INPUT!");
}

// A report with meter readings (UTC) and hand-typed entries (local time, two hours ahead):
// the time order is the order of the real moments.
TEST_F(ManualEntryTest, MixedReportSortsManualAndMeterRecordsByTheRealMoment) {
    doc.correctionKind = kCorrectionNone;
    CMeasurement meter;
    // The meter record's time is already UTC and is stored as given.
    meter.SetValue(CGreat(1e-4), MEAS_SUSCEPTIBILITY, kUnitSI, 0);
    meter.kind = MEAS_SUSCEPTIBILITY;
    meter.name = u"meter 10:30Z";
    meter.time = Dt(2024, 6, 11, 10, 30, 0);
    doc.AddMeasurement(meter);

    // At +120 the typed 12:45 and 12:00 become 10:45Z and 10:00Z.
    CManualEntryModel model(doc, op, 120);
    const std::pair<const char*, structDateTime> typed[] = {
        {"typed 12:45 (10:45Z)", Dt(2024, 6, 11, 12, 45, 0)},
        {"typed 12:00 (10:00Z)", Dt(2024, 6, 11, 12, 0, 0)},
    };
    for (const auto& [name, local] : typed) {
        model.Form().identification = FromUtf8(name);
        model.Form().localTime = local;
        // The offset travels with each entry in the form, so it is set for every one.
        model.Form().utcOffsetMinutes = 120;
        ASSERT_EQ(model.Next(), ManualEntryResult::Added);
    }

    CMeasurementStore::RecordIdList order;
    // Expected: typed 10:00Z, then the meter's 10:30Z, then typed 10:45Z. This is UTC order,
    // although the typed entries were added in the reverse order and after the meter record.
    ASSERT_EQ(doc.GetSortedMeasurements(0, order, false), kStoreOk);
    std::vector<std::string> names;
    for (const std::int64_t id : order) names.push_back(U8(Stored(doc, id).name));
    EXPECT_EQ(names, (std::vector<std::string>{"typed 12:00 (10:00Z)", "meter 10:30Z",
                                               "typed 12:45 (10:45Z)"}));
}

TEST_F(ManualEntryTest, EnteredTimeTakesTheOffsetInForceAtThatMoment) {
    // Opened in winter (UTC+1); the operator types a summer date, and the dialog gives the
    // summer offset with it.
    doc.correctionKind = kCorrectionNone;
    CManualEntryModel model(doc, op, 60);
    model.Form().localTime = Dt(2024, 7, 1, 8, 0, 0);
    // The form's offset replaces the 60 the model was opened with: 08:00 at +120 stores 06:00 UTC.
    model.Form().utcOffsetMinutes = 120;
    ASSERT_EQ(model.Finish(), ManualEntryResult::Added);
    EXPECT_EQ(Text(Stored(doc, model.LastRecordId()).time), "2024-07-01 06:00:00.000");
}

}  // namespace
}  // namespace kestrion
