// CMeasurementStore: a report's measurement records under 16-bit identifiers, with fifteen
// sorted indexes over their fields (table orderings, value extremes, grid coordinates),
// and the store section of the report file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/DateTime.h"
#include "core/Great.h"
#include "report/Measurement.h"
#include "report/SortedArray.h"

namespace kestrion {

class CArchive;

// Results of the store's operations.
inline constexpr std::int64_t kStoreOk = 0;
inline constexpr std::int64_t kStoreNoRecord = 1169;     // no record has the identifier
inline constexpr std::int64_t kStoreUnknownField = 160;  // unknown field code
inline constexpr std::int64_t kStoreEmptyList = 232;     // the ordered list is empty
inline constexpr std::int64_t kStoreFail = -2147467259;  // E_FAIL (0x80004005) as a signed value

// Field codes: the table's column bits that name an index, plus the code that replaces a
// stored record without touching any index.
inline constexpr std::int64_t kFieldName = 0x0001;
inline constexpr std::int64_t kFieldPosition = 0x0002;
inline constexpr std::int64_t kFieldDepth = 0x0004;
inline constexpr std::int64_t kFieldTime = 0x0008;
inline constexpr std::int64_t kFieldDate = 0x0010;
inline constexpr std::int64_t kFieldRaw = 0x0020;
inline constexpr std::int64_t kFieldCorrected = 0x0040;
inline constexpr std::int64_t kFieldSample = 0x0080;
inline constexpr std::int64_t kFieldCorrectionKind = 0x0100;
inline constexpr std::int64_t kFieldOffset = 0x0200;
inline constexpr std::int64_t kFieldLatitude = 0x0400;
inline constexpr std::int64_t kFieldLongitude = 0x0800;
inline constexpr std::int64_t kFieldComment = 0x1000;
inline constexpr std::int64_t kFieldRecordOnly = 1000;

// Told now and then, while a report is read, how far into its bytes the reader has come; it
// does not look at the bytes before that position again.
using ReadProgress = std::function<void(std::size_t position)>;

// The coordinate lists the grid colour map asks the store to fill.
enum class StoreAxis { X, Y, Latitude, Longitude };

// The data of a measurement store (CMeasurementStore, below), kept apart so that the store's
// copies and moves take all of it at once and then point the copied indexes at the copied
// records.
class CMeasurementStoreData {
public:
    using TextList = std::vector<CMeasurField<std::u16string>>;
    // The records with their identifiers, in ascending identifier order (the order the
    // file writer and every walk over the records rely on). A dense table rather than a
    // node per record: walks stream through memory and a lookup goes through `slotOf_`.
    using RecordEntry = std::pair<std::uint16_t, CMeasurement>;
    using RecordMap = std::vector<RecordEntry>;

    // Kept in the store for the views (the grid colour map and the table); the store
    // itself never reads them.
    TextList xValues;
    TextList yValues;
    double xStep = 0.0;
    double yStep = 0.0;
    TextList latitudeValues;
    TextList longitudeValues;
    double latitudeStep = 0.0;
    double longitudeStep = 0.0;
    std::int64_t pointedId = 0xFFFF;

protected:
    CMeasurementStoreData() = default;
    CMeasurementStoreData(const CMeasurementStoreData&) = default;
    CMeasurementStoreData(CMeasurementStoreData&&) noexcept = default;
    CMeasurementStoreData& operator=(const CMeasurementStoreData&) = default;
    CMeasurementStoreData& operator=(CMeasurementStoreData&&) noexcept = default;
    ~CMeasurementStoreData() = default;

