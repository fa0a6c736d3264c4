/*
 * Tests the sorted index container CSortedArray with integer, UTF-16 text, CGreat value,
 * CGreatPoint position and date/time keys. The tests cover lookup, insertion positions, bulk
 * sorting, batch insertion, removal by identifier, iteration and the distinct-value listing. Small
 * helpers build arrays by repeated InsertSorted and read back identifiers in array order, so most
 * tests compare one expected identifier sequence. A plain vector kept sorted with
 * std::partition_point serves as a reference model. A long randomised run checks arrays with tiny
 * block capacities against it. Every random generator has a fixed seed, so a failure repeats
 * exactly.
 */
#include "report/SortedArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kestrion {
namespace {

using Int = std::int64_t;

// Lists identifiers in iteration order. InsertSorted puts the newest of equal keys first, so this
// one sequence checks both the key order and the order within ties.
template <typename T>
std::vector<Int> IdsOf(const CSortedArray<T>& a) {
    std::vector<Int> ids;
    for (const auto& e : a) ids.push_back(e.id);
    return ids;
}

// Inserts the pairs in the given order through InsertSorted, so a later pair with an equal key
// ends up before an earlier one.
template <typename T>
CSortedArray<T> Built(const std::vector<std::pair<Int, T>>& entries) {
    CSortedArray<T> a;
    for (const auto& [id, key] : entries) a.InsertSorted({id, key});
    return a;
}

// Builds a value from any mantissa and exponent without going through the constructors. This gives
// pairs the other tests need, such as a zero with exponent 1 or an unnormalised 25 x 10^3.
CGreat Raw(double mantissa, std::int64_t exponent) {
    CGreat g;
    g.mantissa = mantissa;
    g.exponent = exponent;
    g.valid = 1;
    return g;
}

// One probe key with its expected LowerBound position and FindKey result; -1 in findKey means no
// entry holds that key.
struct BoundCase {
    Int key;
    Int lowerBound;
    Int findKey;
};

TEST(SortedArray, LowerBoundAndFindKeyOnIntegerKeys) {
    const auto a = Built<Int>({{1, 5}, {2, 3}, {3, 1}, {4, 3}});  // keys 1 3 3 5
    // Key 1 is id 3, then the key-3 run with id 4 (inserted later) before id 2, then key 5 is id
    // 1.
    ASSERT_EQ(IdsOf(a), (std::vector<Int>{3, 4, 2, 1}));
    // Worked rows: key 4 has lower bound 3 because the first key not below 4 is the 5 at position
    // 3, and FindKey gives -1. Key 6 lies past every key and gives 4, the count. Key 3 finds
    // position 1, the start of its run.
    const BoundCase cases[] = {{0, 0, -1}, {1, 0, 0}, {2, 1, -1}, {3, 1, 1},
                               {4, 3, -1}, {5, 3, 3}, {6, 4, -1}};
    for (const BoundCase& c : cases) {
        // Id 99 is not in the array, so these lookups depend on the key alone.
        EXPECT_EQ(a.LowerBound({99, c.key}), c.lowerBound) << "key " << c.key;
        EXPECT_EQ(a.FindKey({99, c.key}), c.findKey) << "key " << c.key;
    }
    // On an empty array the lower bound is 0 and no key is found.
    EXPECT_EQ(CSortedArray<Int>().LowerBound({1, 1}), 0);
    EXPECT_EQ(CSortedArray<Int>().FindKey({1, 1}), -1);
}

TEST(SortedArray, InsertSortedPutsEqualKeysNewestFirst) {
    CSortedArray<Int> a;
    // InsertSorted returns the position it used. An equal key goes to the front of its run, so id
    // 2 takes position 0 ahead of id 1.
    EXPECT_EQ(a.InsertSorted({1, 7}), 0);
    EXPECT_EQ(a.InsertSorted({2, 7}), 0);
    // Key 9 is above both 7s, so AddSorted reports the end position, 2.
    EXPECT_EQ(a.AddSorted({3, 9}), 2);
    EXPECT_EQ(a.InsertSorted({4, 7}), 0);
    EXPECT_EQ(IdsOf(a), (std::vector<Int>{4, 2, 1, 3}));
}

TEST(SortedArray, InsertUniqueKeepsTheFirstEntryOfEachValue) {
    CSortedArray<Int> a;
    // Trace: 5 goes to 0. Then 3 goes to 0. The second 5 is a duplicate and returns 1, where the
    // existing 5 sits, without inserting. Then 7 goes to 2. The second 3 returns 0, again without
    // inserting.
    const std::pair<Int, Int> inserts[] = {{1, 5}, {2, 3}, {3, 5}, {4, 7}, {5, 3}};
    const Int positions[] = {0, 0, 1, 2, 0};
    for (std::size_t i = 0; i < std::size(inserts); ++i) {
        EXPECT_EQ(a.InsertUnique({inserts[i].first, inserts[i].second}), positions[i]) << i;
    }
    EXPECT_EQ(IdsOf(a), (std::vector<Int>{2, 1, 4}));
}

// Two identical timestamps show that date keys never match each other while time keys match
// exactly.
TEST(SortedArray, DateKeysAreNeverEqual) {
    const structDateTime t{2023, 6, 4, 15, 10, 20, 30, 400};
    CSortedArray<CDateEx> dates;
    CSortedArray<CTimeEx> times;
    for (Int id : {1, 2}) {
        dates.InsertUnique({id, CDateEx(t)});
        times.InsertUnique({id, CTimeEx(t)});
    }
    // Both dates were kept by InsertUnique, and even the same date is not found, so date keys
    // never test equal.
    EXPECT_EQ(dates.Count(), 2);
    EXPECT_EQ(dates.FindKey({9, CDateEx(t)}), -1);
    // The second time key was rejected as a duplicate and the same time is found at position 0.
    EXPECT_EQ(times.Count(), 1);
    EXPECT_EQ(times.FindKey({9, CTimeEx(t)}), 0);
    // Milliseconds count.
    structDateTime later = t;
    later.millisecond += 1;
    EXPECT_EQ(times.FindKey({9, CTimeEx(later)}), -1);
    // One millisecond later is after the single entry, so its lower bound is 1, the count.
    EXPECT_EQ(times.LowerBound({9, CTimeEx(later)}), 1);
}

TEST(SortedArray, TextKeysCompareOrdinallyByCodeUnit) {
    const auto a = Built<std::u16string>(
        {{1, u"a"}, {2, u"B"}, {3, u"ab"}, {4, u""}, {5, u"\u00e9"}, {6, u"Z"}, {7, u"A"}});
    // Code-unit order puts the empty string first, then A (0x41), B, Z, a (0x61), ab, and e-acute
    // (0xE9) last, so case and accents follow raw values.
    EXPECT_EQ(IdsOf(a), (std::vector<Int>{4, 7, 2, 6, 1, 3, 5}));
    EXPECT_EQ(a.FindKey({0, u"ab"}), 5);
    // Matching is case-sensitive.
    EXPECT_EQ(a.FindKey({0, u"AB"}), -1);
}

TEST(SortedArray, ValueKeysFollowNumericOrderAndMantissaExponentEquality) {
    const auto a = Built<CGreat>({{1, CGreat(2.5)},
                                  {2, CGreat(-300.0)},
                                  {3, CGreat(std::int64_t{0})},
                                  {4, CGreat(0.001)},
                                  {5, CGreat(-0.5)},
                                  {6, CGreat(1e10)}});
    // Numeric order: -300, -0.5, 0, 0.001, 2.5, 1e10.
    EXPECT_EQ(IdsOf(a), (std::vector<Int>{2, 5, 3, 4, 1, 6}));
    // A zero with another exponent (x + (-x)) sorts with zero but is not the same key.
    EXPECT_EQ(a.LowerBound({0, Raw(0.0, 1)}), 2);
    EXPECT_EQ(a.FindKey({0, Raw(0.0, 1)}), -1);
    // An ordinary value built the same way is found at its position, 4.
    EXPECT_EQ(a.FindKey({0, CGreat(2.5)}), 4);
}

TEST(SortedArray, PositionKeysRunFromTheLargestX) {
    const auto a = Built<CGreatPoint>({{1, CGreatPoint(CGreat(1.0), CGreat(3.0))},
                                       {2, CGreatPoint(CGreat(2.0), CGreat(0.0))},
                                       {3, CGreatPoint(CGreat(1.0), CGreat(5.0))}});
    // The largest X (2.0) comes first. The two points with X 1.0 follow in descending Y, 5 before
    // 3.
    EXPECT_EQ(IdsOf(a), (std::vector<Int>{2, 3, 1}));
}

// Zero X positions that differ only in their exponent are the same position for ordering:
// the Y order must still hold among them.
TEST(SortedArray, PositionKeysOrderByYWhenTheXValuesAreNumericallyEqual) {
    // Both are numerically zero but differ in exponent.
    const CGreat zero0 = Raw(0.0, 0);
    const CGreat zero1 = Raw(0.0, 1);
    const auto a = Built<CGreatPoint>({{1, CGreatPoint(zero0, CGreat(1.0))},
                                       {2, CGreatPoint(zero1, CGreat(5.0))},
                                       {3, CGreatPoint(zero0, CGreat(7.0))},
                                       {4, CGreatPoint(zero1, CGreat(3.0))}});
    // Descending Y (7, 5, 3, 1) across both zeros, not insertion order, which would put the
    // newest, id 4, first.
    EXPECT_EQ(IdsOf(a), (std::vector<Int>{3, 2, 4, 1}));
    EXPECT_TRUE(a.IsSorted());
}

// A not-a-number mantissa (only from a damaged file) has no numeric place; it sorts first,
// so the order stays consistent and sorting and insertion agree.
TEST(SortedArray, NotANumberValuesSortFirstAndConsistently) {
    const CGreat nan(std::nan(""));
    const auto a = Built<CGreat>(
        {{1, CGreat(-5.0)}, {2, nan}, {3, CGreat(std::int64_t{0})}, {4, nan}, {5, CGreat(-50.0)}});
    // The NaNs lead, with the later one (id 4) first, then -50, -5 and 0 in numeric order.
    EXPECT_EQ(IdsOf(a), (std::vector<Int>{4, 2, 5, 1, 3}));
    // Even after sorting, a NaN key is not found.
    EXPECT_EQ(a.FindKey({0, nan}), -1);
}

// Append adds entries in input order without placing them. SortAll then runs under the given
// sortThreshold. The check requires a sorted result holding the same identifier set, with none
// lost or doubled; tie order is not checked.
template <typename T>
void ExpectSortAllSorts(std::vector<std::pair<Int, T>> entries, Int threshold) {
    CSortedArray<T> a;
    for (const auto& [id, key] : entries) a.Append({id, key});
    a.sortThreshold = threshold;
    a.SortAll();
    EXPECT_TRUE(a.IsSorted()) << "threshold " << threshold << " size " << entries.size();
    std::vector<Int> ids = IdsOf(a);
    std::sort(ids.begin(), ids.end());
    std::vector<Int> expected;
    for (const auto& [id, key] : entries) expected.push_back(id);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected) << "SortAll must keep every entry";
}

