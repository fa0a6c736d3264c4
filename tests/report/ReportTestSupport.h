// Shared helpers of the report file and document tests: fixture files, a scratch folder,
// a report filled with distinct values, and member-by-member comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Great.h"
#include "report/Measurement.h"
#include "report/MeasurementStore.h"
#include "report/ReportDocument.h"

namespace kestrion::test {

// Builds the path under the build-supplied KESTRION_TEST_DATA folder, in its "reports" subfolder;
// it does not check that the file exists, so a wrong name only shows when the file is opened.
inline std::filesystem::path FixturePath(const std::string& name) {
    return std::filesystem::path(KESTRION_TEST_DATA) / "reports" / name;
}

// Reads the whole file in binary, byte for byte; istreambuf_iterator skips no whitespace. If the
// file cannot be opened, a non-fatal failure is recorded and the stream yields nothing, so the
// caller gets an empty vector and the test goes on.
inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// The default ofstream mode truncates, so writing fewer bytes than a file holds shortens it; the
// journal tests cut files this way. Write errors are not checked.
inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the pattern must
    // sit in a writable buffer; that is why it is a std::string passed by data() rather than a
    // literal.
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrion-report-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // Uses the error_code overload so that a folder that cannot be removed never throws from the
    // destructor; any such error is dropped.
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }
    // Gives the path as UTF-16 because the document's open call takes u16string.
    std::u16string File(const std::string& name) const { return (path_ / name).u16string(); }
    // directory_iterator yields entries in an unspecified order, so the names are sorted to let
    // tests compare them with a fixed list.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// A value with explicit fields, so that a round trip shows every one of them.
inline CGreat MakeGreat(double mantissa, std::int64_t exponent, std::int32_t valid = 1,
                        std::int64_t maxDigits = 8, std::int64_t lowestExponent = -10) {
    // Sets each of the five fields, including the defaults valid 1, maxDigits 8 and lowestExponent
    // -10, so that a field lost in a round trip shows as a mismatch.
    CGreat g;
    g.mantissa = mantissa;
    g.exponent = exponent;
    g.valid = valid;
    g.maxDigits = maxDigits;
    g.lowestExponent = lowestExponent;
    return g;
}

// The arguments run year to millisecond with dayOfWeek last and defaulting to 0, although the
// struct puts dayOfWeek after month; callers that pass six time parts get a day of week of 0.
inline structDateTime MakeTime(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                               std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                               std::uint16_t millisecond, std::uint16_t dayOfWeek = 0) {
    structDateTime t;
    t.year = year;
    t.month = month;
    t.dayOfWeek = dayOfWeek;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.millisecond = millisecond;
    return t;
}