    std::uint8_t loadError = 0;
    // The indexes leave the keys that are exactly their records' with the records (see
    // CSortedArray::SetKeySource): each entry of those takes two bytes.
    CSortedArray<std::u16string> nameIndex;
    CSortedArray<std::u16string> commentIndex;
    CSortedArray<CTimeEx> timeIndex;
    CSortedArray<CDateEx> dateIndex;
    CSortedArray<CGreat> rawIndex;
    CSortedArray<CGreat> correctedIndex;
    CSortedArray<CGreat> sampleIndex;
    CSortedArray<std::int64_t> correctionKindIndex;
    CSortedArray<CGreat> offsetIndex;
    CSortedArray<CGreatPoint> positionIndex;
    CSortedArray<CGreat> depthIndex;
    CSortedArray<CGreat> xIndex;
    CSortedArray<CGreat> yIndex;
    CSortedArray<CGreat> longitudeIndex;
    CSortedArray<CGreat> latitudeIndex;
    RecordMap records;
    // Each identifier's place in `records`, or -1; empty until the first record arrives.
    std::vector<std::int32_t> slotOf_;
    // Each stored record's position in the current ordering, by identifier. It is what
    // GetRecord hands out as `displayIndex`; the copy inside a stored record is brought up
    // to date only when the record is written to a file.
    std::vector<std::int32_t> displayOf_;
    std::int64_t sortKey = 0;
    std::uint8_t descending = 0;
    CMeasurement maxRecord;
    CMeasurement minRecord;
};

// Told of every change a public call makes to the stored records: the run journal keeps
// them. Selection and pointing are the view's state and are not told. A call that changes
// several records tells each change, then ChangesDone once: the changes of one call are
// one step for whoever keeps them.
class IStoreObserver {
public:
    virtual ~IStoreObserver() = default;
    // A new record under the identifier the store gave it.
    virtual void RecordInserted(std::uint16_t id, const CMeasurement& record) = 0;
    // A record came back under its own identifier (an undo).
    virtual void RecordRestored(std::uint16_t id, const CMeasurement& record) = 0;
    // A stored record's fields changed; `record` is the record as now stored.
    virtual void RecordReplaced(std::uint16_t id, const CMeasurement& record) = 0;
    virtual void RecordRemoved(std::uint16_t id) = 0;
    virtual void RecordsCleared() = 0;
    virtual void ChangesDone() = 0;
};

class CMeasurementStore : public CMeasurementStoreData {
public:
    // Record identifiers in a display order.
    using RecordIdList = std::vector<std::uint16_t>;

    // The most records a store holds; identifiers run from 1 to 65535.
    static constexpr std::int64_t kMaxRecords = 65534;

    CMeasurementStore();
    // A copy or a move holds the same records, indexes and extremes; its indexes look their
    // keys up in its own records. The observer stays with the store it was given to.
    CMeasurementStore(const CMeasurementStore& other);
    CMeasurementStore(CMeasurementStore&& other) noexcept;
    CMeasurementStore& operator=(const CMeasurementStore& other);
    CMeasurementStore& operator=(CMeasurementStore&& other) noexcept;
    ~CMeasurementStore() = default;