TEST(SortedArray, SortAllOrdersAnyArrayWithAnyThreshold) {
    std::mt19937 random(7);
    // Sizes include empty, single and two-element arrays alongside large ones, and each is tried
    // with every threshold.
    for (std::size_t size : {0u, 1u, 2u, 3u, 17u, 300u, 5000u}) {
        for (Int threshold : {Int{1}, Int{2}, Int{5}, Int{64}, Int{100000}}) {
            std::vector<std::pair<Int, Int>> few;       // many equal keys
            std::vector<std::pair<Int, Int>> many;      // mostly distinct keys
            std::vector<std::pair<Int, Int>> reversed;  // descending input
            for (std::size_t i = 0; i < size; ++i) {
                const Int id = static_cast<Int>(i) + 1;
                few.emplace_back(id, Int(random() % 4));
                many.emplace_back(id, Int(random() % 100000));
                // Keys run from size down to 1, strictly descending.
                reversed.emplace_back(id, Int(size - i));
            }
            ExpectSortAllSorts(few, threshold);
            ExpectSortAllSorts(many, threshold);
            ExpectSortAllSorts(reversed, threshold);
        }
    }
}

// InsertBatch is the fast path of inserting many entries: it must leave exactly the array
// and answer exactly the positions that InsertSorted one at a time would.
template <typename T, typename MakeKey>
void ExpectBatchMatchesOneByOne(std::mt19937& random, MakeKey makeKey, std::size_t existing,
                                std::size_t added) {
    // Both arrays get the same existing entries, so any difference comes from InsertBatch.
    CSortedArray<T> oneByOne;
    CSortedArray<T> batch;
    Int id = 1;
    for (std::size_t i = 0; i < existing; ++i, ++id) {
        const T key = makeKey(random);
        oneByOne.InsertSorted({id, key});
        batch.InsertSorted({id, key});
    }
    std::vector<CMeasurField<T>> entries;
    std::vector<Int> expectedPositions;
    for (std::size_t i = 0; i < added; ++i, ++id) {
        entries.emplace_back(id, makeKey(random));
        // Each expected position is the one InsertSorted returned against the array as it stood at
        // that moment, not the final position. InsertBatch must report positions with the same
        // meaning.
        expectedPositions.push_back(oneByOne.InsertSorted(entries.back()));
    }
    std::vector<Int> positions;
    batch.InsertBatch(entries, &positions);
    EXPECT_EQ(IdsOf(batch), IdsOf(oneByOne)) << existing << " + " << added;
    EXPECT_EQ(positions, expectedPositions) << existing << " + " << added;
}

