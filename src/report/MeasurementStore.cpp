#include "report/MeasurementStore.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Archive.h"
#include "core/DateTimeArchive.h"
#include "platform/PageBuffer.h"
#include "report/FieldReader.h"

namespace kestrion {

namespace {

constexpr std::u16string_view kCheckText = u"Archived measure database: OK";
constexpr std::u16string_view kCheckName = u"Archived measure database";
constexpr std::u16string_view kCheckOk = u": OK";
constexpr std::size_t kCheckOkFrom = 25;
constexpr std::int64_t kLargestId = 65535;
// How many records or index entries the reader reads between two reports of its progress.
constexpr std::int32_t kProgressEvery = 4096;

// The keys each index takes from a record (function objects, so that the indexes' key
// sources can be made from their types).
constexpr auto NameKey = [](const CMeasurement& r) -> const std::u16string& { return r.name; };
constexpr auto CommentKey = [](const CMeasurement& r) -> const std::u16string& {
    return r.comment;
};
constexpr auto TimeKey = [](const CMeasurement& r) { return CTimeEx(r.time); };
constexpr auto DateKey = [](const CMeasurement& r) { return CDateEx(r.time); };
constexpr auto RawKey = [](const CMeasurement& r) -> const CGreat& { return r.measuredValue; };
constexpr auto CorrectedKey = [](const CMeasurement& r) -> const CGreat& {
    return r.correctedValue;
};
constexpr auto SampleKey = [](const CMeasurement& r) -> const CGreat& { return r.sampleValue; };
constexpr auto CorrectionKindKey = [](const CMeasurement& r) -> std::int64_t {
    return r.correctionKind;
};
constexpr auto OffsetKey = [](const CMeasurement& r) -> const CGreat& {
    return r.correctionOffset;
};
constexpr auto PositionKey = [](const CMeasurement& r) {
    return CGreatPoint(r.positionX, r.positionY);
};
constexpr auto DepthKey = [](const CMeasurement& r) -> const CGreat& { return r.depth; };
constexpr auto XKey = [](const CMeasurement& r) -> const CGreat& { return r.positionX; };
constexpr auto YKey = [](const CMeasurement& r) -> const CGreat& { return r.positionY; };
constexpr auto LatitudeKey = [](const CMeasurement& r) { return CGreat(r.latitude); };
constexpr auto LongitudeKey = [](const CMeasurement& r) { return CGreat(r.longitude); };

// Index keys in the report file.
void WriteKey(CArchive& archive, const std::u16string& key) {
    archive.WriteString(key);
}
void WriteKey(CArchive& archive, std::int64_t key) {
    archive.WriteInt32(static_cast<std::int32_t>(key));
}
void WriteKey(CArchive& archive, const CGreat& key) {
    CGreat copy(key);
    copy.Serialize(archive);
}
void WriteKey(CArchive& archive, const CGreatPoint& key) {
    WriteKey(archive, key.x);
    WriteKey(archive, key.y);
}
void WriteKey(CArchive& archive, const CTimeEx& key) {
    WriteFullDateTime(archive, key.time);
}
void WriteKey(CArchive& archive, const CDateEx& key) {
    WriteFullDateTime(archive, key.time);
}

// One stored index entry: the key, then the 32-bit identifier.
template <typename T>
CMeasurField<T> ReadEntry(CArchive& archive);
template <>
CMeasurField<std::u16string> ReadEntry<std::u16string>(CArchive& archive) {
    std::u16string key = archive.ReadString();
    return CMeasurField<std::u16string>(archive.ReadInt32(), std::move(key));
}
template <>
CMeasurField<std::int64_t> ReadEntry<std::int64_t>(CArchive& archive) {
    std::uint8_t bytes[4 + 4];
    CFieldReader in(archive, bytes);
    const std::int64_t key = in.Int32();
    return CMeasurField<std::int64_t>(in.Int32(), key);
}
template <>
CMeasurField<CGreat> ReadEntry<CGreat>(CArchive& archive) {
    std::uint8_t bytes[kGreatBytes + 4];
    CFieldReader in(archive, bytes);
    CMeasurField<CGreat> entry;
    in.Great(entry.value);
    entry.id = in.Int32();
    return entry;
}
template <>
CMeasurField<CGreatPoint> ReadEntry<CGreatPoint>(CArchive& archive) {
    std::uint8_t bytes[2 * kGreatBytes + 4];
    CFieldReader in(archive, bytes);
    CMeasurField<CGreatPoint> entry;
    in.Great(entry.value.x);
    in.Great(entry.value.y);
    entry.id = in.Int32();
    return entry;
}
template <typename T>
CMeasurField<T> ReadDateTimeEntry(CArchive& archive) {
    std::uint8_t bytes[kFullDateTimeBytes + 4];
    CFieldReader in(archive, bytes);
    structDateTime t;
    in.FullDateTime(t);
    return CMeasurField<T>(in.Int32(), T(t));
}
template <>
CMeasurField<CTimeEx> ReadEntry<CTimeEx>(CArchive& archive) {
    return ReadDateTimeEntry<CTimeEx>(archive);
}
template <>
CMeasurField<CDateEx> ReadEntry<CDateEx>(CArchive& archive) {
    return ReadDateTimeEntry<CDateEx>(archive);
}

// The fewest bytes one stored entry of each key type takes (a text key at least its
// one-byte length), with its 32-bit identifier.
template <typename T>
constexpr std::size_t MinimumEntrySize() {
    if constexpr (std::is_same_v<T, std::u16string>)
        return 1 + 4;
    if constexpr (std::is_same_v<T, std::int64_t>)
        return 4 + 4;
    if constexpr (std::is_same_v<T, CGreat>)
        return CGreat::kBinarySize + 4;
    if constexpr (std::is_same_v<T, CGreatPoint>)
        return 2 * CGreat::kBinarySize + 4;
    if constexpr (std::is_same_v<T, CTimeEx> || std::is_same_v<T, CDateEx>)
        return 16 + 4;
}

template <typename T>
void WriteIndex(CArchive& archive, const CSortedArray<T>& index) {
    archive.WriteInt32(static_cast<std::int32_t>(index.Count()));
    for (const auto& entry : index) {
        WriteKey(archive, entry.value);
        archive.WriteInt32(static_cast<std::int32_t>(entry.id));
    }
}

// Reads one stored index as it stands. False, having read only its count, when the count
// cannot be that of an index holding one entry per record.
template <typename T, typename Passed>
bool ReadIndex(CArchive& archive, CSortedArray<T>& index, std::size_t recordCount,
               const Passed& passed) {
    const std::int32_t count = archive.ReadInt32();
    if (count < 0 || static_cast<std::size_t>(count) != recordCount)
        return false;
    if (static_cast<std::size_t>(count) > archive.Remaining() / MinimumEntrySize<T>()) {
        throw CArchiveException(CArchiveException::Cause::EndOfFile,
                                "An index runs past the end of the file.");
    }
    std::vector<CMeasurField<T>> entries;
    entries.reserve(static_cast<std::size_t>(count));
    AdviseLargePages(entries.data(), entries.capacity() * sizeof(CMeasurField<T>));
    for (std::int32_t i = 0; i < count; ++i) {
        if (i % kProgressEvery == kProgressEvery - 1)
            passed();
        entries.push_back(ReadEntry<T>(archive));
    }
    index.Assign(std::move(entries));
    return true;
}

// Whether the index holds exactly one entry for each identifier marked present.
template <typename T>
bool IndexMatches(const CSortedArray<T>& index, const std::vector<bool>& present,
                  std::size_t recordCount) {
    if (static_cast<std::size_t>(index.Count()) != recordCount)
        return false;
    std::vector<bool> seen(present.size(), false);
    return index.AllIds([&](std::int64_t id) {
        if (id < 0 || id >= static_cast<std::int64_t>(present.size()))
            return false;
        const auto slot = static_cast<std::size_t>(id);
        if (!present[slot] || seen[slot])
            return false;
        seen[slot] = true;
        return true;
    });
}

// The stored records in the map's order, gathered once so that indexing all of them does
// not walk the map's nodes once per index.
std::vector<const CMeasurement*> InMapOrder(const CMeasurementStore::RecordMap& records) {
    std::vector<const CMeasurement*> all;
    all.reserve(records.size());
    for (const auto& item : records) all.push_back(&item.second);
    return all;
}

// Adds one entry per record (in the given order) to an index in one sorted pass;
// `positions`, when given, receives each record's InsertSorted position.
template <typename T, typename KeyOf>
void IndexAll(CSortedArray<T>& index, const std::vector<const CMeasurement*>& all, KeyOf keyOf,
              std::vector<std::int64_t>* positions) {
    std::vector<CMeasurField<T>> added;
    added.reserve(all.size());
    for (const CMeasurement* record : all) added.emplace_back(record->recordId, keyOf(*record));
    // The keys are the stored records' own: the index need not look each one up.
    index.InsertBatch(added, positions, /*keysFromSource=*/true);
}

// Takes the entry carrying the identifier out of the index (if any) and inserts one with
// the record's new key. The stored record's key says where the old entry should be.
struct Reindexed {
    bool hadEntry;
    std::int64_t position;
};

template <typename T, typename KeyOf>
Reindexed ReindexOne(CSortedArray<T>& index, std::int64_t id, const CMeasurement& stored,
                     const CMeasurement& record, KeyOf keyOf) {
    const bool hadEntry = index.RemoveId(id, keyOf(stored));
    const std::int64_t position = index.InsertSorted(CMeasurField<T>(id, keyOf(record)));
    return {hadEntry, position};
}

}  // namespace

struct CMeasurementStore::IndexTable {
    using Group = IndexGroup;