    // The identifier the next Insert will use; 0 when the store is full.
    std::int64_t NextId() const;
    // Stores a copy of the record under a new identifier and returns it; the caller's
    // record receives the identifier and its display position. A full store refuses the
    // record: the answer is then 0 and the record is left unchanged.
    std::int64_t Insert(CMeasurement& record);
    // 0, or 1169 when no record has the identifier.
    std::int64_t Remove(std::int64_t id);
    // Re-indexes the fields the code names and replaces the stored record; 0 or 1169.
    std::int64_t UpdateField(std::int64_t fieldCode, const CMeasurement& record, std::int64_t id);
    // Replaces the stored record (id -1: the record's own identifier) and re-indexes its
    // name, correction kind, offset, sample value and corrected value; 0 or 1169. The
    // extreme records are left as they are.
    std::int64_t Replace(const CMeasurement& record, std::int64_t id);
    // Refreshes the index entries the code names for the record's identifier; the
    // record's displayIndex follows the current ordering. 0; 1169 when an index touched
    // held no entry for it (or no record has the identifier); 160 for an unknown code.
    std::int64_t ReindexField(CMeasurement& record, std::int64_t fieldCode);
    // Stores the record under its own identifier (an undo brings it back) and indexes it;
    // 0, or 1169 when the identifier is out of range or taken.
    std::int64_t Restore(const CMeasurement& record);
    // Empties the indexes and the records; the extreme records hold 0 with identifier 0.
    void Clear();
    // Indexes every record again from scratch and refreshes the extremes.
    void RebuildIndexes();
    void RebuildCoordinateIndexes();
    void RebuildGpsIndexes();
    void RefreshExtremes();
    // Fills `ids` in the order of the key's index (key 0: acquisition time, ascending);
    // toggle on the current key reverses the direction. 0, or 232 when the list is empty.
    std::int64_t GetSortedIds(std::int64_t key, RecordIdList& ids, bool toggle);
    // Removes every selected record; answers how many.
    std::int64_t RemoveSelected();
    std::int64_t AnySelected() const;
    std::int64_t CountSelected() const;
    // Sets or clears one record's selected flag (no index depends on it); 0 or 1169.
    std::int64_t SetSelected(std::int64_t id, bool selectedFlag);
    // Sets or clears one record's pointed flag (no index depends on it); 0 or 1169.
    std::int64_t SetPointed(std::int64_t id, bool pointedFlag);
    // A copy of the record at the first (lowest) or last (highest) entry of a CGreat index
    // of this store; E_FAIL, leaving `out` alone, when the index is empty; a new record
    // when the entry's identifier has no record.
    std::int64_t GetLowestRecord(const CSortedArray<CGreat>& index, CMeasurement& out) const;
    std::int64_t GetHighestRecord(const CSortedArray<CGreat>& index, CMeasurement& out) const;
    // Empties the axis's value list and fills it and its step from the axis's index.
    void DistinctValues(StoreAxis axis);

    // A copy of the stored record; 0, or 1169 and a new record when absent.
    std::int64_t GetRecord(std::int64_t id, CMeasurement& out) const;
    bool Contains(std::int64_t id) const;
    // The record's position in the current ordering (-1 when unknown or not stored).
    std::int64_t DisplayIndexOf(std::int64_t id) const;
    std::int64_t Count() const { return static_cast<std::int64_t>(records.size()); }
    const RecordMap& Records() const { return records; }

    // Writes the store section (always the current form) or reads one of the given file
    // version and platform. Reading throws CArchiveException when the input runs out or a
    // count cannot fit in what remains; inconsistent data set LoadError() and the indexes
    // are rebuilt from the records. A reader given `progress` tells it how far it has read.
    void Serialize(CArchive& archive, std::int64_t fileVersion, std::int64_t filePlatform,
                   const ReadProgress& progress = {});

    bool LoadError() const { return loadError != 0; }
    std::int64_t SortKey() const { return sortKey; }
    bool Descending() const { return descending != 0; }
    const CMeasurement& MaxRecord() const { return maxRecord; }
    const CMeasurement& MinRecord() const { return minRecord; }

    // The one observer of the records' changes (nullptr: none). It is not copied or moved
    // with the records.
    void SetObserver(IStoreObserver* observer) { observer_ = observer; }
    IStoreObserver* Observer() const { return observer_; }