TEST(SortedArray, InsertBatchMatchesInsertingOneAtATime) {
    std::mt19937 random(11);
    // Keys 0..4, giving long runs of ties.
    const auto smallInt = [](std::mt19937& r) { return Int(r() % 5); };
    // Keys -500..499, mostly distinct and including negatives.
    const auto wideInt = [](std::mt19937& r) { return Int(r() % 1000) - 500; };
    const auto text = [](std::mt19937& r) {
        // Includes the empty string and case variants, so ordinal comparison and ties are both
        // exercised.
        static const std::u16string names[] = {u"", u"a", u"A", u"ab", u"b", u"Temp~0001"};
        return names[r() % std::size(names)];
    };
    const auto value = [](std::mt19937& r) {
        static const double values[] = {-2.0, -0.5, 0.0, 0.25, 1.0, 3.0, 1e-9};
        // One draw in eight yields a zero with exponent 0, 1 or 2; these sort together but are
        // different keys.
        if (r() % 8 == 0)
            return Raw(0.0, Int(r() % 3));  // zeros that differ in exponent
        return CGreat(values[r() % std::size(values)]);
    };
    const auto point = [&](std::mt19937& r) { return CGreatPoint(value(r), value(r)); };
    for (const auto& [existing, added] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 0}, {0, 1}, {0, 50}, {7, 40}, {60, 3}, {200, 400}}) {
        ExpectBatchMatchesOneByOne<Int>(random, smallInt, existing, added);
        ExpectBatchMatchesOneByOne<Int>(random, wideInt, existing, added);
        ExpectBatchMatchesOneByOne<std::u16string>(random, text, existing, added);
        ExpectBatchMatchesOneByOne<CGreat>(random, value, existing, added);
        ExpectBatchMatchesOneByOne<CGreatPoint>(random, point, existing, added);
    }
}

