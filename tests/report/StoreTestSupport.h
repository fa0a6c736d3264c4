// Test support for the measurement store: index snapshots that compare ids and exact keys,
// a record builder, and a writer of store sections built from the documented layout so
// that tests can hand the reader damaged or older forms.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "report/Measurement.h"
#include "report/MeasurementStore.h"
#include "report/RecordBytes.h"

namespace kestrion::test {

// Index keys in their file form.
inline void AppendKey(CArchive& out, const std::u16string& key) {
    out.WriteString(key);
}
inline void AppendKey(CArchive& out, std::int64_t key) {
    out.WriteInt32(static_cast<std::int32_t>(key));
}
inline void AppendKey(CArchive& out, const CGreat& key) {
    AppendGreat(out, key);
}
inline void AppendKey(CArchive& out, const CGreatPoint& key) {
    AppendGreat(out, key.x);
    AppendGreat(out, key.y);
}
inline void AppendKey(CArchive& out, const CTimeEx& key) {
    AppendDateTime16(out, key.time);
}
inline void AppendKey(CArchive& out, const CDateEx& key) {
    AppendDateTime16(out, key.time);
}

template <typename T>
std::vector<std::uint8_t> KeyBytes(const T& key) {
    CArchive out;
    AppendKey(out, key);
    return out.TakeBuffer();
}

// One index as (id, exact key bytes) pairs, in index order.
using IndexSnapshot = std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>;

template <typename Entries>
IndexSnapshot Snapshot(const Entries& entries) {
    IndexSnapshot out;
    for (const auto& e : entries) out.emplace_back(e.id, KeyBytes(e.value));
    return out;
}

inline const char* const kIndexNames[15] = {
    "name",   "comment", "time",     "date", "raw", "corrected", "sample",  "depth",
    "offset", "kind",    "position", "x",    "y",   "longitude", "latitude"};

// The fifteen indexes in the order of the report file.
inline std::vector<IndexSnapshot> Snapshot(const CMeasurementStore& s) {
    return {Snapshot(s.NameIndex()),     Snapshot(s.CommentIndex()),
            Snapshot(s.TimeIndex()),     Snapshot(s.DateIndex()),
            Snapshot(s.RawIndex()),      Snapshot(s.CorrectedIndex()),
            Snapshot(s.SampleIndex()),   Snapshot(s.DepthIndex()),
            Snapshot(s.OffsetIndex()),   Snapshot(s.CorrectionKindIndex()),
            Snapshot(s.PositionIndex()), Snapshot(s.XIndex()),
            Snapshot(s.YIndex()),        Snapshot(s.LongitudeIndex()),
            Snapshot(s.LatitudeIndex())};
}

inline std::vector<std::int64_t> Ids(const IndexSnapshot& index) {
    std::vector<std::int64_t> ids;
    for (const auto& [id, key] : index) ids.push_back(id);
    return ids;
}

inline void ExpectSameIndexes(const std::vector<IndexSnapshot>& a,
                              const std::vector<IndexSnapshot>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i], b[i]) << kIndexNames[i] << " index differs";
    }
}

// Every index holds exactly one entry for each stored record.
inline void ExpectOneEntryPerRecord(const CMeasurementStore& s) {
    for (const IndexSnapshot& index : Snapshot(s)) {
        std::vector<std::int64_t> ids = Ids(index);
        std::sort(ids.begin(), ids.end());
        std::vector<std::int64_t> stored;
        for (const auto& [id, record] : s.Records()) stored.push_back(id);
        EXPECT_EQ(ids, stored);
    }
}

// The store section in the documented layout, with hooks for damage.
struct SectionSpec {
    std::int32_t sortKey = 0;
    std::int32_t descending = 0;  // a byte, or an int32 with `ceDescending`
    bool ceDescending = false;
    std::vector<CMeasurement> records;
    std::int64_t count = -2;  // -2: the number of records
    bool withGroup = true;
    bool withGps = true;
    std::u16string check = u"Archived measure database: OK";
    // The indexes to write, in file order (13 without the GPS pair, or 15); each as
    // (id, key bytes).
    std::vector<IndexSnapshot> indexes;
    CMeasurement maxRecord;
    CMeasurement minRecord;
};

