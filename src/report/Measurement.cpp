/*
 * Reads and writes one report record, builds its default, and keeps its derived values in step
 * with its fields. Copying, moving and SetValue all recompute validRecord from the fields through
 * IsValidRecord; a Reset does not. Writing goes field by field through CArchive and always uses
 * the newest layout. Reading takes the fixed fields before the two texts in one block and those
 * after them in a second block, both decoded by CFieldReader. The version and platform decide
 * whether that second block holds the group identifier and the GPS fix.
 */
#include "report/Measurement.h"

#include <utility>

#include "core/Archive.h"
#include "core/DateTimeArchive.h"
#include "report/FieldReader.h"

namespace kestrion {

namespace {

// A record in a report file: nine values, five 32-bit fields and a flag; the name and the
// comment; the time, four 32-bit fields (the group identifier only in some versions) and a
// flag; in some versions the GPS fix (a full date-time, two reals, three 32-bit fields).
constexpr std::size_t kFieldsBeforeTexts = 9 * kGreatBytes + 5 * 4 + 1;
// Without the group identifier: 14 + 16 + 1 = 31 bytes (time, recordId, displayIndex, gridColumn,
// gridRow, reservedFlag).
constexpr std::size_t kFieldsAfterTexts = kShortDateTimeBytes + 4 * 4 + 1;
// 16 + 16 + 12 = 44 bytes: gpsTime, latitude, longitude and the three gpsData values.
constexpr std::size_t kGpsFixBytes = kFullDateTimeBytes + 2 * 8 + 3 * 4;
// 31 + 4 + 44 = 79 bytes, enough for the largest second block; Read sizes its stack buffer with
// it.
constexpr std::size_t kMostFieldsAfterTexts = kFieldsAfterTexts + 4 + kGpsFixBytes;

// 64-bit members travel as their low 32 bits and come back sign-extended.
void Int32Field(CArchive& archive, std::int64_t& member) {
    // For example, -1 round-trips as -1, while 4294967301 (2^32 + 5) is written as 5.
    if (archive.IsStoring()) {
        archive.WriteInt32(static_cast<std::int32_t>(member));
    } else {
        member = archive.ReadInt32();
    }
}

void Int32Field(CArchive& archive, std::int32_t& member) {
    if (archive.IsStoring()) {
        archive.WriteInt32(member);
    } else {
        member = archive.ReadInt32();
    }
}

// Any nonzero member is written as true; reading normalises to exactly 0 or 1.
void FlagField(CArchive& archive, std::uint8_t& member) {
    if (archive.IsStoring()) {
        archive.WriteFlag(member != 0);
    } else {
        member = archive.ReadFlag() ? 1 : 0;
    }
}

void TextField(CArchive& archive, std::u16string& member) {
    if (archive.IsStoring()) {
        archive.WriteString(member);
    } else {
        member = archive.ReadString();
    }
}

}  // namespace

CMeasurement::CMeasurement() {
    time = CurrentUtcTime();
}

// The flag is recomputed rather than copied, so a copy's validRecord reflects its fields, not the
// flag the source held.
CMeasurement::CMeasurement(const CMeasurement& other) : structMeasurementFields(other) {
    validRecord = IsValidRecord() ? 1 : 0;
}

CMeasurement& CMeasurement::operator=(const CMeasurement& other) {
    structMeasurementFields::operator=(other);
    validRecord = IsValidRecord() ? 1 : 0;
    return *this;
}

CMeasurement::CMeasurement(CMeasurement&& other) noexcept
    : structMeasurementFields(std::move(other)) {
    validRecord = IsValidRecord() ? 1 : 0;
}

CMeasurement& CMeasurement::operator=(CMeasurement&& other) noexcept {
    structMeasurementFields::operator=(std::move(other));
    validRecord = IsValidRecord() ? 1 : 0;
    return *this;
}

void CMeasurement::Reset() {
    const std::uint8_t keepSelected = selected;
    const std::uint8_t keepPointed = pointed;
    const std::int64_t keepDisplayIndex = displayIndex;
    // This is the base's assignment, so validRecord is not recomputed and stays at its default of
    // 0.
    static_cast<structMeasurementFields&>(*this) = structMeasurementFields();
    time = CurrentUtcTime();
    selected = keepSelected;
    pointed = keepPointed;
    displayIndex = keepDisplayIndex;
}

bool CMeasurement::SetValue(CGreat value, std::int64_t type, std::int64_t unit,
                            std::int64_t complete) {
    measuredValue = value;
    time = CurrentUtcTime();
    measurementType = type;
    unitCode = unit;
    completeFlag = complete;
    // `value` is a copy, so the widening of the product's left operand stays here.
    correctedValue = value * correctionFactor + correctionOffset;
    validRecord = IsValidRecord() ? 1 : 0;
    return validRecord != 0;
}

// validRecord is left as it was, even if the new corrected value is invalid.
void CMeasurement::Recompute() {
    correctedValue = (measuredValue + correctionOffset) * correctionFactor;
}

// The measured value is returned, not the corrected one just recomputed.
CGreat CMeasurement::SetCorrectionFactor(const CGreat& factor) {
    correctionFactor = factor;
    Recompute();
    return measuredValue;
}

CGreat CMeasurement::SetCorrectionOffset(const CGreat& offset) {
    correctionOffset = offset;
    Recompute();
    return measuredValue;
}

void CMeasurement::SetCorrection(const CGreat& reference, const CGreat& sample,
                                 std::int64_t kindOfCorrection) {
    correctionReference = reference;
    sampleValue = sample;
    correctionKind = kindOfCorrection;
}

void CMeasurement::SetPosition(const CGreat& x, const CGreat& y) {
    positionX = x;
    positionY = y;
}

bool CMeasurement::IsKnownKind(std::int64_t code) {
    switch (code) {
        case 1:
        case 2:
        case 100:
        case 101:
        case 102:
        case 200:
        case 201:
        case 202:
            return true;
        default:
            return false;
    }
}

// sensorIndex must lie in 0..9 only when completeFlag is 0. For example, completeFlag 1 with
// sensorIndex -1 passes this test. Type 1 allows units 0, 1 and 3, type 2 allows only 3, and the
// other known kinds allow any unit.
bool CMeasurement::IsValidRecord() const {
    if (completeFlag == 0 && (sensorIndex < 0 || sensorIndex > 9))
        return false;
    if (!measuredValue.IsValid() || !correctedValue.IsValid())
        return false;
    if (!IsKnownKind(measurementType))
        return false;
    if (measurementType == 1)
        return unitCode == 0 || unitCode == 1 || unitCode == 3;
    if (measurementType == 2)
        return unitCode == 3;
    return true;
}

// For example, a CE file from version 3 carries the identifier, but a PC file of version 4 does
// not.
bool CMeasurement::HasGroupId(std::int64_t fileVersion, std::int64_t filePlatform) {
    return (filePlatform == kPlatformCe && fileVersion >= 3) ||
           (filePlatform == kPlatformPc && fileVersion >= 5);
}

// Any platform above version 3, or CE at any version. A PC file of version 3 has no fix.
bool CMeasurement::HasGpsFix(std::int64_t fileVersion, std::int64_t filePlatform) {
    return fileVersion > 3 || filePlatform == kPlatformCe;
}

// For a PC version 5 file: the fields before the texts, plus 2, plus 31, plus 4, plus 44 bytes.
std::size_t CMeasurement::MinimumBinarySize(std::int64_t fileVersion, std::int64_t filePlatform) {
    // The fields before the texts, two texts of at least their one-byte length, the fields
    // after them.
    std::size_t size = kFieldsBeforeTexts + 2 * 1 + kFieldsAfterTexts;
    if (HasGroupId(fileVersion, filePlatform))
        size += 4;
    if (HasGpsFix(fileVersion, filePlatform))
        size += kGpsFixBytes;
    return size;
}

void CMeasurement::Serialize(CArchive& archive, std::int64_t fileVersion,
                             std::int64_t filePlatform) {
    // Storing ignores fileVersion and filePlatform: groupId and the GPS fix are always written.
    if (!archive.IsStoring()) {
        Read(archive, fileVersion, filePlatform);
        return;
    }
    // This order must match Read's order field for field, or every later field of the file is
    // misread.
    correctionFactor.Serialize(archive);
    correctionOffset.Serialize(archive);
    correctedValue.Serialize(archive);
    measuredValue.Serialize(archive);
    positionX.Serialize(archive);
    positionY.Serialize(archive);
    depth.Serialize(archive);
    correctionReference.Serialize(archive);
    sampleValue.Serialize(archive);
    Int32Field(archive, correctionKind);
    FlagField(archive, validRecord);
    Int32Field(archive, sensorIndex);
    Int32Field(archive, completeFlag);
    Int32Field(archive, measurementType);
    Int32Field(archive, unitCode);
    TextField(archive, name);
    TextField(archive, comment);
    WriteShortDateTime(archive, time);
    Int32Field(archive, recordId);
    Int32Field(archive, groupId);
    Int32Field(archive, displayIndex);
    Int32Field(archive, gridColumn);
    Int32Field(archive, gridRow);
    FlagField(archive, reservedFlag);
    WriteFullDateTime(archive, gpsTime);
    archive.WriteReal64(latitude);
    archive.WriteReal64(longitude);
    for (std::int32_t& value : gpsData) Int32Field(archive, value);
}

void CMeasurement::Read(CArchive& archive, std::int64_t fileVersion, std::int64_t filePlatform) {
    // The fields before the texts and those after them each come in one read.
    {
        std::uint8_t bytes[kFieldsBeforeTexts];
        CFieldReader in(archive, bytes);
        for (CGreat* value : {&correctionFactor, &correctionOffset, &correctedValue, &measuredValue,
                              &positionX, &positionY, &depth, &correctionReference, &sampleValue})
            in.Great(*value);
        correctionKind = in.Int32();
        validRecord = in.Flag() ? 1 : 0;
        for (std::int64_t* value : {&sensorIndex, &completeFlag, &measurementType, &unitCode})
            *value = in.Int32();
    }
    // The texts vary in length, so they are read between the two fixed-size blocks.
    name = archive.ReadString();
    comment = archive.ReadString();
    const bool group = HasGroupId(fileVersion, filePlatform);
    const bool gps = HasGpsFix(fileVersion, filePlatform);
    std::uint8_t bytes[kMostFieldsAfterTexts];
    // For example, a PC version 4 file has no groupId but does have the fix: 31 + 0 + 44 = 75 of
    // the 79 bytes.
    CFieldReader in(
        archive, std::span(bytes, kFieldsAfterTexts + (group ? 4 : 0) + (gps ? kGpsFixBytes : 0)));
    in.ShortDateTime(time);
    recordId = in.Int32();
    // When the file has no identifier, groupId keeps whatever this record held before. The GPS
    // members below behave the same way.
    if (group)
        groupId = in.Int32();
    displayIndex = in.Int32();
    // Selection is not in the file, so a read record is never selected.
    selected = 0;
    gridColumn = in.Int32();
    gridRow = in.Int32();
    reservedFlag = in.Flag() ? 1 : 0;
    if (gps) {
        in.FullDateTime(gpsTime);
        latitude = in.Real64();
        longitude = in.Real64();
        for (std::int32_t& value : gpsData) value = in.Int32();
    }
    // The stored flag is only a hint: the record's own fields decide.
    validRecord = IsValidRecord() ? 1 : 0;
}

}  // namespace kestrion
