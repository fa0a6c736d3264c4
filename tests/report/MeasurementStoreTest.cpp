/*
 * Tests of CMeasurementStore: the order of each index and the display positions it gives,
 * identifier allocation, single and batched removal, selection and pointed flags, the min and max
 * records, re-indexing by field code, rebuilds, lookups, and reading and writing its section of
 * the report file. The helpers Add, Sorted, StoreOfNames, LoadedStore and VariedStore build
 * stores, while test support supplies records, section specs, index snapshots and byte
 * comparisons. Sorted is not a plain read: GetSortedIds also sets the sort key, the direction and
 * every record's display position, so the order of calls within a test decides the expected
 * values. The file tests feed sections built from a spec, then damaged, truncated, cut to older
 * forms or randomly overwritten, and check that what is read keeps one index entry per record.
 */
#include "report/MeasurementStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "report/StoreTestSupport.h"

namespace kestrion {
namespace {

using Ids = CMeasurementStore::RecordIdList;
using test::MakeRecord;
using test::RecordSpec;

// Returns whatever Insert gives: the new identifier, or 0 when the store is full.
std::int64_t Add(CMeasurementStore& s, const RecordSpec& spec) {
    CMeasurement r = MakeRecord(spec);
    return s.Insert(r);
}

// GetSortedIds also sets the store's sort key, direction and display positions, so each call
// changes what later inserts and checks see.
Ids Sorted(CMeasurementStore& s, std::int64_t key, bool toggle = false) {
    Ids ids;
    s.GetSortedIds(key, ids, toggle);
    return ids;
}

// Records 1..n inserted in order with the given names.
CMeasurementStore StoreOfNames(std::initializer_list<const char16_t*> names) {
    CMeasurementStore s;
    // Each record gets a later second, so times differ and rise with the identifier. On an empty
    // store the identifiers run 1..n.
    std::uint16_t second = 0;
    for (const char16_t* name : names) Add(s, {.name = name, .second = second++});
    return s;
}

TEST(MeasurementStoreOrder, EqualNamesListNewestFirstAndOldestFirstWhenDescending) {
    CMeasurementStore s = StoreOfNames({u"S", u"S", u"S"});
    // A new equal key goes ahead of the old ones, so three equal names list 3, 2, 1. Toggling the
    // same key reverses this to 1, 2, 3 and sets the direction to descending.
    EXPECT_EQ(Sorted(s, kFieldName), (Ids{3, 2, 1}));
    EXPECT_EQ(Sorted(s, kFieldName, true), (Ids{1, 2, 3}));
    EXPECT_TRUE(s.Descending());
}

TEST(MeasurementStoreOrder, SameCorrectionKindGivesReverseInsertionOrder) {
    CMeasurementStore s;
    for (std::uint16_t i = 0; i < 4; ++i) Add(s, {.correctionKind = 2, .second = i});
    Add(s, {.correctionKind = 1});
    // Records 1 to 4 share kind 2 and list newest first after record 5 with the smaller kind 1.
    EXPECT_EQ(Sorted(s, kFieldCorrectionKind), (Ids{5, 4, 3, 2, 1}));
}

TEST(MeasurementStoreOrder, PositionsRunFromTheLargest) {
    CMeasurementStore s;
    Add(s, {.x = 1, .y = 3});
    Add(s, {.x = 2, .y = 0});
    Add(s, {.x = 1, .y = 5});
    // The expected list is the points (2,0), (1,5), (1,3), largest first.
    EXPECT_EQ(Sorted(s, kFieldPosition), (Ids{2, 3, 1}));
}

TEST(MeasurementStoreOrder, EveryColumnBitWalksItsIndex) {
    CMeasurementStore s;
    // Each field is ascending with the identifier, except where the value is negated.
    for (int i = 1; i <= 3; ++i) {
        const auto up = static_cast<double>(i);
        Add(s, {.name = std::u16string(1, char16_t(u'a' + i)),
                .comment = std::u16string(1, char16_t(u'z' - i)),
                .value = up,
                .correctionKind = i,
                .offset = up,
                .sample = -up,
                .depth = up,
                .latitude = up,
                .longitude = -up,
                .second = static_cast<std::uint16_t>(10 - i)});
    }
    const Ids up{1, 2, 3};
    const Ids down{3, 2, 1};
    const std::pair<std::int64_t, Ids> cases[] = {
        {kFieldName, up},      {kFieldComment, down}, {kFieldDepth, up},
        {kFieldTime, down},    {kFieldDate, down},    {kFieldRaw, up},
        {kFieldCorrected, up}, {kFieldSample, down},  {kFieldCorrectionKind, up},
        {kFieldOffset, up},    {kFieldLatitude, up},  {kFieldLongitude, down}};
    for (const auto& [key, expected] : cases) {
        // Each call also makes the key the store's sort key, which the next line checks.
        EXPECT_EQ(Sorted(s, key), expected) << "key " << key;
        EXPECT_EQ(s.SortKey(), key);
        // Every record's display position must equal its place in the returned list.
        for (std::size_t k = 0; k < expected.size(); ++k) {
            CMeasurement r;
            s.GetRecord(expected[k], r);
            EXPECT_EQ(r.displayIndex, static_cast<std::int64_t>(k)) << "key " << key;
        }
    }
}

// One sort request and what must follow it: the list, the direction, the sort key and the result
// code.
struct ToggleStep {
    std::int64_t key;
    bool toggle;
    Ids expected;
    bool descending;
    std::int64_t sortKey;
    std::int64_t result;
};

TEST(MeasurementStoreOrder, ToggleKeyZeroAndUnknownKeys) {
    CMeasurementStore s;
    Add(s, {.name = u"b", .second = 5});
    Add(s, {.name = u"c", .second = 1});
    Add(s, {.name = u"a", .second = 3});
    // Names b, c, a for ids 1, 2, 3 give a, b, c as 3, 1, 2. Seconds 5, 1, 3 give time order 2, 3,
    // 1.
    const ToggleStep steps[] = {
        {kFieldName, false, {3, 1, 2}, false, kFieldName, 0},
        {kFieldName, true, {2, 1, 3}, true, kFieldName, 0},   // same key, toggle: reversed
        {kFieldName, false, {2, 1, 3}, true, kFieldName, 0},  // no toggle: direction kept
        // Another key: toggle does nothing, the direction carries over (all depths are
        // equal, so the index lists newest first and the walk runs backwards).
        {kFieldDepth, true, {1, 2, 3}, true, kFieldDepth, 0},
        {0, true, {2, 3, 1}, false, kFieldTime, 0},  // key 0: time, ascending
        {kFieldTime, true, {1, 3, 2}, true, kFieldTime, 0},
        {0x0003, true, {}, true, kFieldTime, kStoreEmptyList},  // unknown: nothing changes
        {0x2000, false, {}, true, kFieldTime, kStoreEmptyList},
    };
    for (const ToggleStep& step : steps) {
        // The list is pre-filled, so each step also shows that GetSortedIds clears it, including
        // when it returns an empty list.
        Ids ids{99};
        EXPECT_EQ(s.GetSortedIds(step.key, ids, step.toggle), step.result) << step.key;
        EXPECT_EQ(ids, step.expected) << step.key;
        EXPECT_EQ(s.Descending(), step.descending) << step.key;
        EXPECT_EQ(s.SortKey(), step.sortKey) << step.key;
    }
    CMeasurementStore empty;
    Ids ids{5};
    // An empty store answers a known key with kStoreEmptyList and an emptied list.
    EXPECT_EQ(empty.GetSortedIds(kFieldName, ids, false), kStoreEmptyList);
    EXPECT_TRUE(ids.empty());
}

TEST(MeasurementStoreInsert, GivesTheRecordItsIdentifierAndDisplayPosition) {
    CMeasurementStore s = StoreOfNames({u"b", u"d"});
    // Choosing name order first makes the name index give the new record's position: c lands
    // between b and d, at 1.
    Sorted(s, kFieldName);
    CMeasurement r = MakeRecord({.name = u"c"});
    r.selected = 1;
    EXPECT_EQ(s.Insert(r), 3);
    EXPECT_EQ(r.recordId, 3);
    EXPECT_EQ(r.displayIndex, 1) << "between b and d in name order";
    // Insert clears a selection that the caller set.
    EXPECT_EQ(r.selected, 0);
    CMeasurement stored;
    ASSERT_EQ(s.GetRecord(3, stored), kStoreOk);
    EXPECT_EQ(stored.displayIndex, 1);
    EXPECT_EQ(stored.name, u"c");

    // Ordered by no index column: the time index gives the position.
    CMeasurementStore byTime;
    Add(byTime, {.second = 9});
    CMeasurement early = MakeRecord({.second = 1});
    byTime.Insert(early);
    // With no sort chosen the time index decides: second 1 comes before second 9, so position 0.
    EXPECT_EQ(early.displayIndex, 0);
}

TEST(MeasurementStoreInsert, NextIdReusesFreedIdentifiersOnlyBelowTheCount) {
    CMeasurementStore s = StoreOfNames({u"a", u"b", u"c", u"d"});
    // Count 3, so the search starts at 4, which is taken, and moves on to 5. Freed 3 is not
    // reused.
    ASSERT_EQ(s.Remove(3), kStoreOk);  // ids 1, 2, 4
    EXPECT_EQ(s.NextId(), 5);
    ASSERT_EQ(s.Remove(2), kStoreOk);  // ids 1, 4
    // Count 2, so the search starts at 3, which is now free.
    EXPECT_EQ(s.NextId(), 3);
    EXPECT_EQ(Add(s, {}), 3);
}

// A store read from a section whose check text is damaged: the reader rebuilds the indexes
// from the records, which is the quick way to a large store.
CMeasurementStore LoadedStore(const std::vector<std::int64_t>& ids) {
    test::SectionSpec spec;
    for (std::int64_t id : ids) {
        // Values repeat every 97 identifiers, so the corrected index holds many equal keys.
        CMeasurement r = MakeRecord({.value = static_cast<double>(id % 97)});
        r.recordId = id;
        spec.records.push_back(r);
    }
    // A check text without the expected marker makes the reader set LoadError and rebuild.
    spec.check = u"rebuild";
    CMeasurementStore s;
    test::ReadStore(s, test::BuildSection(spec));
    EXPECT_TRUE(s.LoadError());
    return s;
}

TEST(MeasurementStoreInsert, AFullStoreRefusesTheRecord) {
    std::vector<std::int64_t> ids;
    // Every identifier from 1 to kMaxRecords is taken, so NextId has nothing to give and returns
    // 0.
    for (std::int64_t id = 1; id <= CMeasurementStore::kMaxRecords; ++id) ids.push_back(id);
    CMeasurementStore s = LoadedStore(ids);
    ASSERT_EQ(s.Count(), CMeasurementStore::kMaxRecords);
    EXPECT_EQ(s.NextId(), 0);
    CMeasurement r = MakeRecord({.name = u"one too many"});
    // A refused insert returns 0, leaves recordId at -1 and adds no index entry.
    EXPECT_EQ(s.Insert(r), 0);
    EXPECT_EQ(r.recordId, -1);
    EXPECT_EQ(s.Count(), CMeasurementStore::kMaxRecords);
    EXPECT_EQ(s.NameIndex().Count(), CMeasurementStore::kMaxRecords);
    ASSERT_EQ(s.Remove(100), kStoreOk);
    // The search starts at count + 1, above the freed 100, so the test expects 65535 and not 100.
    EXPECT_EQ(s.NextId(), 65535);
    EXPECT_EQ(Add(s, {}), 65535);
}

// When every identifier from count + 1 up to 65535 is taken, the upward search would end
// on 65535, which is in use; the store takes the lowest free identifier instead of
// overwriting that record.
TEST(MeasurementStoreInsert, NeverHandsOutAnIdentifierInUse) {
    std::vector<std::int64_t> ids;
    // Count 32768, so the search starts at 32769, inside the taken block.
    for (std::int64_t id = 32768; id <= 65535; ++id) ids.push_back(id);
    CMeasurementStore s = LoadedStore(ids);
    EXPECT_EQ(s.NextId(), 1);
    CMeasurement kept;
    // The name of record 65535 is kept before the insert, to show afterwards that it was not
    // overwritten.
    s.GetRecord(65535, kept);
    EXPECT_EQ(Add(s, {.name = u"new"}), 1);
    CMeasurement after;
    s.GetRecord(65535, after);
    EXPECT_EQ(after.name, kept.name);
    EXPECT_EQ(s.Count(), 32769);
    test::ExpectOneEntryPerRecord(s);
}

TEST(MeasurementStoreRemove, AbsentIdentifierChangesNothing) {
    CMeasurementStore s;
    Add(s, {.value = 4});
    Add(s, {.value = -2});
    const auto before = test::Snapshot(s);
    // Neither an absent identifier nor one outside 0..65535 changes any index.
    EXPECT_EQ(s.Remove(7), kStoreNoRecord);
    EXPECT_EQ(s.Remove(-1), kStoreNoRecord);
    EXPECT_EQ(s.Remove(70000), kStoreNoRecord);
    test::ExpectSameIndexes(test::Snapshot(s), before);
    // Values 4 and -2: record 1 is the max and record 2 the min.
    EXPECT_EQ(s.MaxRecord().recordId, 1);
    EXPECT_EQ(s.MinRecord().recordId, 2);
}

TEST(MeasurementStoreRemove, RemovingTakesTheRecordOutOfEveryIndexAndRefreshesExtremes) {
    CMeasurementStore s;
    Add(s, {.value = 4});
    Add(s, {.value = -2});
    Add(s, {.value = 1});
    EXPECT_EQ(s.Remove(2), kStoreOk);
    EXPECT_FALSE(s.Contains(2));
    test::ExpectOneEntryPerRecord(s);
    // With -2 gone, the min moves to record 3 (value 1) and the max stays record 1 (value 4).
    EXPECT_EQ(s.MinRecord().recordId, 3);
    EXPECT_EQ(s.MaxRecord().recordId, 1);
}

TEST(MeasurementStoreRemove, RemoveSelectedRemovesExactlyTheSelection) {
    CMeasurementStore s;
    for (int i = 1; i <= 10; ++i) Add(s, {.value = static_cast<double>(i)});
    EXPECT_EQ(s.AnySelected(), 0);
    // With nothing selected, the batch removal removes nothing and returns 0.
    EXPECT_EQ(s.RemoveSelected(), 0);
    for (std::int64_t id : {1, 4, 5, 10}) ASSERT_EQ(s.SetSelected(id, true), kStoreOk);
    // Selecting an absent identifier fails.
    EXPECT_EQ(s.SetSelected(11, true), kStoreNoRecord);
    EXPECT_EQ(s.AnySelected(), 1);
    EXPECT_EQ(s.CountSelected(), 4);
    EXPECT_EQ(s.RemoveSelected(), 4);
    EXPECT_EQ(s.Count(), 6);
    EXPECT_EQ(s.AnySelected(), 0);
    test::ExpectOneEntryPerRecord(s);
    // The raw order of what is left (values 2, 3, 6, 7, 8, 9) is still ascending, and the extremes
    // come from those values.
    EXPECT_EQ(Sorted(s, kFieldRaw), (Ids{2, 3, 6, 7, 8, 9}));
    EXPECT_EQ(s.MinRecord().recordId, 2);
    EXPECT_EQ(s.MaxRecord().recordId, 9);
    EXPECT_EQ(CMeasurementStore().AnySelected(), 0);
}

TEST(MeasurementStoreFlags, PointedFlagChangesOnlyThatRecordAndNoIndex) {
    CMeasurementStore s;
    for (int i = 1; i <= 5; ++i) Add(s, {.value = static_cast<double>(6 - i)});
    // Values fall as identifiers rise, so the raw order is 5..1. Setting the pointed flag must not
    // change it.
    const Ids before = Sorted(s, kFieldRaw);
    ASSERT_EQ(s.SetPointed(3, true), kStoreOk);
    EXPECT_EQ(s.SetPointed(6, true), kStoreNoRecord);
    for (const auto& [id, r] : s.Records()) EXPECT_EQ(r.pointed, id == 3 ? 1 : 0) << id;
    ASSERT_EQ(s.SetPointed(3, false), kStoreOk);
    for (const auto& [id, r] : s.Records()) EXPECT_EQ(r.pointed, 0) << id;
    EXPECT_EQ(Sorted(s, kFieldRaw), before);
    test::ExpectOneEntryPerRecord(s);
}

TEST(MeasurementStoreRemove, RecordsThatStayKeepEveryValueExactly) {
    // Removing records moves the ones after them; a value as a file may hold it (not
    // normalised: 25 x 10^3) must come out of every move as it went in.
    CMeasurementStore s;
    for (int i = 1; i <= 6; ++i) {
        CMeasurement r = MakeRecord({.value = static_cast<double>(i)});
        r.depth.mantissa = 25.0;  // set field by field: assignment would normalise it
        r.depth.exponent = 3;
        s.Insert(r);
    }
    // Both the single removal and the batched removal are run, each shifting the records that
    // stay.
    ASSERT_EQ(s.Remove(1), kStoreOk);
    ASSERT_EQ(s.SetSelected(2, true), kStoreOk);
    ASSERT_EQ(s.RemoveSelected(), 1);
    for (const auto& [id, r] : s.Records()) {
        EXPECT_EQ(r.depth.mantissa, 25.0) << id;
        EXPECT_EQ(r.depth.exponent, 3) << id;
    }
}

TEST(MeasurementStoreExtremes, FollowInsertUpdateAndClear) {
    CMeasurementStore s;
    // A previous extreme with a correction must not leak into the cleared extremes.
    CMeasurement corrected = MakeRecord({.value = 3});
    corrected.SetCorrectionOffset(CGreat(5.0));
    s.Insert(corrected);
    // Clear after a corrected record: both extremes must come back as an empty record, with
    // identifier 0, zero values and validRecord 0.
    s.Clear();
    for (const CMeasurement* extreme : {&s.MaxRecord(), &s.MinRecord()}) {
        EXPECT_EQ(extreme->recordId, 0);
        EXPECT_TRUE(extreme->measuredValue.IsZero());
        EXPECT_TRUE(extreme->correctedValue.IsZero());
        EXPECT_EQ(extreme->validRecord, 0);
    }
    EXPECT_EQ(s.Count(), 0);
    EXPECT_TRUE(s.NameIndex().IsEmpty());

    const std::int64_t first = Add(s, {.value = 2});
    // A single record is both the max and the min.
    EXPECT_EQ(s.MaxRecord().recordId, first);
    EXPECT_EQ(s.MinRecord().recordId, first);
    Add(s, {.value = 7});
    Add(s, {.value = -1});
    // Values 2, 7, -1: record 2 is the max and record 3 the min.
    EXPECT_EQ(s.MaxRecord().recordId, 2);
    EXPECT_EQ(s.MinRecord().recordId, 3);

    // UpdateField refreshes the extremes, Replace does not.
    CMeasurement r;
    s.GetRecord(1, r);
    r.SetValue(CGreat(50.0), 1, 0, 1);
    // Replace stores 50 for record 1, but the max stays record 2 until RefreshExtremes is called.
    EXPECT_EQ(s.Replace(r, -1), kStoreOk);
    EXPECT_EQ(s.MaxRecord().recordId, 2);
    s.RefreshExtremes();
    EXPECT_EQ(s.MaxRecord().recordId, 1);
    r.SetValue(CGreat(-50.0), 1, 0, 1);
    // UpdateField on the corrected code refreshes the extremes at once: record 1 at -50 becomes
    // the min and the max falls back to record 2 at 7.
    EXPECT_EQ(s.UpdateField(kFieldCorrected, r, 1), kStoreOk);
    EXPECT_EQ(s.MinRecord().recordId, 1);
    EXPECT_EQ(s.MaxRecord().recordId, 2);
}

TEST(MeasurementStoreReindex, FieldCodesRefreshTheirIndexesOnly) {
    CMeasurementStore s;
    Add(s, {.name = u"b", .x = 1, .y = 1, .depth = 1});
    Add(s, {.name = u"c", .x = 2, .y = 2, .depth = 2});
    CMeasurement r;
    s.GetRecord(1, r);
    r.name = u"z";
    r.depth = CGreat(9.0);
    r.positionX = CGreat(5.0);
    r.positionY = CGreat(5.0);

    // Time and 0x0400 are rejected as unknown fields, and the record-only code succeeds without
    // changing an index.
    EXPECT_EQ(s.ReindexField(r, kFieldTime), kStoreUnknownField);
    EXPECT_EQ(s.ReindexField(r, 0x0400), kStoreUnknownField);
    EXPECT_EQ(s.ReindexField(r, kFieldRecordOnly), kStoreOk);
    // The name index still holds the old names b and c, so the z given to r has not reached it.
    EXPECT_EQ(Sorted(s, kFieldName), (Ids{1, 2}));

    // Points (1,1) and (2,2) run largest first. This call also makes position the sort key.
    EXPECT_EQ(Sorted(s, kFieldPosition), (Ids{2, 1}));
    EXPECT_EQ(s.ReindexField(r, kFieldPosition), kStoreOk);
    // Because position is the sort key, re-indexing it sets the display position: (5,5) now comes
    // first.
    EXPECT_EQ(r.displayIndex, 0) << "the position index is the current ordering";
    EXPECT_EQ(Sorted(s, kFieldPosition), (Ids{1, 2}));
    // The position code also re-sorts x and y, where record 1's 5 is now the larger value, at
    // entry 1.
    EXPECT_EQ(s.XIndex()[1].id, 1);
    EXPECT_EQ(s.YIndex()[1].id, 1);
    EXPECT_EQ(Sorted(s, kFieldDepth), (Ids{1, 2})) << "depth not re-indexed";
    EXPECT_EQ(s.ReindexField(r, kFieldDepth), kStoreOk);
    EXPECT_EQ(Sorted(s, kFieldDepth), (Ids{2, 1}));
    test::ExpectOneEntryPerRecord(s);
}

// An index entry for an identifier without a record would later send lookups to a record
// that does not exist; re-indexing such an identifier is refused.
TEST(MeasurementStoreReindex, AnUnstoredRecordGetsNoEntries) {
    CMeasurementStore s = StoreOfNames({u"a"});
    CMeasurement stranger = MakeRecord({.name = u"x"});
    stranger.recordId = 9;
    // An identifier without a stored record is refused, and the name index keeps its single entry.
    EXPECT_EQ(s.ReindexField(stranger, kFieldName), kStoreNoRecord);
    EXPECT_EQ(s.NameIndex().Count(), 1);
    // Even for an unstored record, an unknown code is reported as an unknown field.
    EXPECT_EQ(s.ReindexField(stranger, 0x4000), kStoreUnknownField);
}

TEST(MeasurementStoreUpdate, UpdateFieldReplacesTheRecordWhateverTheCode) {
    CMeasurementStore s = StoreOfNames({u"a", u"b"});
    CMeasurement r;
    s.GetRecord(1, r);
    r.name = u"c";
    r.comment = u"note";
    // An absent identifier is refused before anything is stored.
    EXPECT_EQ(s.UpdateField(kFieldName, r, 5), kStoreNoRecord);
    EXPECT_EQ(s.UpdateField(kFieldRecordOnly, r, 1), kStoreOk);
    CMeasurement stored;
    s.GetRecord(1, stored);
    EXPECT_EQ(stored.name, u"c");
    // The name index still sorts by the old names a and b although record 1 now holds c.
    EXPECT_EQ(Sorted(s, kFieldName), (Ids{1, 2})) << "code 1000 leaves the indexes";
    EXPECT_EQ(s.UpdateField(0x0008, r, 1), kStoreOk) << "unknown code still replaces";
    EXPECT_EQ(s.UpdateField(kFieldName, r, 1), kStoreOk);
    // c sorts after b, so record 1 moves behind record 2.
    EXPECT_EQ(Sorted(s, kFieldName), (Ids{2, 1}));
    test::ExpectOneEntryPerRecord(s);
}

// The stored copy always carries the identifier it is stored under; a record handed in
// with another identifier must not touch that other record's entries.
TEST(MeasurementStoreUpdate, AForeignRecordIdCannotCorruptAnotherRecord) {
    CMeasurementStore s = StoreOfNames({u"a", u"b"});
    CMeasurement r;
    s.GetRecord(2, r);
    r.name = u"0";
    // Record 2's copy, renamed 0, is stored under identifier 1. Record 2 itself must keep b.
    ASSERT_EQ(s.UpdateField(kFieldName, r, 1), kStoreOk);
    ASSERT_EQ(s.Replace(r, 1), kStoreOk);
    CMeasurement one;
    CMeasurement two;
    s.GetRecord(1, one);
    s.GetRecord(2, two);
    EXPECT_EQ(one.recordId, 1);
    EXPECT_EQ(one.name, u"0");
    EXPECT_EQ(two.name, u"b");
    // 0 sorts before b, so the order is 1, 2.
    EXPECT_EQ(Sorted(s, kFieldName), (Ids{1, 2}));
    test::ExpectOneEntryPerRecord(s);
}

TEST(MeasurementStoreUpdate, ReplaceReindexesOnlyItsFiveFields) {
    CMeasurementStore s;
    Add(s, {.name = u"a", .correctionKind = 1, .offset = 1, .sample = 1, .depth = 1});
    Add(s, {.name = u"b", .correctionKind = 2, .offset = 2, .sample = 2, .depth = 2});
    CMeasurement r;
    s.GetRecord(1, r);
    // Replacing an absent identifier is refused.
    EXPECT_EQ(s.Replace(r, 3), kStoreNoRecord);
    r.name = u"c";
    r.correctionKind = 3;
    r.correctionOffset = CGreat(3.0);
    r.sampleValue = CGreat(3.0);
    r.correctedValue = CGreat(3.0);
    r.depth = CGreat(3.0);
    EXPECT_EQ(s.Replace(r, -1), kStoreOk);
    for (std::int64_t key :
         {kFieldName, kFieldCorrectionKind, kFieldOffset, kFieldSample, kFieldCorrected}) {
        // Each re-indexed key rose from below record 2's values to above them, so record 1 moves
        // last.
        EXPECT_EQ(Sorted(s, key), (Ids{2, 1})) << key;
    }
    // Depth is not among the re-indexed fields, so its index still orders by 1 and 2.
    EXPECT_EQ(Sorted(s, kFieldDepth), (Ids{1, 2})) << "depth keeps its old key";
    // The stale depth entry is still found and removed with its record.
    EXPECT_EQ(s.Remove(1), kStoreOk);
    test::ExpectOneEntryPerRecord(s);
}

TEST(MeasurementStoreRebuild, CoordinateAndGpsIndexesFollowTheRecords) {
    CMeasurementStore s;
    Add(s, {.x = 1, .y = 4, .latitude = 10, .longitude = -3});
    Add(s, {.x = 2, .y = 3, .latitude = 11, .longitude = -4});
    CMeasurement r;
    s.GetRecord(1, r);
    r.positionX = CGreat(9.0);
    r.latitude = 99.0;
    // The record-only code stores the new x and latitude but leaves their indexes stale until the
    // rebuilds below.
    s.UpdateField(kFieldRecordOnly, r, 1);
    // Stale: by the old keys 1 and 2, record 2 is still the larger x.
    EXPECT_EQ(s.XIndex()[1].id, 2);
    s.RebuildCoordinateIndexes();
    EXPECT_EQ(s.XIndex()[1].id, 1);
    EXPECT_DOUBLE_EQ(s.XIndex()[1].value.ToDouble(), 9.0);
    EXPECT_EQ(s.LatitudeIndex()[1].id, 2);
    s.RebuildGpsIndexes();
    EXPECT_EQ(s.LatitudeIndex()[1].id, 1);
    test::ExpectOneEntryPerRecord(s);

    CMeasurement out;
    // The lowest x is record 2's 2, now below record 1's 9. The highest longitude is record 1's
    // -3, above -4.
    EXPECT_EQ(s.GetLowestRecord(s.XIndex(), out), kStoreOk);
    EXPECT_EQ(out.recordId, 2);
    EXPECT_EQ(s.GetHighestRecord(s.LongitudeIndex(), out), kStoreOk);
    EXPECT_EQ(out.recordId, 1);
}

// Rebuilding a store that already holds its indexes must not give a record two entries.
TEST(MeasurementStoreRebuild, RebuildIndexesStartsFromEmptyIndexes) {
    CMeasurementStore s = StoreOfNames({u"b", u"a", u"c"});
    const auto before = test::Snapshot(s);
    // Rebuilding must reproduce exactly the same entries and order, not add a second set.
    s.RebuildIndexes();
    test::ExpectSameIndexes(test::Snapshot(s), before);
}

TEST(MeasurementStoreLookup, LowestAndHighestFailOnAnEmptyIndex) {
    CMeasurementStore s;
    CMeasurement out = MakeRecord({.name = u"untouched"});
    // On an empty index both lookups fail and leave the output record as it was.
    EXPECT_EQ(s.GetLowestRecord(s.XIndex(), out), kStoreFail);
    EXPECT_EQ(s.GetHighestRecord(s.LatitudeIndex(), out), kStoreFail);
    EXPECT_EQ(out.name, u"untouched");
    EXPECT_EQ(kStoreFail, static_cast<std::int32_t>(0x80004005u));

    EXPECT_EQ(s.GetRecord(1, out), kStoreNoRecord);
    // GetRecord on an absent identifier fails, but resets the output to a new record whose name is
    // a single space.
    EXPECT_EQ(out.name, u" ") << "a new record when absent";
}

TEST(MeasurementStoreLookup, DistinctValuesFillTheAxisListAndStep) {
    CMeasurementStore s;
    for (double x : {0.0, 0.0, 1.5, 3.0}) Add(s, {.x = x, .latitude = 2.0});
    // A stale entry is pushed first, to show that DistinctValues replaces the list instead of
    // appending to it.
    s.xValues.push_back({1, u"stale"});
    s.DistinctValues(StoreAxis::X);
    ASSERT_EQ(s.xValues.size(), 3u);
    EXPECT_EQ(s.xValues[0].value, u"0.00000000");
    EXPECT_EQ(s.xValues[1].value, u"1.50000000");
    EXPECT_EQ(s.xValues[2].value, u"3.00000000");
    // The expected step is 1.5, the spacing of the distinct values 0, 1.5 and 3.
    EXPECT_DOUBLE_EQ(s.xStep, 1.5);
    s.DistinctValues(StoreAxis::Latitude);
    ASSERT_EQ(s.latitudeValues.size(), 1u);
    // A single distinct latitude gives step 0.
    EXPECT_DOUBLE_EQ(s.latitudeStep, 0.0);

    CMeasurementStore one;
    Add(one, {.y = 4.0});
    one.yStep = 2.5;
    // With one record the y list stays empty and the step keeps its earlier value.
    one.DistinctValues(StoreAxis::Y);
    EXPECT_TRUE(one.yValues.empty());
    EXPECT_EQ(one.yStep, 2.5);
}

// ---- The store section of the report file ----

CMeasurementStore VariedStore() {
    // Seed 3 fixes the store. Few distinct keys make equal keys common, and every fourth record
    // gets a group.
    CMeasurementStore s;
    std::mt19937 random(3);
    for (int i = 0; i < 40; ++i) {
        const auto pick = [&](int n) {
            return static_cast<double>(static_cast<int>(random() % n) - n / 2);
        };
        CMeasurement r = MakeRecord({.name = std::u16string(1, char16_t(u'A' + random() % 5)),
                                     .comment = i % 3 == 0 ? u"" : u"c",
                                     .value = pick(9) / 4,
                                     .correctionKind = static_cast<std::int64_t>(random() % 3),
                                     .offset = pick(3),
                                     .sample = pick(4),
                                     .x = pick(5),
                                     .y = pick(5),
                                     .depth = pick(6),
                                     .latitude = pick(7) / 8,
                                     .longitude = pick(7) / 16,
                                     .second = static_cast<std::uint16_t>(random() % 20)});
        r.groupId = i % 4 == 0 ? i : -1;
        r.gpsData[0] = i;
        s.Insert(r);
    }
    // The two removals leave gaps in the identifiers.
    s.Remove(7);
    s.Remove(20);
    Ids ids;
    s.GetSortedIds(kFieldDepth, ids, false);
    // The second call toggles the same key, so the store holds descending depth order, which the
    // round trip must keep.
    s.GetSortedIds(kFieldDepth, ids, true);
    return s;
}

TEST(MeasurementStoreFile, WrittenSectionFollowsTheDocumentedLayout) {
    CMeasurementStore s = VariedStore();
    // Ties the writer's bytes to the section layout the test support builds from the store's spec.
    EXPECT_EQ(test::WriteStore(s), test::BuildSection(test::SpecOf(s)));
}

TEST(MeasurementStoreFile, RoundTripGivesBackEveryRecordIndexAndExtreme) {
    CMeasurementStore s = VariedStore();
    const auto bytes = test::WriteStore(s);
    CMeasurementStore back;
    test::ReadStore(back, bytes);
    EXPECT_FALSE(back.LoadError());
    EXPECT_EQ(back.SortKey(), kFieldDepth);
    EXPECT_TRUE(back.Descending());
    test::ExpectSameIndexes(test::Snapshot(back), test::Snapshot(s));
    ASSERT_EQ(back.Count(), s.Count());
    for (const auto& [id, record] : s.Records()) {
        CMeasurement copy;
        ASSERT_EQ(back.GetRecord(id, copy), kStoreOk);
        EXPECT_EQ(test::RecordBytes(copy, true, true), test::RecordBytes(record, true, true));
    }
    EXPECT_EQ(test::RecordBytes(back.MaxRecord(), true, true),
              test::RecordBytes(s.MaxRecord(), true, true));
    EXPECT_EQ(test::RecordBytes(back.MinRecord(), true, true),
              test::RecordBytes(s.MinRecord(), true, true));
    // Writing the store read back must give the same bytes again.
    EXPECT_EQ(test::WriteStore(back), bytes);
}

// The stored order is taken as it stands, even where sorting would order equal keys
// otherwise: the file is the only record of which entry came first.
TEST(MeasurementStoreFile, TrustedIndexesKeepTheFileOrder) {
    CMeasurementStore s = StoreOfNames({u"S", u"S", u"S"});
    test::SectionSpec spec = test::SpecOf(s);
    // Swapping entries 0 and 2 of index 0 turns the newest-first order of the three equal names
    // into 1, 2, 3.
    std::swap(spec.indexes[0][0], spec.indexes[0][2]);  // name index 1, 2, 3
    CMeasurementStore back;
    test::ReadStore(back, test::BuildSection(spec));
    EXPECT_FALSE(back.LoadError());
    // The reader keeps the swapped order instead of re-sorting it.
    EXPECT_EQ(Sorted(back, kFieldName), (Ids{1, 2, 3}));
}

struct DamageCase {
    const char* what;
    // Changes the spec before the section is built from it.
    std::function<void(test::SectionSpec&)> damage;
};

class MeasurementStoreDamage : public ::testing::TestWithParam<DamageCase> {};

// Each damaged section is read with its indexes rebuilt from the records that were read,
// the extremes recomputed and the load error set.
TEST_P(MeasurementStoreDamage, RebuildsFromTheRecords) {
    CMeasurementStore s = VariedStore();
    test::SectionSpec spec = test::SpecOf(s);
    GetParam().damage(spec);

    CMeasurementStore back;
    test::ReadStore(back, test::BuildSection(spec));
    EXPECT_TRUE(back.LoadError());
    test::ExpectOneEntryPerRecord(back);

    // What a rebuild from the same records gives.
    CMeasurementStore expected;
    // The expected store is read from the same records with a damaged check text, which forces the
    // same rebuild. Records whose identifiers lie outside 0..65535 are left out.
    test::SectionSpec plain;
    plain.sortKey = spec.sortKey;
    plain.descending = spec.descending;
    for (const auto& r : spec.records) {
        if (r.recordId >= 0 && r.recordId <= 65535)
            plain.records.push_back(r);
    }
    plain.count = spec.count < 0 ? spec.count : -2;
    plain.check = u"damaged";
    test::ReadStore(expected, test::BuildSection(plain));
    test::ExpectSameIndexes(test::Snapshot(back), test::Snapshot(expected));
    EXPECT_EQ(back.MaxRecord().recordId, expected.MaxRecord().recordId);
    EXPECT_EQ(back.MinRecord().recordId, expected.MinRecord().recordId);
    if (!back.CorrectedIndex().IsEmpty()) {
        // After a rebuild the min record is the first entry of the corrected index.
        EXPECT_EQ(back.MinRecord().recordId, back.CorrectedIndex()[0].id);
    }
}

void ReplaceId(test::IndexSnapshot& index, std::size_t at, std::int64_t id) {
    // Replaces the identifier of one index entry and keeps its key.
    index[at].first = id;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeasurementStoreDamage,
    ::testing::Values(
        DamageCase{"CountOneMoreThanDistinctIds",
                   [](test::SectionSpec& s) {
                       s.records.push_back(s.records.front());
                       // The appended record repeats the first record's identifier with another
                       // name.
                       s.records.back().name = u"later copy wins";
                   }},
        DamageCase{"NegativeCount",
                   [](test::SectionSpec& s) {
                       s.records.clear();
                       s.count = -3;
                   }},
        DamageCase{"CheckTextMissing", [](test::SectionSpec& s) { s.check = u""; }},
        DamageCase{"CheckTextWithoutOk",
                   [](test::SectionSpec& s) { s.check = u"Archived measure database"; }},
        DamageCase{"OkTooEarly",
                   [](test::SectionSpec& s) { s.check = u": OK Archived measure databas"; }},
        DamageCase{"EntryForAMissingRecord",
                   [](test::SectionSpec& s) { ReplaceId(s.indexes[4], 3, 30000); }},
        DamageCase{"EntryWithAnIdentifierBeyond16Bits",
                   [](test::SectionSpec& s) { ReplaceId(s.indexes[14], 0, 65536 + 1); }},
        DamageCase{
            "DuplicateEntry",
            [](test::SectionSpec& s) { ReplaceId(s.indexes[10], 1, s.indexes[10][2].first); }},
        DamageCase{"IndexShortOfOneEntry", [](test::SectionSpec& s) { s.indexes[2].pop_back(); }},
        DamageCase{"IndexWithAnExtraEntry",
                   [](test::SectionSpec& s) { s.indexes[12].push_back(s.indexes[12][0]); }},
        DamageCase{"RecordIdBeyond16Bits",
                   [](test::SectionSpec& s) { s.records[5].recordId = 65536 + 6; }},
        DamageCase{"NegativeRecordId", [](test::SectionSpec& s) { s.records[0].recordId = -1; }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(MeasurementStoreFile, CheckTextMayCarryTextBeforeAndAfter) {
    CMeasurementStore s = VariedStore();
    test::SectionSpec spec = test::SpecOf(s);
    // The marker is found with text on both sides of it, and no load error follows.
    spec.check = u"Archived measure database: OK, and more";
    CMeasurementStore back;
    test::ReadStore(back, test::BuildSection(spec));
    EXPECT_FALSE(back.LoadError());
    test::ExpectSameIndexes(test::Snapshot(back), test::Snapshot(s));
}

struct OldFormCase {
    const char* what;
    std::int64_t version;
    std::int64_t platform;
    bool hasGroup;
    bool hasGps;
    bool hasGpsIndexes;
};

class MeasurementStoreOldForms : public ::testing::TestWithParam<OldFormCase> {};

TEST_P(MeasurementStoreOldForms, ReadTheirIndexesAndBuildTheMissingOnes) {
    const OldFormCase& c = GetParam();
    CMeasurementStore s = VariedStore();
    test::SectionSpec spec = test::SpecOf(s);
    spec.withGroup = c.hasGroup;
    spec.withGps = c.hasGps;
    // Sections without GPS indexes carry only the first 13 indexes, and the reader has to build
    // the rest.
    if (!c.hasGpsIndexes)
        spec.indexes.resize(13);
    // The CE flag is set only for the CE platform cases.
    spec.ceDescending = c.platform == CMeasurement::kPlatformCe;
    CMeasurementStore back;
    test::ReadStore(back, test::BuildSection(spec), c.version, c.platform);
    EXPECT_FALSE(back.LoadError());
    EXPECT_TRUE(back.Descending());
    const auto got = test::Snapshot(back);
    const auto want = test::Snapshot(s);
    // Only the 13 indexes every form carries are compared with the original.
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(got[i], want[i]) << test::kIndexNames[i];
    test::ExpectOneEntryPerRecord(back);
    if (!c.hasGps) {
        // Without GPS data every latitude is 0: the rebuilt index lists newest first.
        ASSERT_EQ(back.LatitudeIndex().Count(), back.Count());
        EXPECT_EQ(back.LatitudeIndex()[0].id, back.Records().rbegin()->first);
    }
    CMeasurement r;
    back.GetRecord(1, r);
    // Record 1 came from i = 0, whose group is 0. Without group data the group reads as -1.
    EXPECT_EQ(r.groupId, c.hasGroup ? 0 : -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeasurementStoreOldForms,
                         ::testing::Values(OldFormCase{"Headerless", -1, -1, false, false, false},
                                           OldFormCase{"PC3", 3, 1, false, false, false},
                                           OldFormCase{"PC4", 4, 1, false, true, true},
                                           OldFormCase{"PC5", 5, 1, true, true, true},
                                           OldFormCase{"CE1", 1, 2, false, true, true},
                                           OldFormCase{"CE3", 3, 2, true, true, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(MeasurementStoreFile, CeDescendingIsSetOnlyByOne) {
    for (const auto& [stored, expected] : std::vector<std::pair<std::int32_t, bool>>{
             {0, false}, {1, true}, {2, false}, {-1, false}, {257, false}}) {
        test::SectionSpec spec = test::SpecOf(StoreOfNames({u"a"}));
        spec.ceDescending = true;
        spec.descending = stored;
        CMeasurementStore back;
        test::ReadStore(back, test::BuildSection(spec), 3, CMeasurement::kPlatformCe);
        EXPECT_EQ(back.Descending(), expected) << stored;
    }
}

TEST(MeasurementStoreFile, CountsBeyondTheRemainingBytesAreRefusedBeforeAllocating) {
    CMeasurementStore s = VariedStore();
    test::SectionSpec spec = test::SpecOf(s);
    // The count claims far more records than the bytes can hold, while only one record follows.
    spec.count = 0x7FFFFFFF;
    spec.records.resize(1);
    const auto bytes = test::BuildSection(spec);
    CMeasurementStore back;
    CArchive in(bytes);
    // The read throws instead of allocating for that count, and leaves the store empty.
    EXPECT_THROW(back.Serialize(in, 5, 1), CArchiveException);
    EXPECT_EQ(back.Count(), 0) << "a failed read leaves an empty store";
    test::ExpectOneEntryPerRecord(back);
}

TEST(MeasurementStoreFile, EveryTruncationThrowsAndLeavesAnEmptyStore) {
    CMeasurementStore s = StoreOfNames({u"a", u"b", u"c"});
    const auto bytes = test::WriteStore(s);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        // Each prefix shorter than the whole section is read, from empty up to one byte short.
        CArchive in(std::span<const std::uint8_t>(bytes.data(), cut));
        CMeasurementStore back;
        EXPECT_THROW(back.Serialize(in, 5, 1), CArchiveException) << "cut at " << cut;
        EXPECT_EQ(back.Count(), 0);
        EXPECT_TRUE(back.NameIndex().IsEmpty());
    }
}

// Random damage never crashes the reader, and whatever it accepts or repairs is a store
// whose indexes hold one entry per record.
TEST(MeasurementStoreFile, RandomDamageLeavesAConsistentStoreOrAnError) {
    CMeasurementStore s = VariedStore();
    const auto bytes = test::WriteStore(s);
    std::mt19937 random(5);
    int read = 0;
    for (int round = 0; round < 600; ++round) {
        auto damaged = bytes;
        // One to four bytes are overwritten per round, at random places with random values.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f) {
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        }
        CMeasurementStore back;
        CArchive in(damaged);
        try {
            back.Serialize(in, 5, 1);
            ++read;
        } catch (const CArchiveException&) {
            // A read that throws must leave the store empty.
            EXPECT_EQ(back.Count(), 0);
        }
        test::ExpectOneEntryPerRecord(back);
        Ids ids;
        back.GetSortedIds(kFieldCorrected, ids, false);
        // Whatever was accepted, the corrected order lists every record exactly once.
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(back.Count()));
        while (back.Count() > 0) ASSERT_EQ(back.Remove(back.Records().begin()->first), kStoreOk);
    }
    // At least one damaged section must be accepted, so the accepted path is also exercised.
    EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace kestrion
