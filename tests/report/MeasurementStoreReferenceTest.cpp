// The store's fast paths (binary search by key then identifier, batched removal, rebuilds by
// sorting) against a straightforward model that runs the one-entry-at-a-time algorithms
// literally: linear scans, insertion at the binary-search position, one removal at a time.
// After every operation of a long random sequence both must hold the same indexes in the
// same order, the same display positions and the same answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "report/MeasurementStore.h"
#include "report/StoreTestSupport.h"

namespace kestrion {
namespace {

// ---- The model ----

bool Before(const std::u16string& a, const std::u16string& b) {
    // Each overload gives the order one model index is kept in. InsertSorted places a key before
    // the first entry that is not Before it, so a key equal to ones already present goes ahead of
    // them: equal keys list newest first.
    return a < b;
}
bool Before(const CTimeEx& a, const CTimeEx& b) {
    return a < b;
}
bool Before(const CDateEx& a, const CDateEx& b) {
    return a < b;
}
bool Before(const CGreat& a, const CGreat& b) {
    return a < b;
}
bool Before(std::int64_t a, std::int64_t b) {
    return a < b;
}
bool Before(const CGreatPoint& a, const CGreatPoint& b) {
    // Points compare with greater-than, so the position index runs from the largest point down.
    return a > b;
}  // descending

// A model index is a plain vector of entries, each pairing a record identifier with its key, kept
// in Before order.
template <typename T>
using Index = std::vector<CMeasurField<T>>;

template <typename T>
std::int64_t InsertSorted(Index<T>& index, std::int64_t id, const T& key) {
    // Lower-bound binary search. Example: keys a, b, b, c and a new b: mid 2 (b) is not Before b,
    // so hi is 2; mid 1 (b), so hi is 1; mid 0 (a) is Before b, so lo is 1. The new entry lands at
    // 1, ahead of both older b entries.
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(index.size());
    while (lo < hi) {
        const std::int64_t mid = (lo + hi) / 2;
        if (Before(index[mid].value, key)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The returned position is what callers turn into a display position when this index is the
    // current sort order.
    index.insert(index.begin() + lo, CMeasurField<T>(id, key));
    return lo;
}

template <typename T>
bool RemoveFirst(Index<T>& index, std::int64_t id) {
    // Linear scan that takes out only the first entry with the identifier. An identifier with no
    // entry leaves the index as it was and gives false.
    for (auto it = index.begin(); it != index.end(); ++it) {
        if (it->id == id) {
            index.erase(it);
            return true;
        }
    }
    return false;
}

// Runs the same operations as the store one entry at a time, over a map of records keyed by 16-bit
// identifier and fifteen sorted vectors.
class ModelStore {
public:
    std::int64_t NextId() const {
        // The search starts at count + 1 and steps up past taken identifiers. Ids 1, 2, 4 give
        // count 3, so 4 is tried, found taken, and 5 is returned. Ids 1, 4 give count 2, and 3 is
        // free.
        std::int64_t c = static_cast<std::int64_t>(records.size()) + 1;
        if (c > 65534)
            return 0;
        while (records.count(static_cast<std::uint16_t>(c)) != 0 && c < 65535) ++c;
        return c;
    }

    std::int64_t Insert(CMeasurement& r) {
        // Selection and display position are reset before indexing, so IndexRecord sees
        // displayIndex -1 and the caller gets back the position the record was given.
        r.selected = 0;
        r.displayIndex = -1;
        const std::int64_t id = NextId();
        r.recordId = id;
        // Indexing happens before the copy is stored, so the stored record carries the
        // displayIndex that IndexRecord set.
        IndexRecord(r);
        records.insert_or_assign(static_cast<std::uint16_t>(id), r);
        RefreshExtremes();
        return id;
    }

    std::int64_t Remove(std::int64_t id) {
        // The range is checked before the cast to 16 bits, so an out-of-range identifier such as
        // 70000 fails with 1169 instead of being cast onto another record's identifier.
        if (id < 0 || id > 65535 || records.count(static_cast<std::uint16_t>(id)) == 0) {
            return 1169;
        }
        UnindexRecord(id);
        records.erase(static_cast<std::uint16_t>(id));
        RefreshExtremes();
        return 0;
    }

    // For each index the code names, the record's first entry is taken out and put back at its
    // binary-search place. When that index is the current sort order, the record's displayIndex
    // becomes the new position.
    std::int64_t ReindexField(CMeasurement& r, std::int64_t code) {
        const std::int64_t id = r.recordId;
        bool had = true;
        const auto one = [&](auto& index, const auto& key, std::int64_t bit) {
            had = RemoveFirst(index, id);
            const std::int64_t p = InsertSorted(index, id, key);
            if (bit == sortKey)
                r.displayIndex = p;
        };
        switch (code) {
            case 0x0001:
                one(name, r.name, 0x0001);
                break;
            case 0x0002:
                one(position, CGreatPoint(r.positionX, r.positionY), 0x0002);
                // The x and y indexes pass bit -1, which never equals sortKey, so they never set a
                // display position.
                one(x, r.positionX, -1);
                one(y, r.positionY, -1);
                break;
            case 0x0004:
                one(depth, r.depth, 0x0004);
                break;
            case 0x0040:
                one(corrected, r.correctedValue, 0x0040);
                break;
            case 0x0080:
                one(sample, r.sampleValue, 0x0080);
                break;
            case 0x0200:
                // Code 0x0200 re-sorts both the correction kind and the offset indexes.
                one(kind, r.correctionKind, 0x0100);
                one(offset, r.correctionOffset, 0x0200);
                break;
            case 0x1000:
                one(comment, r.comment, 0x1000);
                break;
            // Code 1000 changes no index and reports success.
            case 1000:
                return 0;
            default:
                return 160;
        }
        // had holds only the result of the last index touched. If that index had no entry for the
        // identifier, the code is 1169 even though the key was inserted.
        return had ? 0 : 1169;
    }

    // Once the identifier is found, the whole record is replaced whatever the code. An unknown
    // code still stores the record, and ReindexField's result is not returned.
    std::int64_t UpdateField(std::int64_t code, const CMeasurement& record, std::int64_t id) {
        auto it = records.find(static_cast<std::uint16_t>(id));
        if (it == records.end())
            return 1169;
        // Re-indexing works on a copy, so the new displayIndex lands in the stored record while
        // the caller's const record stays as it was.
        CMeasurement copy(record);
        ReindexField(copy, code);
        it->second = copy;
        RefreshExtremes();
        return 0;
    }

    std::int64_t Replace(const CMeasurement& record, std::int64_t id) {
        // An identifier of -1 means the record's own recordId is used.
        if (id == -1)
            id = record.recordId;
        auto it = records.find(static_cast<std::uint16_t>(id));
        if (it == records.end())
            return 1169;
        CMeasurement copy(record);
        // Replace re-sorts only the name, kind and offset, sample and corrected indexes. Unlike
        // UpdateField it leaves the extremes as they were.
        for (std::int64_t code : {0x0001, 0x0200, 0x0080, 0x0040}) ReindexField(copy, code);
        it->second = copy;
        return 0;
    }

    void RefreshExtremes() {
        // Min and max are the first and last entries of the corrected index, or -1 for both when
        // it is empty.
        minId = maxId = -1;
        if (corrected.empty())
            return;
        if (records.count(static_cast<std::uint16_t>(corrected.front().id)))
            minId = corrected.front().id;
        if (records.count(static_cast<std::uint16_t>(corrected.back().id)))
            maxId = corrected.back().id;
    }

    void RebuildIndexes() {
        // Every index is cleared before reinsertion, so no record ends up with two entries.
        name.clear();
        comment.clear();
        time.clear();
        date.clear();
        raw.clear();
        corrected.clear();
        sample.clear();
        kind.clear();
        offset.clear();
        position.clear();
        depth.clear();
        x.clear();
        y.clear();
        latitude.clear();
        longitude.clear();
        // Records go back in ascending identifier order. Because equal keys insert ahead of each
        // other, equal keys end up highest identifier first.
        for (auto& [id, r] : records) IndexRecord(r);
        RefreshExtremes();
    }

    void RebuildCoordinateIndexes() {
        // Only x and y are rebuilt: the position index and the display positions stay as they
        // were.
        x.clear();
        y.clear();
        for (auto& [id, r] : records) {
            InsertSorted(x, id, r.positionX);
            InsertSorted(y, id, r.positionY);
        }
    }

    void RebuildGpsIndexes() {
        latitude.clear();
        longitude.clear();
        for (auto& [id, r] : records) {
            InsertSorted(latitude, id, CGreat(r.latitude));
            InsertSorted(longitude, id, CGreat(r.longitude));
        }
    }

    // Identifiers are collected first, because erasing from the map while walking it would break
    // the walk. The records are then removed one at a time, with the extremes refreshed after
    // each.
    std::int64_t RemoveSelected() {
        std::int64_t count = 0;
        std::vector<std::int64_t> ids;
        for (auto& [id, r] : records) {
            if (r.selected == 1)
                ids.push_back(id);
        }
        for (std::int64_t id : ids) {
            UnindexRecord(id);
            records.erase(static_cast<std::uint16_t>(id));
            RefreshExtremes();
            ++count;
        }
        return count;
    }

    std::int64_t GetSortedIds(std::int64_t key, std::vector<std::int64_t>& list, bool toggle) {
        list.clear();
        // Key 0 always means ascending time order: it clears the direction and ignores toggle.
        if (key == 0) {
            descending = 0;
            key = 0x0008;
            toggle = false;
        }
        const auto walk = [&](const auto& index) {
            // The direction flips only when toggle is asked for the key already in use. Asking for
            // another key keeps the current direction.
            if (toggle && key == sortKey)
                descending = !descending;
            // sortKey is set only for a known key: for an unknown key walk never runs, so sortKey
            // and the direction stay as they were and the list stays empty.
            sortKey = key;
            for (const auto& e : index) list.push_back(e.id);
            if (descending)
                std::reverse(list.begin(), list.end());
        };
        switch (key) {
            case 0x0001:
                walk(name);
                break;
            case 0x0002:
                walk(position);
                break;
            case 0x0004:
                walk(depth);
                break;
            case 0x0008:
                walk(time);
                break;
            case 0x0010:
                walk(date);
                break;
            case 0x0020:
                walk(raw);
                break;
            case 0x0040:
                walk(corrected);
                break;
            case 0x0080:
                walk(sample);
                break;
            case 0x0100:
                walk(kind);
                break;
            case 0x0200:
                walk(offset);
                break;
            case 0x0400:
                walk(latitude);
                break;
            case 0x0800:
                walk(longitude);
                break;
            case 0x1000:
                walk(comment);
                break;
            default:
                break;
        }
        // Each listed record's display position becomes its place in the returned list, so in
        // descending order the last index entry gets 0.
        for (std::size_t k = 0; k < list.size(); ++k) {
            auto it = records.find(static_cast<std::uint16_t>(list[k]));
            if (it != records.end())
                it->second.displayIndex = static_cast<std::int64_t>(k);
        }
        // An empty list gives 232, whether the key was unknown or the index empty.
        return list.empty() ? 232 : 0;
    }

    std::vector<test::IndexSnapshot> Snapshot() const {
        // This list is compared entry by entry with test::Snapshot of the store, so its order has
        // to follow that one.
        return {test::Snapshot(name),   test::Snapshot(comment),   test::Snapshot(time),
                test::Snapshot(date),   test::Snapshot(raw),       test::Snapshot(corrected),
                test::Snapshot(sample), test::Snapshot(depth),     test::Snapshot(offset),
                test::Snapshot(kind),   test::Snapshot(position),  test::Snapshot(x),
                test::Snapshot(y),      test::Snapshot(longitude), test::Snapshot(latitude)};
    }

    // Public so the test can set selected flags directly and pick existing identifiers by walking
    // the map in ascending order.
    std::map<std::uint16_t, CMeasurement> records;
    // 0 means no sort chosen yet. No index bit matches it, so new records take their display
    // position from the time index.
    std::int64_t sortKey = 0;
    bool descending = false;
    std::int64_t minId = -1;
    std::int64_t maxId = -1;

private:
    // Inserts the record into all fifteen indexes. The index whose bit equals sortKey gives the
    // display position.
    void IndexRecord(CMeasurement& r) {
        const std::int64_t id = r.recordId;
        const auto at = [&](std::int64_t bit, std::int64_t p) {
            if (bit == sortKey)
                r.displayIndex = p;
        };
        at(0x0001, InsertSorted(name, id, r.name));
        at(0x1000, InsertSorted(comment, id, r.comment));
        at(0x0020, InsertSorted(raw, id, r.measuredValue));
        at(0x0010, InsertSorted(date, id, CDateEx(r.time)));
        at(0x0040, InsertSorted(corrected, id, r.correctedValue));
        at(0x0080, InsertSorted(sample, id, r.sampleValue));
        at(0x0100, InsertSorted(kind, id, r.correctionKind));
        at(0x0200, InsertSorted(offset, id, r.correctionOffset));
        at(0x0002, InsertSorted(position, id, CGreatPoint(r.positionX, r.positionY)));
        at(0x0004, InsertSorted(depth, id, r.depth));
        InsertSorted(x, id, r.positionX);
        InsertSorted(y, id, r.positionY);
        at(0x0400, InsertSorted(latitude, id, CGreat(r.latitude)));
        at(0x0800, InsertSorted(longitude, id, CGreat(r.longitude)));
        // The time index is filled last. It gives the position when time is the sort key, or when
        // no earlier index matched and displayIndex is still -1.
        const std::int64_t p = InsertSorted(time, id, CTimeEx(r.time));
        if (sortKey == 0x0008 || r.displayIndex == -1)
            r.displayIndex = p;
    }

    // Takes out the first entry for the identifier from each of the fifteen indexes. An index
    // without one is left as it was.
    void UnindexRecord(std::int64_t id) {
        RemoveFirst(name, id);
        RemoveFirst(comment, id);
        RemoveFirst(time, id);
        RemoveFirst(date, id);
        RemoveFirst(raw, id);
        RemoveFirst(corrected, id);
        RemoveFirst(sample, id);
        RemoveFirst(kind, id);
        RemoveFirst(offset, id);
        RemoveFirst(position, id);
        RemoveFirst(depth, id);
        RemoveFirst(x, id);
        RemoveFirst(y, id);
        RemoveFirst(longitude, id);
        RemoveFirst(latitude, id);
    }

    Index<std::u16string> name, comment;
    Index<CTimeEx> time;
    Index<CDateEx> date;
    Index<CGreat> raw, corrected, sample, offset, depth, x, y, latitude, longitude;
    Index<std::int64_t> kind;
    Index<CGreatPoint> position;
};

// ---- Random records and operations ----

class Generator {
public:
    // A fixed seed makes each parameterised run repeat the same sequence.
    explicit Generator(unsigned seed) : random_(seed) {}

    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[random_() % N];
    }
    bool Chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
    std::uint32_t Below(std::uint32_t n) { return random_() % n; }

    // Few distinct values per field, so that equal keys are common; sums like 30 + (-30)
    // give zeros with a non-zero exponent.
    void Fill(CMeasurement& r) {
        static const std::u16string names[] = {u"S", u"T", u"s", u"", u"S1", u"Temp~0001"};
        static const std::u16string comments[] = {u" ", u"", u"wet", u"dry"};
        static const double values[] = {-30, -2, 0, 0.5, 2, 30, 1e-12};
        static const double places[] = {0, 1, 2.5, -1};
        static const double degrees[] = {0, 51.5, -0.125, 51.5000001};
        if (Chance(60))
            r.name = Pick(names);
        if (Chance(40))
            r.comment = Pick(comments);
        if (Chance(50)) {
            // The correction factor is 1 most of the time, so corrected values often equal
            // measured ones.
            r.correctionFactor = CGreat(Chance(70) ? 1.0 : Pick(values));
            r.correctionOffset = CGreat(Pick(values));
            r.SetValue(CGreat(Pick(values)), 1, 0, 1);
        }
        if (Chance(40))
            r.correctionKind = Below(3);
        if (Chance(40))
            r.sampleValue = CGreat(Pick(values));
        if (Chance(40))
            r.positionX = CGreat(Pick(places));
        if (Chance(40))
            r.positionY = CGreat(Pick(places));
        if (Chance(40))
            r.depth = CGreat(Pick(places));
        if (Chance(30))
            r.latitude = Pick(degrees);
        if (Chance(30))
            r.longitude = Pick(degrees);
        if (Chance(70)) {
            // Only the two fields drawn from Below vary, over 3 and 4 values, so equal time keys
            // are frequent.
            r.time = structDateTime{2023,
                                    6,
                                    4,
                                    15,
                                    10,
                                    static_cast<std::uint16_t>(Below(3)),
                                    static_cast<std::uint16_t>(Below(4)),
                                    0};
        }
    }

private:
    std::mt19937 random_;
};

// Compares every index, the record count, each record's display position and bytes, the sort key
// and direction, and the extremes whenever the model has some.
void ExpectSame(const CMeasurementStore& fast, const ModelStore& model, int step) {
    SCOPED_TRACE("after operation " + std::to_string(step));
    test::ExpectSameIndexes(test::Snapshot(fast), model.Snapshot());
    ASSERT_EQ(fast.Count(), static_cast<std::int64_t>(model.records.size()));
    for (const auto& [id, r] : model.records) {
        CMeasurement copy;
        ASSERT_EQ(fast.GetRecord(id, copy), kStoreOk) << id;
        EXPECT_EQ(copy.displayIndex, r.displayIndex) << "record " << id;
        EXPECT_EQ(test::RecordBytes(copy, true, true), test::RecordBytes(r, true, true)) << id;
    }
    EXPECT_EQ(fast.SortKey(), model.sortKey);
    EXPECT_EQ(fast.Descending(), model.descending);
    if (model.minId != -1) {
        EXPECT_EQ(fast.MinRecord().recordId, model.minId);
        EXPECT_EQ(fast.MaxRecord().recordId, model.maxId);
    }
}

class StoreAgainstModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(StoreAgainstModel, RandomOperationsGiveTheSameIndexesAndAnswers) {
    Generator gen(GetParam());
    CMeasurementStore fast;
    ModelStore model;
    // Besides 0 and every column bit, 0x0003 and 0x2000 are keys neither side knows, which
    // exercises the empty-list path.
    static const std::int64_t keys[] = {0,      0x0001, 0x0002, 0x0004, 0x0008, 0x0010,
                                        0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400,
                                        0x0800, 0x1000, 0x0003, 0x2000};
    // 1000 changes no index, while 0x0008, 0x0100 and 0x0003 are codes the model's ReindexField
    // rejects with 160.
    static const std::int64_t codes[] = {0x0001, 0x0002, 0x0004, 0x0040, 0x0080, 0x0200,
                                         0x1000, 1000,   0x0008, 0x0100, 0x0003};
    const auto anyId = [&]() -> std::int64_t {
        // Mostly an identifier that exists. With an empty store, or 5 percent of the time, it is
        // any number below 400, which may be absent and exercises the failure codes.
        if (model.records.empty() || gen.Chance(5))
            return gen.Below(400);
        auto it = model.records.begin();
        std::advance(it, gen.Below(static_cast<std::uint32_t>(model.records.size())));
        return it->first;
    };
    for (int step = 0; step < 1500; ++step) {
        // Operation mix out of 100: 40 insert, 10 remove, 15 field update, 10 replace, 3 batch
        // removal, 16 sort, 3 full rebuild, 2 coordinate rebuild, 1 GPS rebuild.
        const std::uint32_t op = gen.Below(100);
        if (op < 40) {
            CMeasurement r;
            gen.Fill(r);
            // Insert writes the identifier and display position into its argument, so each side
            // gets its own copy of the same record.
            CMeasurement forFast = r;
            CMeasurement forModel = r;
            ASSERT_EQ(fast.Insert(forFast), model.Insert(forModel));
            EXPECT_EQ(forFast.displayIndex, forModel.displayIndex);
        } else if (op < 50) {
            const std::int64_t id = anyId();
            ASSERT_EQ(fast.Remove(id), model.Remove(id));
        } else if (op < 75) {
            const std::int64_t id = anyId();
            CMeasurement r;
            // The result is ignored: for an absent identifier the record starts as a new one, and
            // both sides must then refuse the update in the same way.
            fast.GetRecord(id, r);
            gen.Fill(r);
            r.recordId = id;
            if (op < 65) {
                const std::int64_t code = gen.Pick(codes);
                ASSERT_EQ(fast.UpdateField(code, r, id), model.UpdateField(code, r, id));
            } else {
                // Half the time -1 is passed, so Replace takes the identifier from the record.
                const std::int64_t which = gen.Chance(50) ? -1 : id;
                ASSERT_EQ(fast.Replace(r, which), model.Replace(r, which));
            }
        } else if (op < 78) {
            for (auto& [id, r] : model.records) {
                // Each draw sets the same flag on the model's record and through SetSelected on
                // the store, in map order.
                const bool pick = gen.Chance(30);
                r.selected = pick ? 1 : 0;
                fast.SetSelected(id, pick);
            }
            const std::int64_t removed = model.RemoveSelected();
            // The selection count is checked before the batch removal clears it.
            EXPECT_EQ(fast.CountSelected(), removed);
            ASSERT_EQ(fast.RemoveSelected(), removed);
        } else if (op < 94) {
            const std::int64_t key = gen.Pick(keys);
            const bool toggle = gen.Chance(50);
            CMeasurementStore::RecordIdList a;
            std::vector<std::int64_t> b;
            ASSERT_EQ(fast.GetSortedIds(key, a, toggle), model.GetSortedIds(key, b, toggle));
            EXPECT_EQ(std::vector<std::int64_t>(a.begin(), a.end()), b);
        } else if (op < 97) {
            fast.RebuildIndexes();
            model.RebuildIndexes();
        } else if (op < 99) {
            fast.RebuildCoordinateIndexes();
            model.RebuildCoordinateIndexes();
        } else {
            fast.RebuildGpsIndexes();
            model.RebuildGpsIndexes();
        }
        ExpectSame(fast, model, step);
        // Stops at the first failure, since every later step would start from states that already
        // differ.
        if (HasFatalFailure() || HasFailure())
            return;
    }
    // Guards against a sequence that removes so much that the comparison covers only tiny stores.
    EXPECT_GT(fast.Count(), 20) << "the sequence should build a store of some size";
}

INSTANTIATE_TEST_SUITE_P(Seeds, StoreAgainstModel, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace kestrion