    template <typename T, typename KeyOf>
    struct Def {
        using Key = T;
        using KeyFunction = KeyOf;
        CSortedArray<T> CMeasurementStoreData::*index;
        // The column bit that names the index (in sort keys and display positions); 0 for
        // the coordinate indexes, which no column names.
        std::int64_t field;
        // The ReindexField code that re-sorts the index; 0 when none does.
        std::int64_t reindexedBy;
        Group group;
        // The key a record gives the index.
        KeyOf key;
    };

    // In the order of the report file.
    static constexpr auto kDefs = std::make_tuple(
        Def{&CMeasurementStore::nameIndex, kFieldName, kFieldName, Group::Column, NameKey},
        Def{&CMeasurementStore::commentIndex, kFieldComment, kFieldComment, Group::Column,
            CommentKey},
        Def{&CMeasurementStore::timeIndex, kFieldTime, 0, Group::Column, TimeKey},
        Def{&CMeasurementStore::dateIndex, kFieldDate, 0, Group::Column, DateKey},
        Def{&CMeasurementStore::rawIndex, kFieldRaw, 0, Group::Column, RawKey},
        Def{&CMeasurementStore::correctedIndex, kFieldCorrected, kFieldCorrected, Group::Column,
            CorrectedKey},
        Def{&CMeasurementStore::sampleIndex, kFieldSample, kFieldSample, Group::Column, SampleKey},
        Def{&CMeasurementStore::depthIndex, kFieldDepth, kFieldDepth, Group::Column, DepthKey},
        Def{&CMeasurementStore::offsetIndex, kFieldOffset, kFieldOffset, Group::Column, OffsetKey},
        Def{&CMeasurementStore::correctionKindIndex, kFieldCorrectionKind, kFieldOffset,
            Group::Column, CorrectionKindKey},
        Def{&CMeasurementStore::positionIndex, kFieldPosition, kFieldPosition, Group::Column,
            PositionKey},
        Def{&CMeasurementStore::xIndex, 0, kFieldPosition, Group::Coordinate, XKey},
        Def{&CMeasurementStore::yIndex, 0, kFieldPosition, Group::Coordinate, YKey},
        Def{&CMeasurementStore::longitudeIndex, kFieldLongitude, 0, Group::Gps, LongitudeKey},
        Def{&CMeasurementStore::latitudeIndex, kFieldLatitude, 0, Group::Gps, LatitudeKey});