inline std::vector<std::uint8_t> BuildSection(const SectionSpec& spec) {
    CArchive out;
    out.WriteInt32(spec.sortKey);
    if (spec.ceDescending) {
        out.WriteInt32(spec.descending);
    } else {
        out.WriteByte(static_cast<std::uint8_t>(spec.descending));
    }
    out.WriteInt32(static_cast<std::int32_t>(
        spec.count == -2 ? static_cast<std::int64_t>(spec.records.size()) : spec.count));
    for (const CMeasurement& r : spec.records) AppendRecord(out, r, spec.withGroup, spec.withGps);
    out.WriteString(spec.check);
    for (const IndexSnapshot& index : spec.indexes) {
        out.WriteInt32(static_cast<std::int32_t>(index.size()));
        for (const auto& [id, key] : index) {
            out.WriteBytes(key);
            out.WriteInt32(static_cast<std::int32_t>(id));
        }
    }
    AppendRecord(out, spec.maxRecord, spec.withGroup, spec.withGps);
    AppendRecord(out, spec.minRecord, spec.withGroup, spec.withGps);
    return out.TakeBuffer();
}

// A spec that reproduces a store exactly as its writer would.
inline SectionSpec SpecOf(const CMeasurementStore& s) {
    SectionSpec spec;
    spec.sortKey = static_cast<std::int32_t>(s.SortKey());
    spec.descending = s.Descending() ? 1 : 0;
    for (const auto& [id, r] : s.Records()) {
        CMeasurement copy;  // with its current display position
        s.GetRecord(id, copy);
        spec.records.push_back(copy);
    }
    spec.indexes = Snapshot(s);
    spec.maxRecord = s.MaxRecord();
    spec.minRecord = s.MinRecord();
    return spec;
}

inline std::vector<std::uint8_t> WriteStore(CMeasurementStore& s) {
    CArchive out;
    s.Serialize(out, 5, CMeasurement::kPlatformPc);
    return out.TakeBuffer();
}

// Reads a section. A consistent one is read to its end; a damaged one stops after the
// records and check text (or at the first index that cannot be right).
inline void ReadStore(CMeasurementStore& s, const std::vector<std::uint8_t>& bytes,
                      std::int64_t version = 5, std::int64_t platform = CMeasurement::kPlatformPc) {
    CArchive in(bytes);
    s.Serialize(in, version, platform);
    if (!s.LoadError()) {
        EXPECT_EQ(in.Remaining(), 0u) << "the store section is the rest of the file";
    }
}

// A record with the fields the indexes look at.
struct RecordSpec {
    std::u16string name = u"S";
    std::u16string comment = u" ";
    double value = 0.0;  // measured and corrected
    std::int64_t correctionKind = 0;
    double offset = 0.0;
    double sample = 0.0;
    double x = 0.0;
    double y = 0.0;
    double depth = 0.0;
    double latitude = 0.0;
    double longitude = 0.0;
    std::uint16_t second = 0;  // acquisition time: 2023-06-15 10:20:<second>
};

inline CMeasurement MakeRecord(const RecordSpec& spec) {
    CMeasurement r;
    r.name = spec.name;
    r.comment = spec.comment;
    r.sensorIndex = 1;
    r.SetValue(CGreat(spec.value), 1, 0, 1);
    r.correctionKind = spec.correctionKind;
    r.correctionOffset = CGreat(spec.offset);
    r.sampleValue = CGreat(spec.sample);
    r.positionX = CGreat(spec.x);
    r.positionY = CGreat(spec.y);
    r.depth = CGreat(spec.depth);
    r.latitude = spec.latitude;
    r.longitude = spec.longitude;
    r.time = structDateTime{2023, 6, 4, 15, 10, 20, spec.second, 0};
    return r;
}

}  // namespace kestrion::test