TEST(SortedArray, FindIdLooksInTheRunOfEqualKeysThenEverywhere) {
    // Ids in order are 5, 4, 2, 1, 3.
    auto a = Built<Int>({{1, 4}, {2, 4}, {3, 9}, {4, 4}, {5, 1}});  // 1 | 4 4 4 | 9
    EXPECT_EQ(a.FindId(2, 4), 2);
    EXPECT_EQ(a.FindId(3, 9), 4);
    // The hint key 4 is wrong for id 3 (key 9). The search still finds it outside that run, at 4.
    EXPECT_EQ(a.FindId(3, 4), 4) << "an entry whose key changed is still found";
    EXPECT_EQ(a.FindId(8, 4), -1);
    EXPECT_TRUE(a.RemoveId(2, 4));
    // A second removal of the same identifier reports false.
    EXPECT_FALSE(a.RemoveId(2, 4));
    EXPECT_EQ(IdsOf(a), (std::vector<Int>{5, 4, 1, 3}));
    // Removes every entry whose identifier the predicate accepts and returns how many were
    // removed.
    EXPECT_EQ(a.RemoveMarked([](Int id) { return id == 5 || id == 3; }), 2u);
    EXPECT_EQ(IdsOf(a), (std::vector<Int>{4, 1}));
}

