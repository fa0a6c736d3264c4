/*
 * Unit tests for CMeasurement, the record that holds one reading with its corrections, position,
 * GPS fix and view flags. FilledRecord builds a record whose fields all differ from their
 * defaults, so that copies and round trips can show which members survive. Written and RecordBytes
 * give the actual bytes and the expected layout. ScopedUtcClock fixes the time the record reads
 * from the clock, so stamped times can be compared. The parameterised suites list validity rules
 * and file forms as tables, one case per row.
 */
#include "report/Measurement.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "report/RecordBytes.h"

namespace kestrion {
namespace {

using test::kAcquired;
using test::kLater;
using test::RecordBytes;

// SetValue runs after the correction offset and factor are set, so the corrected value uses both.
// Type 1 with unit 3 and complete flag 1 is a valid case in the validity table. SetValue stamps
// the time from the clock, so time is assigned afterwards to pin it to kAcquired.
CMeasurement FilledRecord() {
    CMeasurement r;
    r.name = u"Core-7";
    r.comment = u"wet";
    r.sensorIndex = 3;
    r.correctionKind = 2;
    r.recordId = 42;
    r.groupId = 40;
    r.pairedId = 41;
    r.kind = 200;
    r.frequency = 2;
    r.correctionReference = CGreat(12.5);
    r.sampleValue = CGreat(3.25);
    r.positionX = CGreat(1.5);
    r.positionY = CGreat(-2.0);
    r.depth = CGreat(0.75);
    r.gridColumn = 4;
    r.gridRow = -5;
    r.reservedFlag = 1;
    r.gpsTime = {2022, 3, 2, 9, 10, 11, 12, 13};
    r.latitude = 51.5;
    r.longitude = -0.125;
    r.gpsData[0] = 7;
    r.gpsData[1] = -8;
    r.gpsData[2] = 9;
    r.spareValue = 77;
    r.correctionOffset = CGreat(std::int64_t{1});
    r.correctionFactor = CGreat(std::int64_t{2});
    r.SetValue(CGreat(4.5), 1, 3, 1);
    r.time = kAcquired;
    r.displayIndex = 6;
    return r;
}

// Takes the record by value because Serialize is not const. Always writes version 5 for the PC
// platform.
std::vector<std::uint8_t> Written(CMeasurement r) {
    CArchive out;
    r.Serialize(out, 5, CMeasurement::kPlatformPc);
    return out.TakeBuffer();
}

TEST(MeasurementRecord, NewRecordHasTheDocumentedInitialValues) {
    // Construction stamps the current time, so the clock is fixed to compare it.
    ScopedUtcClock clock([] { return kAcquired; });
    const CMeasurement r;
    EXPECT_EQ(r.name, u" ");
    EXPECT_EQ(r.comment, u" ");
    for (std::int64_t v : {r.measurementType, r.sensorIndex, r.unitCode, r.recordId, r.groupId,
                           r.pairedId, r.kind, r.displayIndex}) {
        EXPECT_EQ(v, -1);
    }
    EXPECT_EQ(r.completeFlag, 1);
    EXPECT_EQ(r.time, kAcquired);
    EXPECT_EQ(r.gpsTime, structDateTime{});
    EXPECT_EQ(r.correctionFactor.ToDouble(), 1.0);
    for (const CGreat* g :
         {&r.correctionReference, &r.sampleValue, &r.positionX, &r.positionY, &r.depth,
          &r.measuredValue, &r.correctedValue, &r.correctionOffset, &r.correctionFactor}) {
        // Every CGreat member is expected to start with exponent 0, eight digits and a valid
        // state; the factor alone starts at 1.
        EXPECT_EQ(g->lowestExponent, 0) << "made from an integer";
        EXPECT_EQ(g->maxDigits, 8);
        EXPECT_TRUE(g->IsValid());
    }
    EXPECT_EQ(r.validRecord, 0);
    EXPECT_FALSE(r.IsValidRecord());
}

TEST(MeasurementRecord, SetValueThenCorrectionsFollowTheirOwnFormulas) {
    CMeasurement r;
    r.SetCorrectionFactor(CGreat(std::int64_t{2}));
    r.SetCorrectionOffset(CGreat(std::int64_t{1}));
    // The clock is replaced only after the corrections are set, so the time checked below comes
    // from SetValue.
    ScopedUtcClock clock([] { return kLater; });
    EXPECT_TRUE(r.SetValue(CGreat(std::int64_t{5}), 1, 0, 1));
    EXPECT_EQ(r.time, kLater);
    EXPECT_EQ(r.measurementType, 1);
    EXPECT_EQ(r.unitCode, 0);
    EXPECT_DOUBLE_EQ(r.correctedValue.ToDouble(), 11.0);  // 5 x 2 + 1
    EXPECT_EQ(r.validRecord, 1);

    // The returned value is the measured 5, not the corrected result. With offset and factor both
    // set, the recompute gives (5 + 1) x 2 = 12, unlike the 5 x 2 + 1 = 11 from SetValue.
    const CGreat measured = r.SetCorrectionOffset(CGreat(std::int64_t{1}));
    EXPECT_DOUBLE_EQ(measured.ToDouble(), 5.0);
    EXPECT_DOUBLE_EQ(r.correctedValue.ToDouble(), 12.0);  // (5 + 1) x 2
    // The offset of 1 is kept, so factor 3 gives (5 + 1) x 3 = 18.
    r.SetCorrectionFactor(CGreat(std::int64_t{3}));
    EXPECT_DOUBLE_EQ(r.correctedValue.ToDouble(), 18.0);
}

TEST(MeasurementRecord, RecomputeWidensTheMeasuredValuesTextFields) {
    CMeasurement r;
    r.SetValue(CGreat(std::int64_t{5}), 1, 0, 1);
    ASSERT_EQ(r.measuredValue.lowestExponent, 0);
    CGreat offset(0.5);
    // The offset has twelve digits against the measured value's eight, and the recompute is
    // expected to give the measured value twelve digits with a lowest exponent of -10.
    offset.maxDigits = 12;
    r.SetCorrectionOffset(offset);
    EXPECT_EQ(r.measuredValue.lowestExponent, -10);
    EXPECT_EQ(r.measuredValue.maxDigits, 12);
    EXPECT_DOUBLE_EQ(r.correctedValue.ToDouble(), 5.5);
}

// One row of the validity table: the inputs to SetValue, the sensor index set beforehand, whether
// the measured value is valid, and the expected result.
struct ValidityCase {
    const char* what;
    std::int64_t type;
    std::int64_t unit;
    std::int64_t complete;
    std::int64_t sensor;
    bool measuredValid;
    bool expected;
};

class MeasurementValidity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(MeasurementValidity, FollowsTheFourRules) {
    const ValidityCase& c = GetParam();
    CMeasurement r;
    r.sensorIndex = c.sensor;
    // A NaN value stands for an invalid measurement.
    const CGreat value = c.measuredValid ? CGreat(1.0) : CGreat(std::nan(""));
    // SetValue's return value, IsValidRecord and the stored flag must all agree.
    EXPECT_EQ(r.SetValue(value, c.type, c.unit, c.complete), c.expected);
    EXPECT_EQ(r.IsValidRecord(), c.expected);
    EXPECT_EQ(r.validRecord, c.expected ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeasurementValidity,
    ::testing::Values(ValidityCase{"susceptibility SI", 1, 0, 1, -1, true, true},
                      ValidityCase{"susceptibility unit 1", 1, 1, 1, -1, true, true},
                      ValidityCase{"susceptibility unit 2", 1, 2, 1, -1, true, false},
                      ValidityCase{"susceptibility unit 3", 1, 3, 1, -1, true, true},
                      ValidityCase{"time period unit 0", 2, 0, 1, -1, true, false},
                      ValidityCase{"time period unit 3", 2, 3, 1, -1, true, true},
                      ValidityCase{"blank kind any unit", 101, 77, 1, -1, true, true},
                      ValidityCase{"sample kind any unit", 202, -4, 1, -1, true, true},
                      ValidityCase{"unknown type", 3, 3, 1, -1, true, false},
                      ValidityCase{"type not set", -1, 0, 1, -1, true, false},
                      ValidityCase{"invalid measurement", 1, 0, 1, -1, false, false},
                      ValidityCase{"flag 0 needs a sensor", 1, 0, 0, -1, true, false},
                      ValidityCase{"flag 0 sensor 9", 1, 0, 0, 9, true, true},
                      ValidityCase{"flag 0 sensor 10", 1, 0, 0, 10, true, false},
                      ValidityCase{"flag -1 any sensor", 1, 0, -1, -1, true, true}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "susceptibility SI" becomes
        // "susceptibility_SI".
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        return name;
    });

TEST(MeasurementRecord, IsKnownKindAcceptsExactlyTheCommandKinds) {
    // The range covers every accepted code and the values just around each block.
    for (std::int64_t code = -5; code < 400; ++code) {
        const bool known =
            code == 1 || code == 2 || (code >= 100 && code <= 102) || (code >= 200 && code <= 202);
        EXPECT_EQ(CMeasurement::IsKnownKind(code), known) << code;
    }
}

// The copy constructor and copy assignment both recompute validRecord instead of copying it. Both
// directions are checked: a stale 1 becomes 0, and a stale 0 becomes 1.
TEST(MeasurementRecord, CopyingRecomputesAWrongValidityFlag) {
    CMeasurement r = FilledRecord();
    ASSERT_EQ(r.validRecord, 1);
    r.unitCode = 2;  // no longer valid, flag left stale
    const CMeasurement copy(r);
    EXPECT_EQ(copy.validRecord, 0);
    EXPECT_EQ(copy.name, r.name);
    EXPECT_EQ(copy.spareValue, 77);
    EXPECT_EQ(copy.frequency, 2);

    CMeasurement assigned;
    r.unitCode = 3;
    r.validRecord = 0;  // valid, flag says otherwise
    assigned = r;
    EXPECT_EQ(assigned.validRecord, 1);
    EXPECT_EQ(assigned.pairedId, 41);
    EXPECT_EQ(assigned.gpsData[1], -8);
}

// Reset restores the construction defaults, restamps the time from the clock, and leaves selected,
// pointed and displayIndex as they were.
TEST(MeasurementRecord, ResetKeepsOnlyTheViewFlags) {
    CMeasurement r = FilledRecord();
    r.selected = 1;
    r.pointed = 1;
    r.displayIndex = 9;
    ScopedUtcClock clock([] { return kLater; });
    r.Reset();
    EXPECT_EQ(r.selected, 1);
    EXPECT_EQ(r.pointed, 1);
    EXPECT_EQ(r.displayIndex, 9);
    EXPECT_EQ(r.time, kLater);
    EXPECT_EQ(r.validRecord, 0);
    EXPECT_EQ(r.name, u" ");
    EXPECT_EQ(r.recordId, -1);
    EXPECT_EQ(r.gpsData[0], 0);
    EXPECT_EQ(r.spareValue, 0);
    EXPECT_DOUBLE_EQ(r.correctionFactor.ToDouble(), 1.0);
    EXPECT_DOUBLE_EQ(r.measuredValue.ToDouble(), 0.0);
}

TEST(MeasurementBinaryForm, WrittenBytesFollowTheRecordLayout) {
    const CMeasurement r = FilledRecord();
    EXPECT_EQ(Written(r), RecordBytes(r, true, true));
    // The version does not change what is written.
    CMeasurement copy = r;
    // Version 3 is passed here to show that the bytes match the version 5 output.
    CArchive old;
    copy.Serialize(old, 3, CMeasurement::kPlatformPc);
    EXPECT_EQ(old.Buffer(), RecordBytes(r, true, true));
}

TEST(MeasurementBinaryForm, RoundTripKeepsStoredMembersAndDropsTheOthers) {
    const CMeasurement original = FilledRecord();
    CMeasurement withFlags = original;
    withFlags.selected = 1;
    withFlags.pointed = 1;
    const auto bytes = Written(withFlags);

    ScopedUtcClock clock([] { return kLater; });
    CArchive in(bytes);
    CMeasurement back;
    // Set before reading to show that the read clears it.
    back.selected = 1;
    back.Serialize(in, 5, CMeasurement::kPlatformPc);
    EXPECT_EQ(in.Remaining(), 0u);
    // Rewriting the record read back gives the same bytes, so every stored member came through.
    EXPECT_EQ(Written(back), bytes);
    EXPECT_EQ(back.selected, 0) << "reading the display index clears the selection";
    EXPECT_EQ(back.groupId, 40);
    EXPECT_EQ(back.gridRow, -5);
    EXPECT_EQ(back.time.year, kAcquired.year);
    EXPECT_EQ(back.time.dayOfWeek, kLater.dayOfWeek) << "the day of the week is not stored";
    // Not part of the binary form: they keep their values from construction.
    EXPECT_EQ(back.kind, -1);
    EXPECT_EQ(back.pairedId, -1);
    EXPECT_EQ(back.frequency, 0);
    EXPECT_EQ(back.spareValue, 0);
}

struct FormCase {
    const char* what;
    std::int64_t version;
    std::int64_t platform;
    bool hasGroup;
    bool hasGps;
};

class MeasurementFileForms : public ::testing::TestWithParam<FormCase> {};

// Each form carries the group id only in PC5 and CE3. It carries the GPS block in PC4, PC5, CE1 to
// CE3, and version 5 on an unknown platform.
TEST_P(MeasurementFileForms, ReadTheItemsTheirVersionCarries) {
    const FormCase& c = GetParam();
    const CMeasurement original = FilledRecord();
    const auto bytes = RecordBytes(original, c.hasGroup, c.hasGps);
    // The smallest form counts each text as a one-byte length; "Core-7" and "wet" take
    // four bytes of prefix and two bytes per code unit.
    EXPECT_EQ(bytes.size(), CMeasurement::MinimumBinarySize(c.version, c.platform) +
                                (4 + 2 * 6 - 1) + (4 + 2 * 3 - 1));
    CArchive in(bytes);
    CMeasurement back;
    back.Serialize(in, c.version, c.platform);
    EXPECT_EQ(in.Remaining(), 0u) << "every byte of the form is read, and no more";
    // Items a form lacks keep their construction values: -1 for the group, zeros for the GPS data.
    EXPECT_EQ(back.groupId, c.hasGroup ? 40 : -1);
    EXPECT_EQ(back.latitude, c.hasGps ? 51.5 : 0.0);
    EXPECT_EQ(back.gpsData[2], c.hasGps ? 9 : 0);
    EXPECT_EQ(back.gpsTime, c.hasGps ? original.gpsTime : structDateTime{});
    EXPECT_EQ(back.displayIndex, 6);
    EXPECT_EQ(back.reservedFlag, 1);
    EXPECT_EQ(back.name, u"Core-7");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeasurementFileForms,
    ::testing::Values(FormCase{"PC5", 5, 1, true, true}, FormCase{"PC4", 4, 1, false, true},
                      FormCase{"PC3", 3, 1, false, false}, FormCase{"PC1", 1, 1, false, false},
                      FormCase{"Headerless", -1, -1, false, false},
                      FormCase{"CE3", 3, 2, true, true}, FormCase{"CE2", 2, 2, false, true},
                      FormCase{"CE1", 1, 2, false, true},
                      FormCase{"UnknownPlatform5", 5, -1, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(MeasurementBinaryForm, ReadingWidensSignsAndNormalisesFlags) {
    CMeasurement r = FilledRecord();
    // Negative values check that reading widens the sign and does not return a large positive
    // number.
    r.sensorIndex = -1;
    r.groupId = -1;
    auto bytes = RecordBytes(r, true, true);
    // validRecord (offset 9 x 21 + 4) and reservedFlag (just before the GPS fix) as 7.
    bytes[9 * 21 + 4] = 7;
    // The reserved flag is the byte just before the last 44 bytes.
    bytes[bytes.size() - 44 - 1] = 7;
    CArchive in(bytes);
    CMeasurement back;
    back.Serialize(in, 5, 1);
    EXPECT_EQ(back.sensorIndex, -1);
    EXPECT_EQ(back.groupId, -1);
    // Any nonzero stored flag reads back as 1.
    EXPECT_EQ(back.reservedFlag, 1);
    EXPECT_EQ(back.validRecord, 1);

    // A stored validity flag that contradicts the fields is corrected.
    r.unitCode = 2;
    r.validRecord = 1;
    const auto wrongBytes = RecordBytes(r, true, true);
    CArchive in2(wrongBytes);
    CMeasurement wrong;
    wrong.Serialize(in2, 5, 1);
    EXPECT_EQ(wrong.validRecord, 0);
}

TEST(MeasurementBinaryForm, ShortInputThrowsAtEveryCut) {
    const auto bytes = RecordBytes(FilledRecord(), true, true);
    // Every prefix shorter than the full record, from empty up to one byte short, must throw
    // CArchiveException. None may read past the end or succeed.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CArchive in(std::span<const std::uint8_t>(bytes.data(), cut));
        CMeasurement r;
        EXPECT_THROW(r.Serialize(in, 5, 1), CArchiveException) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace kestrion
