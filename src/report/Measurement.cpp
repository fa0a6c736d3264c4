#include "report/Measurement.h"

#include <utility>

#include "core/Archive.h"
#include "core/DateTimeArchive.h"

namespace kestrion {

namespace {

// 64-bit members travel as their low 32 bits and come back sign-extended.
void Int32Field(CArchive& archive, std::int64_t& member) {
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

void CMeasurement::Recompute() {
    correctedValue = (measuredValue + correctionOffset) * correctionFactor;
}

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

bool CMeasurement::HasGroupId(std::int64_t fileVersion, std::int64_t filePlatform) {
    return (filePlatform == kPlatformCe && fileVersion >= 3) ||
           (filePlatform == kPlatformPc && fileVersion >= 5);
}

bool CMeasurement::HasGpsFix(std::int64_t fileVersion, std::int64_t filePlatform) {
    return fileVersion > 3 || filePlatform == kPlatformCe;
}

std::size_t CMeasurement::MinimumBinarySize(std::int64_t fileVersion, std::int64_t filePlatform) {
    // Nine values, five 32-bit fields and a flag, two texts of at least their one-byte
    // length, the time, four 32-bit fields and a flag.
    std::size_t size = 9 * CGreat::kBinarySize + 5 * 4 + 1 + 2 * 1 + 14 + 4 * 4 + 1;
    if (HasGroupId(fileVersion, filePlatform))
        size += 4;
    if (HasGpsFix(fileVersion, filePlatform))
        size += 44;
    return size;
}

void CMeasurement::Serialize(CArchive& archive, std::int64_t fileVersion,
                             std::int64_t filePlatform) {
    const bool storing = archive.IsStoring();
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
    if (storing) {
        WriteShortDateTime(archive, time);
    } else {
        ReadShortDateTime(archive, time);
    }
    Int32Field(archive, recordId);
    if (storing || HasGroupId(fileVersion, filePlatform))
        Int32Field(archive, groupId);
    Int32Field(archive, displayIndex);
    if (!storing)
        selected = 0;
    Int32Field(archive, gridColumn);
    Int32Field(archive, gridRow);
    FlagField(archive, reservedFlag);
    if (storing || HasGpsFix(fileVersion, filePlatform)) {
        if (storing) {
            WriteFullDateTime(archive, gpsTime);
            archive.WriteReal64(latitude);
            archive.WriteReal64(longitude);
        } else {
            ReadFullDateTime(archive, gpsTime);
            latitude = archive.ReadReal64();
            longitude = archive.ReadReal64();
        }
        for (std::int32_t& value : gpsData) Int32Field(archive, value);
    }
    // The stored flag is only a hint: the record's own fields decide.
    if (!storing)
        validRecord = IsValidRecord() ? 1 : 0;
}

}  // namespace kestrion