// The trace names the first argument as written, such as a.depth, so a failure says which member
// differed; do/while(0) makes the macro a single statement after an unbraced if.
#define KESTRION_EXPECT_SAME_GREAT(a, b)             \
    do {                                             \
        SCOPED_TRACE(#a);                            \
        ::kestrion::test::ExpectSameGreat((a), (b)); \
    } while (0)

// EXPECT_EQ on doubles uses ==, so 0.0 matches -0.0 and a NaN mantissa never matches itself; all
// five fields are checked.
inline void ExpectSameGreat(const CGreat& a, const CGreat& b) {
    EXPECT_EQ(a.mantissa, b.mantissa);
    EXPECT_EQ(a.exponent, b.exponent);
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(a.maxDigits, b.maxDigits);
    EXPECT_EQ(a.lowestExponent, b.lowestExponent);
}

// Every member a report file stores (the time's day of week is not stored).
inline void ExpectSameStoredRecord(const CMeasurement& a, const CMeasurement& b) {
    // Failures are labelled with the record identifier of the first record.
    SCOPED_TRACE("record " + std::to_string(a.recordId));
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.comment, b.comment);
    EXPECT_EQ(a.measurementType, b.measurementType);
    EXPECT_EQ(a.sensorIndex, b.sensorIndex);
    EXPECT_EQ(a.completeFlag, b.completeFlag);
    EXPECT_EQ(a.unitCode, b.unitCode);
    EXPECT_EQ(a.recordId, b.recordId);
    EXPECT_EQ(a.groupId, b.groupId);
    EXPECT_EQ(a.correctionKind, b.correctionKind);
    // The time is compared field by field, leaving out dayOfWeek, so two records that differ only
    // there still match.
    EXPECT_EQ(a.time.year, b.time.year);
    EXPECT_EQ(a.time.month, b.time.month);
    EXPECT_EQ(a.time.day, b.time.day);
    EXPECT_EQ(a.time.hour, b.time.hour);
    EXPECT_EQ(a.time.minute, b.time.minute);
    EXPECT_EQ(a.time.second, b.time.second);
    EXPECT_EQ(a.time.millisecond, b.time.millisecond);
    EXPECT_EQ(a.gridColumn, b.gridColumn);
    EXPECT_EQ(a.gridRow, b.gridRow);
    EXPECT_EQ(a.reservedFlag, b.reservedFlag);
    EXPECT_EQ(a.gpsTime, b.gpsTime);
    EXPECT_EQ(a.latitude, b.latitude);
    EXPECT_EQ(a.longitude, b.longitude);
    // All three gpsData entries are compared one by one.
    EXPECT_EQ(a.gpsData[0], b.gpsData[0]);
    EXPECT_EQ(a.gpsData[1], b.gpsData[1]);
    EXPECT_EQ(a.gpsData[2], b.gpsData[2]);
    EXPECT_EQ(a.validRecord, b.validRecord);
    EXPECT_EQ(a.displayIndex, b.displayIndex);
    KESTRION_EXPECT_SAME_GREAT(a.correctionFactor, b.correctionFactor);
    KESTRION_EXPECT_SAME_GREAT(a.correctionOffset, b.correctionOffset);
    KESTRION_EXPECT_SAME_GREAT(a.correctedValue, b.correctedValue);
    KESTRION_EXPECT_SAME_GREAT(a.measuredValue, b.measuredValue);
    KESTRION_EXPECT_SAME_GREAT(a.positionX, b.positionX);
    KESTRION_EXPECT_SAME_GREAT(a.positionY, b.positionY);
    KESTRION_EXPECT_SAME_GREAT(a.depth, b.depth);
    KESTRION_EXPECT_SAME_GREAT(a.correctionReference, b.correctionReference);
    KESTRION_EXPECT_SAME_GREAT(a.sampleValue, b.sampleValue);
}

// These overloads are chosen by the key type of each index in ExpectSameIndex: strings, times,
// dates and integers compare with ==, CGreat compares all its fields, and a point compares x, then
// y.
inline void ExpectSameKey(const std::u16string& a, const std::u16string& b) {
    EXPECT_EQ(a, b);
}
inline void ExpectSameKey(const CTimeEx& a, const CTimeEx& b) {
    EXPECT_EQ(a.time, b.time);
}
inline void ExpectSameKey(const CDateEx& a, const CDateEx& b) {
    EXPECT_EQ(a.time, b.time);
}
inline void ExpectSameKey(const CGreat& a, const CGreat& b) {
    ExpectSameGreat(a, b);
}
inline void ExpectSameKey(std::int64_t a, std::int64_t b) {
    EXPECT_EQ(a, b);
}
inline void ExpectSameKey(const CGreatPoint& a, const CGreatPoint& b) {
    ExpectSameGreat(a.x, b.x);
    ExpectSameGreat(a.y, b.y);
}

