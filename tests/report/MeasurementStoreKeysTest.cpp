// The store's indexes read the keys that are exactly their records' from the stored records:
// a copy or a move of a store must read them from its own records, and a report read from a
// file keeps only the keys its records do not give.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/MeasurementStore.h"
#include "report/StoreTestSupport.h"

namespace kestrion {
namespace {

using test::MakeRecord;
using test::RecordSpec;

CMeasurementStore::RecordIdList Sorted(CMeasurementStore& s, std::int64_t key) {
    CMeasurementStore::RecordIdList ids;
    s.GetSortedIds(key, ids, false);
    return ids;
}

// Records whose every indexed field varies, so that each index has an order of its own.
void Fill(CMeasurementStore& s, int count, const std::u16string& prefix) {
    for (int i = 0; i < count; ++i) {
        const auto letter = [](int offset) {
            return std::u16string(1, static_cast<char16_t>(offset));
        };
        CMeasurement r = MakeRecord({.name = prefix + letter(u'a' + (i * 7) % 26),
                                     .comment = letter(u'z' - (i * 5) % 26),
                                     .value = (i * 37) % 11 - 5.0,
                                     .correctionKind = i % 3,
                                     .offset = (i * 3) % 7 * 0.5,
                                     .sample = (i * 5) % 9 * 0.25,
                                     .x = (i * 11) % 13 * 1.0,
                                     .y = (i * 13) % 5 * 2.0,
                                     .depth = (i * 17) % 19 * 0.1,
                                     .latitude = 51.0 + (i * 19) % 23 * 1e-3,
                                     .longitude = -1.0 + (i * 23) % 29 * 1e-3,
                                     .second = static_cast<std::uint16_t>((i * 29) % 60)});
        s.Insert(r);
    }
}

// What a store answers: every index with its keys, the order of every column, and the
// store section it writes.
struct structStoreAnswers {
    std::vector<test::IndexSnapshot> indexes;
    std::vector<CMeasurementStore::RecordIdList> orders;
    std::vector<std::uint8_t> section;
};

structStoreAnswers AnswersOf(CMeasurementStore& s) {
    structStoreAnswers answers;
    answers.indexes = test::Snapshot(s);
    for (std::int64_t bit = kFieldName; bit <= kFieldComment; bit <<= 1)
        answers.orders.push_back(Sorted(s, bit));
    answers.section = test::WriteStore(s);
    return answers;
}

void ExpectSameAnswers(const structStoreAnswers& a, const structStoreAnswers& b) {
    test::ExpectSameIndexes(a.indexes, b.indexes);
    EXPECT_EQ(a.orders, b.orders);
    EXPECT_EQ(a.section, b.section);
}

// The store a copy or a move was made from is then changed beyond recognition (or, after a
// move, filled anew): the new store must go on answering what the old one answered.
TEST(MeasurementStoreKeys, CopiesAndMovesReadTheKeysOfTheirOwnRecords) {
    struct Case {
        const char* name;
        std::function<CMeasurementStore(CMeasurementStore&)> make;
    };
    const Case cases[] = {
        {"copy construction", [](CMeasurementStore& from) { return CMeasurementStore(from); }},
        {"copy assignment",
         [](CMeasurementStore& from) {
             CMeasurementStore to;
             Fill(to, 5, u"Old");
             to = from;
             return to;
         }},
        {"move construction",
         [](CMeasurementStore& from) { return CMeasurementStore(std::move(from)); }},
        {"move assignment",
         [](CMeasurementStore& from) {
             CMeasurementStore to;
             Fill(to, 5, u"Old");
             to = std::move(from);
             return to;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMeasurementStore original;
        Fill(original, 300, u"S");
        const structStoreAnswers expected = AnswersOf(original);
        CMeasurementStore made = c.make(original);
        // Every record of the old store gets other values; a moved-from store is refilled.
        if (original.Count() == 0)
            Fill(original, 300, u"T");
        for (const auto& [id, record] : CMeasurementStore::RecordMap(original.Records())) {
            CMeasurement changed = MakeRecord({.name = u"Changed", .value = 99.0, .x = 42.0});
            ASSERT_EQ(original.UpdateField(kFieldRecordOnly, changed, id), kStoreOk);
        }
        ExpectSameAnswers(AnswersOf(made), expected);
    }
}

// A section the writer wrote reads back with the keys left with the records, but for the
// time keys: a record's time in the file has no weekday, so a record read back has the
// weekday of the day it is read, and time keys written with another weekday stay in their
// indexes. A key the file gives unlike its record's stays in its index too, and is written
// back as it was read.
TEST(MeasurementStoreKeys, AReadReportKeepsOnlyTheKeysItsRecordsDoNotGive) {
    CMeasurementStore s;
    Fill(s, 200, u"S");
    test::SectionSpec spec = test::SpecOf(s);
    // One X key as a file from elsewhere might give it: the same number, other digits.
    CGreat odd = s.XIndex()[7].value;
    odd.maxDigits = 3;
    spec.indexes[11][7].second = test::KeyBytes(odd);
    const std::vector<std::uint8_t> section = test::BuildSection(spec);

    CMeasurementStore back;
    test::ReadStore(back, section);
    ASSERT_FALSE(back.LoadError());
    const auto ownKeys = [&](const auto& index) { return index.EntriesWithOwnKeys(); };
    for (const auto& [name, count] : std::vector<std::pair<const char*, std::int64_t>>{
             {"name", ownKeys(back.NameIndex())},
             {"comment", ownKeys(back.CommentIndex())},
             {"raw", ownKeys(back.RawIndex())},
             {"corrected", ownKeys(back.CorrectedIndex())},
             {"sample", ownKeys(back.SampleIndex())},
             {"depth", ownKeys(back.DepthIndex())},
             {"offset", ownKeys(back.OffsetIndex())},
             {"kind", ownKeys(back.CorrectionKindIndex())},
             {"position", ownKeys(back.PositionIndex())},
             {"y", ownKeys(back.YIndex())},
             {"longitude", ownKeys(back.LongitudeIndex())},
             {"latitude", ownKeys(back.LatitudeIndex())}}) {
        EXPECT_EQ(count, 0) << name;
    }
    EXPECT_GT(back.XIndex().EntriesWithOwnKeys(), 0);
    EXPECT_LT(back.XIndex().EntriesWithOwnKeys(), back.Count());
    EXPECT_EQ(back.XIndex()[7].value.maxDigits, 3);
    EXPECT_EQ(test::WriteStore(back), section);
}

}  // namespace
}  // namespace kestrion