// The blocked array against a plain vector kept sorted the same way, through random
// insertions, removals and selections, with block capacities small enough that every
// split, merge and repack happens many times. Identifiers outside 16 bits now and then
// take the walks off the short identifier lists.
class SortedArrayModel {
public:
    // InsertSorted is modelled by inserting at LowerBound, which puts the new entry before any
    // equal keys and so matches newest-first.
    std::vector<std::pair<Int, Int>> entries;  // (id, key) in array order

    // First position whose key is not below key.
    std::size_t LowerBound(Int key) const {
        return std::partition_point(entries.begin(), entries.end(),
                                    [&](const auto& e) { return e.second < key; }) -
               entries.begin();
    }
    // First position whose key is above key.
    std::size_t UpperBound(Int key) const {
        return std::partition_point(entries.begin(), entries.end(),
                                    [&](const auto& e) { return e.second <= key; }) -
               entries.begin();
    }
};

void ExpectSameAsModel(const CSortedArray<Int>& a, const SortedArrayModel& model,
                       std::mt19937& random, const std::string& where) {
    // ASSERT here only leaves this helper; the caller checks HasFatalFailure to stop.
    ASSERT_EQ(a.Count(), static_cast<Int>(model.entries.size())) << where;
    std::vector<std::pair<Int, Int>> walked;
    for (const auto& e : a) walked.emplace_back(e.id, e.value);
    ASSERT_EQ(walked, model.entries) << where;
    std::vector<std::pair<Int, Int>> backwards;
    // The reverse iterators, read and reversed, must give the same sequence as forward iteration.
    for (auto it = a.rbegin(); it != a.rend(); ++it) backwards.emplace_back(it->id, it->value);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, model.entries) << where;

    // The leading -1 shows that AppendIds adds after existing contents rather than replacing them.
    std::vector<Int> ids{-1};  // AppendIds appends after what is there
    a.AppendIds(ids, false);
    std::vector<Int> expected{-1};
    for (const auto& e : model.entries) expected.push_back(e.first);
    EXPECT_EQ(ids, expected) << where;
    ids.assign(1, -1);
    // With true the identifiers come out in reverse array order.
    a.AppendIds(ids, true);
    std::reverse(expected.begin() + 1, expected.end());
    EXPECT_EQ(ids, expected) << where;

    // Up to eight random probes, skipped when empty. Keys range -5..34, beyond the 0..29 used for
    // inserts, so bounds below all keys and past all keys are covered too.
    for (int probe = 0; probe < 8 && !model.entries.empty(); ++probe) {
        const std::size_t p = random() % model.entries.size();
        EXPECT_EQ(a[static_cast<Int>(p)].id, model.entries[p].first) << where << " at " << p;
        const Int key = Int(random() % 40) - 5;
        EXPECT_EQ(a.LowerBoundOf(key), static_cast<Int>(model.LowerBound(key))) << where;
        EXPECT_EQ(a.UpperBoundOf(key), static_cast<Int>(model.UpperBound(key))) << where;
    }
    EXPECT_TRUE(a.IsSorted()) << where;
}

