// Test support: the binary form of a record written field by field from the documented
// layout (independently of CMeasurement::Serialize), in the current form or in the older
// forms without group identifier and GPS fix.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Archive.h"
#include "report/Measurement.h"

namespace kestrion::test {

// Every one of the eight fields differs between these two times, so a field taken from the wrong
// one cannot go unnoticed.
inline constexpr structDateTime kAcquired{2023, 6, 4, 15, 10, 20, 30, 400};
inline constexpr structDateTime kLater{2024, 2, 5, 9, 8, 7, 6, 5};

// Writes a CGreat as 8 + 4 + 1 + 4 + 4 = 21 bytes: the mantissa, the exponent, one validity byte
// in which any nonzero flag becomes 1, then maxDigits and lowestExponent, each integer narrowed to
// 32 bits.
inline void AppendGreat(CArchive& out, const CGreat& value) {
    out.WriteReal64(value.mantissa);
    out.WriteInt32(static_cast<std::int32_t>(value.exponent));
    out.WriteByte(value.valid != 0 ? 1 : 0);
    out.WriteInt32(static_cast<std::int32_t>(value.maxDigits));
    out.WriteInt32(static_cast<std::int32_t>(value.lowestExponent));
}

// Writes all eight fields, day of week included, as 16-bit values in the order year, month,
// dayOfWeek, day, hour, minute, second, millisecond: 16 bytes, unlike the record time below.
inline void AppendDateTime16(CArchive& out, const structDateTime& t) {
    for (std::uint16_t field :
         {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.millisecond}) {
        out.WriteUInt16(field);
    }
}

inline void AppendRecord(CArchive& out, const CMeasurement& r, bool withGroup, bool withGps) {
    for (const CGreat* g :
         {&r.correctionFactor, &r.correctionOffset, &r.correctedValue, &r.measuredValue,
          &r.positionX, &r.positionY, &r.depth, &r.correctionReference, &r.sampleValue}) {
        AppendGreat(out, *g);
    }
    out.WriteInt32(static_cast<std::int32_t>(r.correctionKind));
    out.WriteByte(r.validRecord != 0 ? 1 : 0);
    out.WriteInt32(static_cast<std::int32_t>(r.sensorIndex));
    out.WriteInt32(static_cast<std::int32_t>(r.completeFlag));
    out.WriteInt32(static_cast<std::int32_t>(r.measurementType));
    out.WriteInt32(static_cast<std::int32_t>(r.unitCode));
    out.WriteString(r.name);
    out.WriteString(r.comment);
    // The record's own time leaves out the day of week and uses this order, so it takes 14 bytes,
    // with day first and year last.
    for (std::uint16_t field : {r.time.day, r.time.hour, r.time.millisecond, r.time.minute,
                                r.time.month, r.time.second, r.time.year}) {
        out.WriteUInt16(field);
    }
    out.WriteInt32(static_cast<std::int32_t>(r.recordId));
    // The older forms leave out groupId here, between recordId and displayIndex, and also the GPS
    // block at the end.
    if (withGroup)
        out.WriteInt32(static_cast<std::int32_t>(r.groupId));
    out.WriteInt32(static_cast<std::int32_t>(r.displayIndex));
    out.WriteInt32(r.gridColumn);
    out.WriteInt32(r.gridRow);
    out.WriteByte(r.reservedFlag != 0 ? 1 : 0);
    if (withGps) {
        AppendDateTime16(out, r.gpsTime);
        out.WriteReal64(r.latitude);
        out.WriteReal64(r.longitude);
        // No count is written before the GPS values; how many there are depends only on the size
        // of gpsData.
        for (std::int32_t v : r.gpsData) out.WriteInt32(v);
    }
}

inline std::vector<std::uint8_t> RecordBytes(const CMeasurement& r, bool withGroup, bool withGps) {
    CArchive out;
    AppendRecord(out, r, withGroup, withGps);
    return out.TakeBuffer();
}

}  // namespace kestrion::test
