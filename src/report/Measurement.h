// CMeasurement: one row of a report -- a reading with the values derived from it, when and
// where it was taken, how it was corrected and how it relates to other rows. A plain value:
// copied into and out of the measurement store, never shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Great.h"
#include "platform/SystemTime.h"

namespace kestrion {

class CArchive;

// The members of a record, kept apart from the operations so that copying can take every
// member at once and then recompute the validity flag.
struct structMeasurementFields {
    std::u16string name = u" ";
    std::u16string comment = u" ";
    std::int64_t measurementType = -1;  // 1 magnetic susceptibility, 2 time period
    std::int64_t sensorIndex = -1;
    std::int64_t completeFlag = 1;  // -1 marks the last record of a stopped run
    std::int64_t unitCode = -1;
    std::int64_t recordId = -1;  // the store's key; -1 while not stored
    std::int64_t groupId = -1;   // repeated-measurement group; -1 none
    std::int64_t pairedId = -1;  // low/high-frequency partner; -1 none
    std::int64_t kind = -1;      // command kind of the reading
    std::int32_t frequency = 0;  // 1 low, 2 high, 0 neither
    structDateTime time;
    CGreat correctionReference{std::int64_t{0}};
    CGreat sampleValue{std::int64_t{0}};
    std::int64_t correctionKind = 0;
    CGreat positionX{std::int64_t{0}};
    CGreat positionY{std::int64_t{0}};
    CGreat depth{std::int64_t{0}};
    std::int32_t gridColumn = 0;
    std::int32_t gridRow = 0;
    std::uint8_t reservedFlag = 0;
    structDateTime gpsTime;
    double latitude = 0.0;
    double longitude = 0.0;
    std::int32_t gpsData[3] = {0, 0, 0};
    // Copied with the record but never written to a report file.
    std::int32_t spareValue = 0;
    CGreat measuredValue{std::int64_t{0}};
    CGreat correctedValue{std::int64_t{0}};
    CGreat correctionFactor{std::int64_t{1}};
    CGreat correctionOffset{std::int64_t{0}};
    std::uint8_t validRecord = 0;
    std::uint8_t selected = 0;
    std::uint8_t pointed = 0;
    std::int64_t displayIndex = -1;  // position in the store's current ordering
};

class CMeasurement : public structMeasurementFields {
public:
    // Report file platforms.
    static constexpr std::int64_t kPlatformPc = 1;
    static constexpr std::int64_t kPlatformCe = 2;

    // Every member at its initial value; `time` is the current UTC time.
    CMeasurement();
    // Copying takes every member and recomputes `validRecord`.
    CMeasurement(const CMeasurement& other);
    CMeasurement& operator=(const CMeasurement& other);
    // Moving takes the texts without copying them; like a copy it recomputes `validRecord`.
    CMeasurement(CMeasurement&& other) noexcept;
    CMeasurement& operator=(CMeasurement&& other) noexcept;

    // Every member back to its initial value (time = now, validRecord 0), except
    // `selected`, `pointed` and `displayIndex`.
    void Reset();

    // measured = value, time = now, corrected = value x factor + offset; returns validity.
    bool SetValue(CGreat value, std::int64_t type, std::int64_t unit, std::int64_t complete);
    // Each stores its argument, recomputes the corrected value as
    // (measured + offset) x factor and returns the measured value.
    CGreat SetCorrectionFactor(const CGreat& factor);
    CGreat SetCorrectionOffset(const CGreat& offset);
    void SetCorrection(const CGreat& reference, const CGreat& sample, std::int64_t kind);
    void SetName(const std::u16string& text) { name = text; }
    void SetDepth(const CGreat& value) { depth = value; }
    void SetPosition(const CGreat& x, const CGreat& y);

    std::u16string GetName() const { return name; }
    std::u16string GetComment() const { return comment; }
    CGreat GetMeasuredValue() const { return measuredValue; }
    CGreat GetCorrectedValue() const { return correctedValue; }
    CGreat GetCorrectionFactor() const { return correctionFactor; }
    CGreat GetCorrectionOffset() const { return correctionOffset; }
    CGreat GetCorrectionReference() const { return correctionReference; }
    CGreat GetSampleValue() const { return sampleValue; }
    CGreat GetDepth() const { return depth; }
    CGreatPoint GetPosition() const { return CGreatPoint(positionX, positionY); }

    bool IsValidRecord() const;
    // True for the command kinds a record may carry: 1, 2, 100-102, 200-202.
    static bool IsKnownKind(std::int64_t code);

    // Writes the current binary form whatever the version, or reads the form of the
    // given file version and platform (1 "PC", 2 "CE"). Reading throws
    // CArchiveException when the input runs out.
    void Serialize(CArchive& archive, std::int64_t fileVersion, std::int64_t filePlatform);

    // Whether a file of this version and platform carries the group identifier and the
    // GPS fix of each record.
    static bool HasGroupId(std::int64_t fileVersion, std::int64_t filePlatform);
    static bool HasGpsFix(std::int64_t fileVersion, std::int64_t filePlatform);
    // The fewest bytes one record of such a file can take (both texts empty and narrow).
    static std::size_t MinimumBinarySize(std::int64_t fileVersion, std::int64_t filePlatform);

private:
    // The reading half of Serialize.
    void Read(CArchive& archive, std::int64_t fileVersion, std::int64_t filePlatform);
    // corrected = (measured + offset) x factor; the sum widens the measured value's
    // text fields, as every left operand of a sum does.
    void Recompute();
};

}  // namespace kestrion