TEST(SortedArray, BlocksBehaveLikeOneSortedVector) {
    for (const std::size_t capacity : {2u, 3u, 8u, 512u}) {
        std::mt19937 random(static_cast<unsigned>(capacity));
        // The constructor argument is the block capacity; 2 and 3 force constant splitting and
        // merging.
        CSortedArray<Int> a(capacity);
        SortedArrayModel model;
        Int nextId = 1;
        const auto newId = [&] {
            const Int id = nextId++;
            // Adding 70000 gives an identifier above 65535.
            return random() % 50 == 0 ? id + 70000 : id;  // now and then a wide identifier
        };
        for (int step = 0; step < 3000; ++step) {
            const std::string where =
                "capacity " + std::to_string(capacity) + ", step " + std::to_string(step);
            // Operation mix: 45% InsertSorted, 10% InsertUnique, 20% RemoveId, 10% RemoveAt, 3%
            // RemoveMarked, 12% Append.
            const unsigned op = random() % 100;
            const Int key = Int(random() % 30);
            // An empty model always inserts, because every other branch needs an existing entry.
            if (op < 45 || model.entries.empty()) {
                const Int id = newId();
                const std::size_t p = model.LowerBound(key);
                model.entries.insert(model.entries.begin() + p, {id, key});
                ASSERT_EQ(a.InsertSorted({id, key}), static_cast<Int>(p)) << where;
            } else if (op < 55) {
                const Int id = newId();
                const std::size_t p = model.LowerBound(key);
                const bool equal = (p > 0 && model.entries[p - 1].second == key) ||
                                   (p < model.entries.size() && model.entries[p].second == key);
                // When the key is already present InsertUnique leaves the array unchanged, yet it
                // must still return p.
                if (!equal)
                    model.entries.insert(model.entries.begin() + p, {id, key});
                ASSERT_EQ(a.InsertUnique({id, key}), static_cast<Int>(p)) << where;
            } else if (op < 75) {
                // Removal by identifier, sometimes with a stale key.
                const auto& victim = model.entries[random() % model.entries.size()];
                const Int id = victim.first;
                // One time in four the hint is a random key, usually not the entry's own, so
                // FindId must fall back beyond the run.
                const Int hint = random() % 4 == 0 ? key : victim.second;
                const auto it = std::find_if(model.entries.begin(), model.entries.end(),
                                             [&](const auto& e) { return e.first == id; });
                ASSERT_EQ(a.FindId(id, hint), it - model.entries.begin()) << where;
                model.entries.erase(it);
                ASSERT_TRUE(a.RemoveId(id, hint)) << where;
                ASSERT_FALSE(a.RemoveId(id, hint)) << where;
            } else if (op < 85) {
                const std::size_t p = random() % model.entries.size();
                model.entries.erase(model.entries.begin() + p);
                a.RemoveAt(static_cast<Int>(p));
            } else if (op < 88) {
                // A selection: sometimes nearly everything, which leaves sparse blocks.
                const Int modulus = random() % 3 == 0 ? 1 : Int(2 + random() % 4);
                const Int keep = random() % 3 == 0 ? 7 : 0;
                const auto marked = [&](Int id) { return id % modulus == 0 && id % 7 != keep; };
                const std::size_t before = model.entries.size();
                std::erase_if(model.entries, [&](const auto& e) { return marked(e.first); });
                ASSERT_EQ(a.RemoveMarked(marked), before - model.entries.size()) << where;
            } else {
                const std::size_t p = model.entries.size();
                const Int id = newId();
                const Int last = model.entries.empty() ? 0 : model.entries.back().second;
                // The new key equals or exceeds the last key, so appending keeps the order without
                // placing the entry.
                model.entries.emplace_back(id, last + Int(random() % 2));
                a.Append({id, model.entries.back().second});
                ASSERT_EQ(a.Count(), static_cast<Int>(p + 1)) << where;
            }
            // Small capacities are fully compared after every step; larger ones every 50 steps.
            if (step % 50 == 0 || capacity < 8)
                ExpectSameAsModel(a, model, random, where);
            if (HasFatalFailure())
                return;
        }
        ExpectSameAsModel(a, model, random, "end, capacity " + std::to_string(capacity));
    }
}