    const CSortedArray<std::u16string>& NameIndex() const { return nameIndex; }
    const CSortedArray<std::u16string>& CommentIndex() const { return commentIndex; }
    const CSortedArray<CTimeEx>& TimeIndex() const { return timeIndex; }
    const CSortedArray<CDateEx>& DateIndex() const { return dateIndex; }
    const CSortedArray<CGreat>& RawIndex() const { return rawIndex; }
    const CSortedArray<CGreat>& CorrectedIndex() const { return correctedIndex; }
    const CSortedArray<CGreat>& SampleIndex() const { return sampleIndex; }
    const CSortedArray<std::int64_t>& CorrectionKindIndex() const { return correctionKindIndex; }
    const CSortedArray<CGreat>& OffsetIndex() const { return offsetIndex; }
    const CSortedArray<CGreatPoint>& PositionIndex() const { return positionIndex; }
    const CSortedArray<CGreat>& DepthIndex() const { return depthIndex; }
    const CSortedArray<CGreat>& XIndex() const { return xIndex; }
    const CSortedArray<CGreat>& YIndex() const { return yIndex; }
    const CSortedArray<CGreat>& LongitudeIndex() const { return longitudeIndex; }
    const CSortedArray<CGreat>& LatitudeIndex() const { return latitudeIndex; }

private:
    // The fifteen indexes described once: for each its member, field bit, key and group,
    // in the order of the report file (MeasurementStore.cpp). Every function that treats
    // all indexes alike visits this table.
    struct IndexTable;
    enum class IndexGroup : std::uint8_t {
        Column,      // orders a column of the table
        Coordinate,  // the grid graph's X or Y values (no column of their own)
        Gps,         // stored only from PC version 4 on and in CE files
    };
    // Calls `visit(def, index)` for each index of the table, in file order.
    template <typename Visit>
    void ForEachIndex(Visit&& visit);
    template <typename Visit>
    void ForEachIndex(Visit&& visit) const;
    // The same while `visit` answers true; whether every call did.
    template <typename Visit>
    bool AllIndexes(Visit&& visit);
    template <typename Visit>
    bool AllIndexes(Visit&& visit) const;
    // Points every index at this store's records for the keys it does not keep itself.
    void BindKeySources();
    // Empties every index.
    void RemoveAllEntries();
    // Replaces the stored record with `copy` (carrying a stored record's identifier) and
    // re-sorts the indexes whose ReindexField code is one of `codes`, as ReindexField with
    // each code in turn and then storing the copy would: the copy's displayIndex follows the
    // current ordering, and the other indexes keep their entries and keys.
    void StoreAndReindex(CMeasurement& copy, std::initializer_list<std::int64_t> codes);
    // Indexes every record again into the indexes of one group.
    void RebuildGroup(IndexGroup group);

    // Adds one entry per index for the record and sets its displayIndex as the current
    // ordering places it.
    void IndexRecord(CMeasurement& record);
    void UnindexRecord(const CMeasurement& record);
    // Indexes every record of `records` into empty indexes at once.
    void IndexAllRecords();
    void ReadStoreSection(CArchive& archive, std::int64_t fileVersion, std::int64_t filePlatform,
                          const ReadProgress& progress);
    void WriteStoreSection(CArchive& archive);
    // Whether every index holds exactly one entry for each record and nothing else.
    bool IndexesMatchRecords() const;
    CMeasurement* Find(std::int64_t id);
    const CMeasurement* Find(std::int64_t id) const;
    bool Taken(std::int64_t id) const { return Find(id) != nullptr; }
    // Stores the record under an identifier no record has. (A stored record is replaced
    // only through StoreAndReindex: the indexes read keys from the stored records.)
    void Store(std::uint16_t id, CMeasurement record);
    void Erase(std::uint16_t id);
    // Takes out the records from `first` on for which `removed` (given the identifier)
    // answers true, keeping the order of the others.
    template <typename Removed>
    void CompactRecords(std::size_t first, Removed removed);
    // Each listed record's position in the list.
    void SetDisplayPositions(const RecordIdList& ids);
    // Makes `slotOf_` point at the records' current places from `first` on.
    void RenumberSlots(std::size_t first);
    void ClearRecords();
    // Tells the observer, if any: `tell(observer)` for each change, then ChangesDone.
    template <typename Tell>
    void Notify(Tell&& tell) {
        if (observer_ != nullptr) {
            tell(*observer_);
            observer_->ChangesDone();
        }
    }

    IStoreObserver* observer_ = nullptr;
};

}  // namespace kestrion