// An ASSERT failure in a void helper returns from this helper only, so a count mismatch skips this
// index's entries while the caller goes on to the next index.
template <typename T>
void ExpectSameIndex(const char* name, const CSortedArray<T>& a, const CSortedArray<T>& b) {
    SCOPED_TRACE(name);
    ASSERT_EQ(a.Count(), b.Count());
    // Entries are compared position by position, so two indexes with the same entries in a
    // different order, including a different order among equal keys, fail.
    for (std::int64_t i = 0; i < a.Count(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(a[i].id, b[i].id);
        ExpectSameKey(a[i].value, b[i].value);
    }
}

// Records, all fifteen indexes in their order, both extreme records and the ordering.
inline void ExpectSameStore(const CMeasurementStore& a, const CMeasurementStore& b) {
    // The ordering is checked first, then the record count; a count mismatch ends this helper.
    EXPECT_EQ(a.SortKey(), b.SortKey());
    EXPECT_EQ(a.Descending(), b.Descending());
    ASSERT_EQ(a.Count(), b.Count());
    // Each record of a is looked up by identifier in b, so the two stores may hold their records
    // in different orders, but b must have every identifier of a.
    for (const auto& [id, record] : a.Records()) {
        CMeasurement other;
        ASSERT_EQ(b.GetRecord(id, other), kStoreOk) << "record " << id;
        ExpectSameStoredRecord(record, other);
    }
    // All fifteen indexes are compared in a fixed order, each traced by its name.
    ExpectSameIndex("nameIndex", a.NameIndex(), b.NameIndex());
    ExpectSameIndex("commentIndex", a.CommentIndex(), b.CommentIndex());
    ExpectSameIndex("timeIndex", a.TimeIndex(), b.TimeIndex());
    ExpectSameIndex("dateIndex", a.DateIndex(), b.DateIndex());
    ExpectSameIndex("rawIndex", a.RawIndex(), b.RawIndex());
    ExpectSameIndex("correctedIndex", a.CorrectedIndex(), b.CorrectedIndex());
    ExpectSameIndex("sampleIndex", a.SampleIndex(), b.SampleIndex());
    ExpectSameIndex("correctionKindIndex", a.CorrectionKindIndex(), b.CorrectionKindIndex());
    ExpectSameIndex("offsetIndex", a.OffsetIndex(), b.OffsetIndex());
    ExpectSameIndex("positionIndex", a.PositionIndex(), b.PositionIndex());
    ExpectSameIndex("depthIndex", a.DepthIndex(), b.DepthIndex());
    ExpectSameIndex("xIndex", a.XIndex(), b.XIndex());
    ExpectSameIndex("yIndex", a.YIndex(), b.YIndex());
    ExpectSameIndex("longitudeIndex", a.LongitudeIndex(), b.LongitudeIndex());
    ExpectSameIndex("latitudeIndex", a.LatitudeIndex(), b.LatitudeIndex());
    {
        SCOPED_TRACE("maxRecord");
        // The extreme records are compared with the same stored-member rule as ordinary records.
        ExpectSameStoredRecord(a.MaxRecord(), b.MaxRecord());
    }
    {
        SCOPED_TRACE("minRecord");
        ExpectSameStoredRecord(a.MinRecord(), b.MinRecord());
    }
}

// A report in which every stored setting differs from its value after construction, with
// three records whose fields put them in different orders in the different indexes.
inline void FillDistinctReport(CKestrionDoc& doc) {
    // The strings include non-ASCII characters and a CR LF pair, so text encoding and line breaks
    // are round-tripped.
    doc.meterDescription = u"TQ6 n\u00b0 12 \u2013 USB";
    doc.protocol.protocolFlag = true;
    doc.protocol.cycles = 3;
    doc.protocol.totalMeasurements = 12;
    // The commands include a negative second value and fractional floats, so signs and fractions
    // must survive.
    doc.protocol.commands = {
        {100, 1, 1000.0f, 0}, {201, 2, 0.5f, 0}, {99, 1, 60000.0f, 0}, {202, -3, 2500.25f, 0}};
    doc.meterTransport = 1;
    doc.author = u"Ann \u00c9lise";
    doc.note = u"line one\r\nline two";
    doc.reportFamily = 3;
    doc.sensorIndex = 9;
    doc.correctionKind = 4;
    doc.driftCorrection = 1;
    doc.sameSampleValue = 1;
    doc.containerCorrection = 1;
    doc.frequencyDependent = 1;
    doc.correctionReference = MakeGreat(2.5, 1, 1, 7, -9);
    doc.sharedSampleValue = MakeGreat(-1.25, -3);
    doc.containerSusceptibility = MakeGreat(3.0, -6, 0);
    doc.initialDepth = MakeGreat(1.5, 0, 1, 8, 0);
    doc.depthIncrement = MakeGreat(2.0, -2);
    doc.maxDepth = MakeGreat(9.75, 1);
    doc.gridIncrementX = MakeGreat(5.0, -1);
    doc.gridIncrementY = MakeGreat(2.5, -1);
    doc.gridStartX = MakeGreat(-3.0, 0);
    doc.gridStartY = MakeGreat(4.0, 2);
    doc.gridCountX = 11;
    doc.gridCountY = 13;
    doc.autoDepth = 1;
    doc.autoDepthInterruption = 1;
    doc.autoGrid = 1;
    doc.reserved = 77;
    doc.created = MakeTime(2021, 12, 31, 23, 59, 58, 999, 5);
    doc.graphKind = 2;
    // Five colours with different bytes, so colours that are swapped or lost show.
    doc.graphColours = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F};
    doc.fixedExponent = -6;
    doc.digits = 5;
    doc.notationKind = 2;
    // The unit pairs differ from one another, and one pair repeats a first value.
    doc.units = {{1, 1}, {2, 3}, {1, 0}};
    doc.columns = 0x1FFF;

    const struct {
        const char16_t* name;
        double measured;
        double x, y, depth;
        std::int64_t correctionKind;
        double latitude;
        std::int32_t row;
    } rows[] = {
        {u"B", 1.5e-5, 1.0, 3.0, 0.5, 2, 52.5, 1},
        {u"A", -2.0e-6, 2.0, 0.0, 0.25, 1, -10.0, 2},
        {u"C", 7.0e-4, 1.0, 5.0, 2.0, 2, 0.0, 3},
    };
    // i is 0, 1 and 2 for B, A and C. The seconds are 5, 6 and 7, so the time order is B, A, C,
    // while the name order is A, B, C. The latitudes order them A (-10), C (0), B (52.5). The
    // longitudes, -latitude/2, give B -26.25, C 0 and A 5, the reverse order.
    int i = 0;
    for (const auto& row : rows) {
        CMeasurement record;
        record.sensorIndex = 9;
        // Every record gets the same second to fourth SetValue arguments, so the records differ in
        // their measured values alone.
        record.SetValue(CGreat(row.measured), 1, 0, 1);
        record.time = MakeTime(2022, 1, 2, 3, 4, static_cast<std::uint16_t>(5 + i), 6);
        // The offsets are 0, 1e-6 and 2e-6 and the factors 1, 2 and 3, one per record.
        record.SetCorrectionOffset(CGreat(1.0e-6 * i));
        record.SetCorrectionFactor(CGreat(1.0 + i));
        record.SetName(row.name);
        // u'0' + i gives "c0" for the first record and "c2" for the third; the second record gets
        // an empty comment, so an empty string must round-trip too.
        record.comment = i == 1 ? u"" : u"c" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        record.SetPosition(CGreat(row.x), CGreat(row.y));
        record.SetDepth(CGreat(row.depth));
        // B and C share correction kind 2 and A has 1, so that index holds a tie. The second
        // CGreat is 0.1, 0.2 and 0.3.
        record.SetCorrection(CGreat(2.0), CGreat(0.1 * (i + 1)), row.correctionKind);
        // Only the third record belongs to group 1; the others have -1.
        record.groupId = i == 2 ? 1 : -1;
        record.gridColumn = i;
        record.gridRow = row.row;
        // Only the first record gets a reservedFlag of 1.
        record.reservedFlag = static_cast<std::uint8_t>(i == 0);
        record.gpsTime = MakeTime(2022, 1, 2, 3, 0, 0, 0, 0);
        record.latitude = row.latitude;
        record.longitude = -row.latitude / 2;
        record.gpsData[0] = i;
        record.gpsData[1] = -i;
        record.gpsData[2] = 100 + i;
        // Records go through the document's AddMeasurement rather than straight into the store.
        doc.AddMeasurement(record);
        ++i;
    }
}

}  // namespace kestrion::test