TEST(SortedArray, MovingAnEntryKeepsItsKeyExactly) {
    // CGreat's assignment normalises; an index entry must come out of every shift with
    // the key it was given.
    CSortedArray<CGreat> a(2);
    // Unnormalised: 25 x 10^3, which normalising would rewrite as 2.5 x 10^4.
    const CGreat odd = Raw(25.0, 3);  // not normalised: 25 x 10^3
    a.InsertSorted({1, odd});
    // Each negative key sorts before the odd value, so with capacity 2 every insert shifts it or
    // splits its block.
    for (Int id = 2; id < 40; ++id) a.InsertSorted({id, CGreat(-static_cast<double>(id))});
    const Int p = a.FindId(1, odd);
    ASSERT_GE(p, 0);
    // The mantissa and exponent come back exactly as given, not in normalised form.
    EXPECT_EQ(a[p].value.mantissa, 25.0);
    EXPECT_EQ(a[p].value.exponent, 3);
}

struct DistinctCase {
    const char* what;
    // Ids follow insertion order, so equal values appear newest first in the index.
    std::vector<double> values;  // inserted in this order, ids 1, 2, ...
    std::vector<std::pair<Int, std::u16string>> expected;
    // Smallest gap between neighbouring distinct printed values. In the single-entry case it is
    // the untouched preset -99.
    double step;
};

class DistinctValuesTest : public ::testing::TestWithParam<DistinctCase> {};

TEST_P(DistinctValuesTest, ListsPrintedValuesAndTheSmallestGap) {
    const DistinctCase& c = GetParam();
    CSortedArray<CGreat> index;
    Int id = 1;
    for (double v : c.values) index.InsertSorted({id++, CGreat(v)});
    std::vector<CMeasurField<std::u16string>> list;
    // Preset so a call that leaves step alone can be told apart.
    double step = -99.0;
    index.DistinctValues(list, step);
    std::vector<std::pair<Int, std::u16string>> got;
    for (const auto& e : list) got.emplace_back(e.id, e.value);
    EXPECT_EQ(got, c.expected);
    EXPECT_DOUBLE_EQ(step, c.step);
}

// Worked steps: -1, 0, 3, 10 have gaps 1, 3 and 7, so the step is 1. One repeated value gives 0.
// The two values near 1 print alike as 1.00000000, and the first in the index, the smaller id 1,
// stands for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, DistinctValuesTest,
    ::testing::Values(
        // Equal values keep the entry that stands first in the index: the newest.
        DistinctCase{"GridWithRepeats",
                     {0, 0, 1.5, 3},
                     {{2, u"0.00000000"}, {3, u"1.50000000"}, {4, u"3.00000000"}},
                     1.5},
        DistinctCase{
            "UnevenGaps",
            {3, -1, 0, 10},
            {{2, u"-1.00000000"}, {3, u"0.00000000"}, {1, u"3.00000000"}, {4, u"10.00000000"}},
            1.0},
        DistinctCase{"AllTheSame", {2, 2, 2}, {{3, u"2.00000000"}}, 0.0},
        // Values that print alike are one value and their gap does not count.
        DistinctCase{"EqualWhenPrinted",
                     {1.000000001, 1.000000002, 4, 5},
                     {{1, u"1.00000000"}, {3, u"4.00000000"}, {4, u"5.00000000"}},
                     1.0},
        DistinctCase{"SingleRecordChangesNothing", {5}, {}, -99.0}),
    [](const auto& info) { return std::string(info.param.what); });