    // Whether the index is the one a sort key names.
    template <typename D>
    static bool Orders(const D& def, std::int64_t sortKey) {
        return def.field != 0 && def.field == sortKey;
    }

    // The key source of an index: the key the stored record with the identifier gives.
    template <typename D>
    static std::optional<typename D::Key> LookUp(const void* owner, std::int64_t id) {
        const CMeasurement* record = static_cast<const CMeasurementStore*>(owner)->Find(id);
        if (record == nullptr)
            return std::nullopt;
        return typename D::Key(typename D::KeyFunction{}(*record));
    }
};

template <typename Visit>
void CMeasurementStore::ForEachIndex(Visit&& visit) {
    std::apply([&](const auto&... def) { (visit(def, this->*def.index), ...); }, IndexTable::kDefs);
}

template <typename Visit>
void CMeasurementStore::ForEachIndex(Visit&& visit) const {
    std::apply([&](const auto&... def) { (visit(def, this->*def.index), ...); }, IndexTable::kDefs);
}

template <typename Visit>
bool CMeasurementStore::AllIndexes(Visit&& visit) {
    return std::apply([&](const auto&... def) { return (visit(def, this->*def.index) && ...); },
                      IndexTable::kDefs);
}

template <typename Visit>
bool CMeasurementStore::AllIndexes(Visit&& visit) const {
    return std::apply([&](const auto&... def) { return (visit(def, this->*def.index) && ...); },
                      IndexTable::kDefs);
}

void CMeasurementStore::RemoveAllEntries() {
    ForEachIndex([](const auto&, auto& index) { index.RemoveAll(); });
}

void CMeasurementStore::BindKeySources() {
    ForEachIndex([this](const auto& def, auto& index) {
        using D = std::remove_cvref_t<decltype(def)>;
        index.SetKeySource(this, &IndexTable::LookUp<D>);
    });
}

CMeasurementStore::CMeasurementStore() {
    BindKeySources();
}

CMeasurementStore::CMeasurementStore(const CMeasurementStore& other)
    : CMeasurementStoreData(other) {
    BindKeySources();
}

CMeasurementStore::CMeasurementStore(CMeasurementStore&& other) noexcept
    : CMeasurementStoreData(std::move(other)) {
    BindKeySources();
}

CMeasurementStore& CMeasurementStore::operator=(const CMeasurementStore& other) {
    CMeasurementStoreData::operator=(other);
    BindKeySources();
    return *this;
}

CMeasurementStore& CMeasurementStore::operator=(CMeasurementStore&& other) noexcept {
    CMeasurementStoreData::operator=(std::move(other));
    BindKeySources();
    return *this;
}

CMeasurement* CMeasurementStore::Find(std::int64_t id) {
    if (id < 0 || id > kLargestId || slotOf_.empty())
        return nullptr;
    const std::int32_t slot = slotOf_[static_cast<std::size_t>(id)];
    return slot < 0 ? nullptr : &records[static_cast<std::size_t>(slot)].second;
}

const CMeasurement* CMeasurementStore::Find(std::int64_t id) const {
    if (id < 0 || id > kLargestId || slotOf_.empty())
        return nullptr;
    const std::int32_t slot = slotOf_[static_cast<std::size_t>(id)];
    return slot < 0 ? nullptr : &records[static_cast<std::size_t>(slot)].second;
}

void CMeasurementStore::RenumberSlots(std::size_t first) {
    if (slotOf_.empty()) {
        slotOf_.assign(kLargestId + 1, -1);
        displayOf_.assign(kLargestId + 1, -1);
    }
    for (std::size_t k = first; k < records.size(); ++k)
        slotOf_[records[k].first] = static_cast<std::int32_t>(k);
}

void CMeasurementStore::Store(std::uint16_t id, CMeasurement record) {
    const auto display = static_cast<std::int32_t>(record.displayIndex);
    // New identifiers are nearly always the highest so far: an append.
    if (records.empty() || records.back().first < id) {
        records.emplace_back(id, std::move(record));
        RenumberSlots(records.size() - 1);
        displayOf_[id] = display;
        return;
    }
    const auto at = std::lower_bound(
        records.begin(), records.end(), id,
        [](const RecordEntry& entry, std::uint16_t key) { return entry.first < key; });
    const auto first = static_cast<std::size_t>(at - records.begin());
    records.emplace(at, id, std::move(record));
    RenumberSlots(first);
    displayOf_[id] = display;
}

void CMeasurementStore::Erase(std::uint16_t id) {
    if (slotOf_.empty() || slotOf_[id] < 0)
        return;
    const auto first = static_cast<std::size_t>(slotOf_[id]);
    CompactRecords(first, [id](std::uint16_t stored) { return stored == id; });
    slotOf_[id] = -1;
    displayOf_[id] = -1;
    RenumberSlots(first);
}

template <typename Removed>
void CMeasurementStore::CompactRecords(std::size_t first, Removed removed) {
    // The records that stay move down by construction in place: assignment would check
    // and normalise every value of every record it moves (CGreat's and CMeasurement's
    // assignments do), which is the bulk of the time on a full report.
    std::size_t kept = first;
    for (std::size_t k = first; k < records.size(); ++k) {
        if (removed(records[k].first))
            continue;
        if (kept != k) {
            std::destroy_at(&records[kept]);
            std::construct_at(&records[kept], std::move(records[k]));
        }
        ++kept;
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
}

void CMeasurementStore::ClearRecords() {
    records.clear();
    slotOf_.clear();
    displayOf_.clear();
}

bool CMeasurementStore::Contains(std::int64_t id) const {
    return Find(id) != nullptr;
}

std::int64_t CMeasurementStore::DisplayIndexOf(std::int64_t id) const {
    return Find(id) != nullptr ? displayOf_[static_cast<std::size_t>(id)] : -1;
}

std::int64_t CMeasurementStore::GetRecord(std::int64_t id, CMeasurement& out) const {
    if (const CMeasurement* stored = Find(id)) {
        out = *stored;
        out.displayIndex = displayOf_[static_cast<std::size_t>(id)];
        return kStoreOk;
    }
    out = CMeasurement();
    return kStoreNoRecord;
}

std::int64_t CMeasurementStore::NextId() const {
    std::int64_t candidate = Count() + 1;
    if (candidate > kMaxRecords)
        return 0;
    // Walk the run of taken identifiers from the candidate on.
    while (Taken(candidate) && candidate < kLargestId) ++candidate;
    if (!Taken(candidate))
        return candidate;
    // Every identifier from the candidate to 65535 is taken, yet fewer than 65534 records
    // are stored: take the lowest free identifier rather than one that is in use.
    std::int64_t lowest = 1;
    while (lowest <= kLargestId && Taken(lowest)) ++lowest;
    return lowest <= kLargestId ? lowest : 0;
}

void CMeasurementStore::IndexRecord(CMeasurement& record) {
    const std::int64_t id = record.recordId;
    std::int64_t timePosition = 0;
    ForEachIndex([&](const auto& def, auto& index) {
        const std::int64_t position = index.InsertSorted({id, def.key(record)});
        if (IndexTable::Orders(def, sortKey))
            record.displayIndex = position;
        if (def.field == kFieldTime)
            timePosition = position;
    });
    // A record the current ordering does not place follows the acquisition time.
    if (sortKey == kFieldTime || record.displayIndex == -1)
        record.displayIndex = timePosition;
}

void CMeasurementStore::IndexAllRecords() {
    // Positions are needed only for the index of the current ordering and the time index.
    std::vector<std::int64_t> sortPositions;
    std::vector<std::int64_t> timePositions;
    bool sortKeyNamesIndex = false;
    const std::vector<const CMeasurement*> all = InMapOrder(records);
    ForEachIndex([&](const auto& def, auto& index) {
        std::vector<std::int64_t>* positions = nullptr;
        if (def.field == kFieldTime) {
            positions = &timePositions;
        } else if (IndexTable::Orders(def, sortKey)) {
            positions = &sortPositions;
        }
        sortKeyNamesIndex = sortKeyNamesIndex || IndexTable::Orders(def, sortKey);
        IndexAll(index, all, def.key, positions);
    });
    std::size_t i = 0;
    for (auto& [id, record] : records) {
        record.displayIndex = displayOf_[id];
        if (sortKeyNamesIndex && sortKey != kFieldTime)
            record.displayIndex = sortPositions[i];
        if (sortKey == kFieldTime || record.displayIndex == -1) {
            record.displayIndex = timePositions[i];
        }
        displayOf_[id] = static_cast<std::int32_t>(record.displayIndex);
        ++i;
    }
}

void CMeasurementStore::UnindexRecord(const CMeasurement& record) {
    const std::int64_t id = record.recordId;
    ForEachIndex([&](const auto& def, auto& index) { index.RemoveId(id, def.key(record)); });
}

std::int64_t CMeasurementStore::Insert(CMeasurement& record) {
    const std::int64_t id = NextId();
    if (id == 0)
        return 0;
    record.selected = 0;
    record.displayIndex = -1;
    record.recordId = id;
    // Stored before it is indexed, so that the indexes find the keys they are given in the
    // stored record and leave them there.
    Store(static_cast<std::uint16_t>(id), record);
    IndexRecord(record);
    CMeasurement* stored = Find(id);
    stored->displayIndex = record.displayIndex;
    displayOf_[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(record.displayIndex);
    RefreshExtremes();
    Notify([&](IStoreObserver& o) { o.RecordInserted(static_cast<std::uint16_t>(id), *stored); });
    return id;
}

std::int64_t CMeasurementStore::Restore(const CMeasurement& record) {
    const std::int64_t id = record.recordId;
    if (id < 1 || id > kLargestId || Taken(id))
        return kStoreNoRecord;
    CMeasurement copy(record);
    copy.displayIndex = -1;
    Store(static_cast<std::uint16_t>(id), copy);
    IndexRecord(copy);
    CMeasurement* stored = Find(id);
    stored->displayIndex = copy.displayIndex;
    displayOf_[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(copy.displayIndex);
    RefreshExtremes();
    Notify([&](IStoreObserver& o) { o.RecordRestored(static_cast<std::uint16_t>(id), *stored); });
    return kStoreOk;
}

std::int64_t CMeasurementStore::Remove(std::int64_t id) {
    const CMeasurement* stored = Find(id);
    if (stored == nullptr)
        return kStoreNoRecord;
    UnindexRecord(*stored);
    Erase(static_cast<std::uint16_t>(id));
    RefreshExtremes();
    Notify([&](IStoreObserver& o) { o.RecordRemoved(static_cast<std::uint16_t>(id)); });
    return kStoreOk;
}

std::int64_t CMeasurementStore::ReindexField(CMeasurement& record, std::int64_t fieldCode) {
    const std::int64_t id = record.recordId;
    bool known = fieldCode == kFieldRecordOnly;
    ForEachIndex([&](const auto& def, auto&) { known = known || def.reindexedBy == fieldCode; });
    if (!known)
        return kStoreUnknownField;
    if (fieldCode == kFieldRecordOnly)
        return kStoreOk;
    // An entry for an identifier without a record would send later lookups to a record
    // that does not exist, so nothing is indexed for one.
    const CMeasurement* stored = Find(id);
    if (stored == nullptr)
        return kStoreNoRecord;
    bool hadEntry = true;
    ForEachIndex([&](const auto& def, auto& index) {
        if (def.reindexedBy != fieldCode)
            return;
        const auto r = ReindexOne(index, id, *stored, record, def.key);
        if (IndexTable::Orders(def, sortKey))
            record.displayIndex = r.position;
        hadEntry = hadEntry && r.hadEntry;
    });
    return hadEntry ? kStoreOk : kStoreNoRecord;
}

std::int64_t CMeasurementStore::UpdateField(std::int64_t fieldCode, const CMeasurement& record,
                                            std::int64_t id) {
    CMeasurement* stored = Find(id);
    if (stored == nullptr)
        return kStoreNoRecord;
    // The stored copy always carries the identifier it is stored under, so that its index
    // entries and its map key cannot disagree.
    CMeasurement copy(record);
    copy.recordId = id;
    StoreAndReindex(copy, {fieldCode});
    RefreshExtremes();
    return kStoreOk;
}

std::int64_t CMeasurementStore::Replace(const CMeasurement& record, std::int64_t id) {
    if (id == -1)
        id = record.recordId;
    CMeasurement* stored = Find(id);
    if (stored == nullptr)
        return kStoreNoRecord;
    CMeasurement copy(record);
    copy.recordId = id;
    StoreAndReindex(copy, {kFieldName, kFieldOffset, kFieldSample, kFieldCorrected});
    return kStoreOk;
}

void CMeasurementStore::StoreAndReindex(CMeasurement& copy,
                                        std::initializer_list<std::int64_t> codes) {
    const std::int64_t id = copy.recordId;
    CMeasurement* stored = Find(id);
    const auto reindexed = [&](const auto& def) {
        return def.reindexedBy != 0 &&
               std::find(codes.begin(), codes.end(), def.reindexedBy) != codes.end();
    };
    // The stored record as the assignment below will leave it (an assignment normalises
    // the values it takes).
    CMeasurement next;
    next = copy;
    // While the stored record is still the old one: the entries to re-sort come out, and an
    // entry that stays but whose key the new record changes keeps its old key itself.
    ForEachIndex([&](const auto& def, auto& index) {
        using Order = typename std::remove_cvref_t<decltype(index)>::Order;
        if (reindexed(def)) {
            index.RemoveId(id, def.key(*stored));
        } else if (!Order::Same(def.key(*stored), def.key(next))) {
            index.HoldKey(id, def.key(*stored));
        }
    });
    *stored = copy;
    ForEachIndex([&](const auto& def, auto& index) {
        if (!reindexed(def))
            return;
        const std::int64_t position = index.InsertSorted({id, def.key(copy)});
        if (IndexTable::Orders(def, sortKey))
            copy.displayIndex = position;
    });
    stored->displayIndex = copy.displayIndex;
    displayOf_[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(copy.displayIndex);
    Notify([&](IStoreObserver& o) { o.RecordReplaced(static_cast<std::uint16_t>(id), *stored); });
}

void CMeasurementStore::RefreshExtremes() {
    minRecord.Reset();
    maxRecord.Reset();
    if (correctedIndex.IsEmpty())
        return;
    const auto copyOut = [&](std::int64_t id, CMeasurement& out) {
        if (const CMeasurement* stored = Find(id)) {
            out = *stored;
            out.displayIndex = displayOf_[static_cast<std::size_t>(id)];
        }
    };
    copyOut(correctedIndex[0].id, minRecord);
    copyOut(correctedIndex[correctedIndex.Count() - 1].id, maxRecord);
}

void CMeasurementStore::Clear() {
    RemoveAllEntries();
    ClearRecords();
    // Reset first, so that no correction of the previous extremes carries over into the
    // "value 0" they now stand for.
    for (CMeasurement* extreme : {&maxRecord, &minRecord}) {
        extreme->Reset();
        extreme->SetValue(CGreat(std::int64_t{0}), -1, 0, 0);
        extreme->recordId = 0;
    }
    Notify([](IStoreObserver& o) { o.RecordsCleared(); });
}

void CMeasurementStore::RebuildIndexes() {
    // Every index is emptied first: adding to indexes that already hold the records would
    // give each record two entries.
    RemoveAllEntries();
    IndexAllRecords();
    RefreshExtremes();
}

void CMeasurementStore::RebuildGroup(IndexGroup group) {
    const std::vector<const CMeasurement*> all = InMapOrder(records);
    ForEachIndex([&](const auto& def, auto& index) {
        if (def.group != group)
            return;
        index.RemoveAll();
        IndexAll(index, all, def.key, nullptr);
    });
}

void CMeasurementStore::RebuildCoordinateIndexes() {
    RebuildGroup(IndexGroup::Coordinate);
}

void CMeasurementStore::RebuildGpsIndexes() {
    RebuildGroup(IndexGroup::Gps);
}

std::int64_t CMeasurementStore::GetSortedIds(std::int64_t key, RecordIdList& ids, bool toggle) {
    ids.clear();
    if (key == 0) {
        descending = 0;
        key = kFieldTime;
        toggle = false;
    }
    // A key that names no index leaves the list empty and the ordering as it was.
    ForEachIndex([&](const auto& def, const auto& index) {
        if (!IndexTable::Orders(def, key))
            return;
        if (toggle && key == sortKey)
            descending = descending != 0 ? 0 : 1;
        sortKey = key;
        index.AppendIds(ids, descending != 0);
    });
    if (!displayOf_.empty())
        SetDisplayPositions(ids);
    return ids.empty() ? kStoreEmptyList : kStoreOk;
}

void CMeasurementStore::SetDisplayPositions(const RecordIdList& ids) {
    // An index entry always names a stored record (the reader rebuilds indexes that do
    // not), so every identifier is within the table.
    for (std::size_t k = 0; k < ids.size(); ++k) displayOf_[ids[k]] = static_cast<std::int32_t>(k);
}

std::int64_t CMeasurementStore::RemoveSelected() {
    std::vector<bool> marked(kLargestId + 1, false);
    std::int64_t count = 0;
    for (const auto& [id, record] : records) {
        if (record.selected == 1) {
            marked[id] = true;
            ++count;
        }
    }
    if (count == 0)
        return 0;
    // One compacting pass per index instead of one search and shift per removed record.
    const auto isMarked = [&](std::int64_t id) {
        return id >= 0 && id <= kLargestId && marked[static_cast<std::size_t>(id)];
    };
    ForEachIndex([&](const auto&, auto& index) { index.RemoveMarked(isMarked); });
    CompactRecords(0, [&](std::uint16_t id) { return marked[id]; });
    slotOf_.assign(kLargestId + 1, -1);
    RenumberSlots(0);
    for (std::size_t id = 0; id < marked.size(); ++id) {
        if (marked[id])
            displayOf_[id] = -1;
    }
    RefreshExtremes();
    Notify([&](IStoreObserver& o) {
        for (std::size_t id = 0; id < marked.size(); ++id) {
            if (marked[id])
                o.RecordRemoved(static_cast<std::uint16_t>(id));
        }
    });
    return count;
}

std::int64_t CMeasurementStore::AnySelected() const {
    for (const auto& [id, record] : records) {
        if (record.selected == 1)
            return 1;
    }
    return 0;
}

std::int64_t CMeasurementStore::CountSelected() const {
    std::int64_t count = 0;
    for (const auto& [id, record] : records) {
        if (record.selected == 1)
            ++count;
    }
    return count;
}

std::int64_t CMeasurementStore::SetSelected(std::int64_t id, bool selectedFlag) {
    CMeasurement* stored = Find(id);
    if (stored == nullptr)
        return kStoreNoRecord;
    stored->selected = selectedFlag ? 1 : 0;
    return kStoreOk;
}

std::int64_t CMeasurementStore::SetPointed(std::int64_t id, bool pointedFlag) {
    CMeasurement* stored = Find(id);
    if (stored == nullptr)
        return kStoreNoRecord;
    stored->pointed = pointedFlag ? 1 : 0;
    return kStoreOk;
}

std::int64_t CMeasurementStore::GetLowestRecord(const CSortedArray<CGreat>& index,
                                                CMeasurement& out) const {
    if (index.IsEmpty())
        return kStoreFail;
    const CMeasurement* stored = Find(index[0].id);
    out = stored != nullptr ? *stored : CMeasurement();
    return kStoreOk;
}

std::int64_t CMeasurementStore::GetHighestRecord(const CSortedArray<CGreat>& index,
                                                 CMeasurement& out) const {
    if (index.IsEmpty())
        return kStoreFail;
    const CMeasurement* stored = Find(index[index.Count() - 1].id);
    out = stored != nullptr ? *stored : CMeasurement();
    return kStoreOk;
}

void CMeasurementStore::DistinctValues(StoreAxis axis) {
    switch (axis) {
        case StoreAxis::X:
            xValues.clear();
            xIndex.DistinctValues(xValues, xStep);
            break;
        case StoreAxis::Y:
            yValues.clear();
            yIndex.DistinctValues(yValues, yStep);
            break;
        case StoreAxis::Latitude:
            latitudeValues.clear();
            latitudeIndex.DistinctValues(latitudeValues, latitudeStep);
            break;
        case StoreAxis::Longitude:
            longitudeValues.clear();
            longitudeIndex.DistinctValues(longitudeValues, longitudeStep);
            break;
    }
}

void CMeasurementStore::Serialize(CArchive& archive, std::int64_t fileVersion,
                                  std::int64_t filePlatform, const ReadProgress& progress) {
    if (archive.IsStoring()) {
        WriteStoreSection(archive);
    } else {
        try {
            ReadStoreSection(archive, fileVersion, filePlatform, progress);
        } catch (...) {
            // A section that ends early leaves no half-read records or indexes behind.
            Clear();
            throw;
        }
    }
}

void CMeasurementStore::WriteStoreSection(CArchive& archive) {
    // Always the current form (version 5, PC): every record item and all fifteen indexes.
    constexpr std::int64_t kVersion = 5;
    archive.WriteInt32(static_cast<std::int32_t>(sortKey));
    archive.WriteFlag(descending != 0);
    archive.WriteInt32(static_cast<std::int32_t>(records.size()));
    // Room for the whole section at once, so that a full report's tens of megabytes are
    // not copied again each time the buffer fills. A record and its fifteen index entries
    // take 656 bytes besides their texts; each text appears twice (record and index
    // entry), two bytes a character.
    std::size_t estimate = 4 * 1024;
    for (const auto& [id, record] : records)
        estimate += 680 + 4 * (record.name.size() + record.comment.size());
    archive.Reserve(estimate);
    for (auto& [id, record] : records) {
        record.displayIndex = displayOf_[id];
        record.Serialize(archive, kVersion, CMeasurement::kPlatformPc);
    }
    archive.WriteString(kCheckText);
    ForEachIndex([&](const auto&, const auto& index) { WriteIndex(archive, index); });
    maxRecord.Serialize(archive, kVersion, CMeasurement::kPlatformPc);
    minRecord.Serialize(archive, kVersion, CMeasurement::kPlatformPc);
}

bool CMeasurementStore::IndexesMatchRecords() const {
    std::vector<bool> present(kLargestId + 1, false);
    for (const auto& item : records) present[item.first] = true;
    const std::size_t n = records.size();
    return AllIndexes(
        [&](const auto&, const auto& index) { return IndexMatches(index, present, n); });
}

void CMeasurementStore::ReadStoreSection(CArchive& archive, std::int64_t fileVersion,
                                         std::int64_t filePlatform, const ReadProgress& progress) {
    const auto passed = [&] {
        if (progress)
            progress(archive.Position());
    };
    Clear();
    loadError = 0;
    sortKey = archive.ReadInt32();
    if (filePlatform == CMeasurement::kPlatformCe) {
        descending = archive.ReadInt32() == 1 ? 1 : 0;
    } else {
        descending = archive.ReadFlag() ? 1 : 0;
    }

    bool consistent = true;
    const std::int32_t count = archive.ReadInt32();
    if (count < 0) {
        consistent = false;
    } else {
        const std::size_t smallest = CMeasurement::MinimumBinarySize(fileVersion, filePlatform);
        if (static_cast<std::size_t>(count) > archive.Remaining() / smallest) {
            throw CArchiveException(CArchiveException::Cause::EndOfFile,
                                    "The records run past the end of the file.");
        }
        records.reserve(static_cast<std::size_t>(count));
        AdviseLargePages(records.data(), records.capacity() * sizeof(RecordEntry));
        bool ascending = true;
        // One record read into again and again, and copied into the table: reading sets every
        // member the file carries, and the others keep what a new record has.
        CMeasurement record;
        for (std::int32_t i = 0; i < count; ++i) {
            if (i % kProgressEvery == kProgressEvery - 1)
                passed();
            record.Serialize(archive, fileVersion, filePlatform);
            // Identifiers are 16-bit: a record claiming any other is not kept.
            if (record.recordId < 0 || record.recordId > kLargestId) {
                consistent = false;
                continue;
            }
            const auto id = static_cast<std::uint16_t>(record.recordId);
            if (!records.empty() && records.back().first >= id)
                ascending = false;
            records.emplace_back(id, record);
        }
        if (!ascending) {
            // Identifiers out of order or repeated: ascending order, and of the records
            // claiming one identifier the last one read is kept.
            std::stable_sort(
                records.begin(), records.end(),
                [](const RecordEntry& a, const RecordEntry& b) { return a.first < b.first; });
            std::size_t kept = 0;
            for (std::size_t k = 0; k < records.size(); ++k) {
                if (k + 1 < records.size() && records[k + 1].first == records[k].first)
                    continue;
                if (kept != k)
                    records[kept] = std::move(records[k]);
                ++kept;
            }
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
        }
        RenumberSlots(0);
        for (const auto& [id, record] : records)
            displayOf_[id] = static_cast<std::int32_t>(record.displayIndex);
        if (static_cast<std::size_t>(count) != records.size())
            consistent = false;
    }
    const std::u16string check = archive.ReadString();
    if (check.find(kCheckName) == std::u16string::npos ||
        check.find(kCheckOk, kCheckOkFrom) == std::u16string::npos) {
        consistent = false;
    }

    if (consistent) {
        const std::size_t n = records.size();
        const bool hasGpsIndexes = filePlatform == CMeasurement::kPlatformCe ||
                                   (filePlatform == CMeasurement::kPlatformPc && fileVersion > 3);
        // In file order, the GPS pair last; the first index that cannot be right ends the
        // reading.
        consistent = AllIndexes([&](const auto& def, auto& index) {
            if (def.group == IndexGroup::Gps && !hasGpsIndexes)
                return true;
            passed();
            return ReadIndex(archive, index, n, passed);
        });
        if (consistent) {
            maxRecord.Serialize(archive, fileVersion, filePlatform);
            minRecord.Serialize(archive, fileVersion, filePlatform);
            // Files from before the GPS columns carry no GPS indexes; they are built from
            // the records, which is not an inconsistency.
            if (!hasGpsIndexes)
                RebuildGpsIndexes();
            // The stored indexes are trusted only when each holds one entry per record.
            consistent = IndexesMatchRecords();
        }
    }
    if (!consistent) {
        loadError = 1;
        RebuildIndexes();
    }
}

}  // namespace kestrion