// With a single entry, the list (not cleared) and the step keep their earlier contents.
TEST(DistinctValues, LeavesAnEarlierListAndStepAloneForOneEntry) {
    CSortedArray<CGreat> index;
    index.InsertSorted({1, CGreat(2.0)});
    std::vector<CMeasurField<std::u16string>> list{{9, u"kept"}};
    double step = 4.5;
    index.DistinctValues(list, step);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].value, u"kept");
    EXPECT_EQ(step, 4.5);
}

TEST(DistinctValues, ZerosWithDifferentExponentsPrintOnce) {
    CSortedArray<CGreat> index;
    index.InsertSorted({1, Raw(0.0, 0)});
    index.InsertSorted({2, Raw(0.0, 1)});
    index.InsertSorted({3, Raw(0.0, 0)});
    index.InsertSorted({4, CGreat(2.0)});
    std::vector<CMeasurField<std::u16string>> list;
    double step = 0;
    index.DistinctValues(list, step);
    ASSERT_EQ(list.size(), 2u);
    // One InsertUnique at a time keeps all three zeros (no neighbour is the same key) and
    // leaves the one inserted last, id 1, first.
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[0].value, u"0.00000000");
    // The only gap is from zero to 2.
    EXPECT_EQ(step, 2.0);
}

TEST(DistinctValues, DoNotDependOnHowTheIndexIsSplitIntoBlocks) {
    // Grid coordinates with repeats, zeros of several exponents and values that print
    // alike: the list and the step come out the same whatever the block size.
    std::mt19937 random(5);
    // Every 50th key is a zero with exponent 0..2. The others are multiples of 0.25 from 0 to
    // 9.75, with 1e-12 added on odd i so they print alike.
    std::vector<CGreat> keys;
    for (int i = 0; i < 700; ++i) {
        if (i % 50 == 0)
            keys.push_back(Raw(0.0, Int(random() % 3)));
        else
            keys.push_back(CGreat(static_cast<double>(random() % 40) * 0.25 + 1e-12 * (i % 2)));
    }
    std::vector<CMeasurField<std::u16string>> expected;
    double expectedStep = -1;
    // The first capacity sets the expected list and step, and each smaller capacity must reproduce
    // its identifiers, texts and step exactly.
    for (const std::size_t capacity : {1024u, 64u, 5u, 2u}) {  // 1024: all in one block
        CSortedArray<CGreat> index(capacity);
        Int id = 1;
        for (const CGreat& key : keys) index.InsertSorted({id++, key});
        std::vector<CMeasurField<std::u16string>> list;
        double step = -1;
        index.DistinctValues(list, step);
        if (capacity == 1024u) {
            expected = list;
            expectedStep = step;
            // 40 distinct printed values: zero and the 39 multiples of 0.25 up to 9.75.
            ASSERT_EQ(list.size(), 40u);  // 0.00 and 0.25 ... 9.75, zeros printing as 0.00
            continue;
        }
        ASSERT_EQ(list.size(), expected.size()) << capacity;
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(list[k].id, expected[k].id) << capacity << " at " << k;
            EXPECT_EQ(list[k].value, expected[k].value) << capacity << " at " << k;
        }
        EXPECT_EQ(step, expectedStep) << capacity;
    }
}

TEST(DistinctValues, ADamagedDigitCountCannotMakeAHugeText) {
    CSortedArray<CGreat> index;
    CGreat wide(1.25);
    // A digit count far too large for any real value.
    wide.maxDigits = 2000000000;
    index.InsertSorted({1, wide});
    index.InsertSorted({2, CGreat(0.5)});
    std::vector<CMeasurField<std::u16string>> list;
    double step = 0;
    index.DistinctValues(list, step);
    ASSERT_EQ(list.size(), 2u);
    // The printed text stays short, and list[1] is 1.25 because 0.5 sorts first.
    EXPECT_LT(list[1].value.size(), 200u);
    EXPECT_EQ(list[1].value.substr(0, 6), u"1.2500");
}

}  // namespace
}  // namespace kestrion
