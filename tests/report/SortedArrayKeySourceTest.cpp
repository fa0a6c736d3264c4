// A sorted array that reads its keys from records (SetKeySource) must answer exactly what an
// array keeping every key answers, keep exactly the keys that are not its records', and
// keep a key whose record is about to change once it is told to (HoldKey).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "report/SortedArray.h"

namespace kestrion {
namespace {

using Int = std::int64_t;

// The records an array looks its keys up in: identifier -> key.
template <typename T>
struct Records {
    std::map<Int, T> keys;

    static std::optional<T> Look(const void* owner, Int id) {
        const auto& keys = static_cast<const Records*>(owner)->keys;
        const auto found = keys.find(id);
        if (found == keys.end())
            return std::nullopt;
        return found->second;
    }
    void Serve(CSortedArray<T>& array) const { array.SetKeySource(this, &Records::Look); }
};

CGreat Raw(double mantissa, Int exponent, Int maxDigits = 8) {
    CGreat g;
    g.mantissa = mantissa;
    g.exponent = exponent;
    g.maxDigits = maxDigits;
    g.valid = 1;
    return g;
}

template <typename T>
bool Same(const T& a, const T& b) {
    return SortedKeyOrder<T>::Same(a, b);
}

template <typename T>
std::vector<CMeasurField<T>> Walk(const CSortedArray<T>& a) {
    return {a.begin(), a.end()};
}

// Both arrays hold the same entries with the same keys to the bit, in the same order, and
// answer every search the same.
template <typename T, typename MakeKey>
void ExpectSameArrays(const CSortedArray<T>& sourced, const CSortedArray<T>& kept,
                      std::mt19937& random, MakeKey makeKey, const std::string& where) {
    ASSERT_EQ(sourced.Count(), kept.Count()) << where;
    const auto a = Walk(sourced);
    const auto b = Walk(kept);
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].id, b[k].id) << where << " at " << k;
        ASSERT_TRUE(Same(a[k].value, b[k].value)) << where << " key at " << k;
    }
    std::vector<Int> ids;
    std::vector<Int> keptIds;
    sourced.AppendIds(ids, true);
    kept.AppendIds(keptIds, true);
    EXPECT_EQ(ids, keptIds) << where;
    for (int probe = 0; probe < 6; ++probe) {
        const T key = makeKey(random);
        EXPECT_EQ(sourced.LowerBoundOf(key), kept.LowerBoundOf(key)) << where;
        EXPECT_EQ(sourced.UpperBoundOf(key), kept.UpperBoundOf(key)) << where;
        EXPECT_EQ(sourced.FindKey({0, key}), kept.FindKey({0, key})) << where;
        if (!b.empty()) {
            const auto& e = b[random() % b.size()];
            EXPECT_EQ(sourced.FindId(e.id, e.value), kept.FindId(e.id, e.value)) << where;
        }
    }
    EXPECT_LE(sourced.EntriesWithOwnKeys(), sourced.Count()) << where;
}

// Random insertions (with the record's key, or with another one as a damaged file gives),
// re-sorts after a record changed, records that change under held keys, removals, batches
// and whole stored orders, on small blocks so that splits and merges of blocks with and
// without keys of their own happen often.
template <typename T, typename MakeKey>
void RunAgainstAnArrayKeepingItsKeys(std::size_t capacity, unsigned seed, MakeKey makeKey) {
    std::mt19937 random(seed);
    Records<T> records;
    CSortedArray<T> sourced(capacity);
    CSortedArray<T> kept(capacity);
    records.Serve(sourced);
    std::map<Int, T> entryKey;  // the key each entry was given
    Int nextId = 1;
    const auto anyEntry = [&]() -> Int {
        auto it = entryKey.begin();
        std::advance(it, random() % entryKey.size());
        return it->first;
    };
    for (int step = 0; step < 600; ++step) {
        const std::string where =
            "capacity " + std::to_string(capacity) + ", step " + std::to_string(step);
        const unsigned op = random() % 100;
        if (op < 35 || entryKey.empty()) {
            // A new entry; now and then with a key its record does not give, or with an
            // identifier wider than 16 bits.
            const Int id = random() % 25 == 0 ? 70000 + nextId++ : nextId++;
            const T key = makeKey(random);
            records.keys.insert_or_assign(id, random() % 5 == 0 ? makeKey(random) : key);
            const bool unique = random() % 4 == 0;
            const CMeasurField<T> entry(id, key);
            if (unique) {
                const Int position = sourced.InsertUnique(entry);
                ASSERT_EQ(position, kept.InsertUnique(entry)) << where;
                if (kept.FindId(id, key) >= 0)
                    entryKey.insert_or_assign(id, key);
            } else {
                ASSERT_EQ(sourced.InsertSorted(entry), kept.InsertSorted(entry)) << where;
                entryKey.insert_or_assign(id, key);
            }
        } else if (op < 50) {
            // The record changes and the entry is re-sorted with the new key.
            const Int id = anyEntry();
            ASSERT_TRUE(sourced.RemoveId(id, entryKey.at(id))) << where;
            ASSERT_TRUE(kept.RemoveId(id, entryKey.at(id))) << where;
            const T key = makeKey(random);
            records.keys.insert_or_assign(id, key);
            ASSERT_EQ(sourced.InsertSorted({id, key}), kept.InsertSorted({id, key})) << where;
            entryKey.insert_or_assign(id, key);
        } else if (op < 65) {
            // The record changes but the entry stays: it must keep the key it was given.
            const Int id = anyEntry();
            sourced.HoldKey(id, entryKey.at(id));
            records.keys.insert_or_assign(id, makeKey(random));
        } else if (op < 75) {
            const Int id = anyEntry();
            ASSERT_TRUE(sourced.RemoveId(id, entryKey.at(id))) << where;
            ASSERT_TRUE(kept.RemoveId(id, entryKey.at(id))) << where;
            entryKey.erase(id);
        } else if (op < 80) {
            const Int position = static_cast<Int>(random() % entryKey.size());
            const Int id = kept[position].id;
            sourced.RemoveAt(position);
            kept.RemoveAt(position);
            entryKey.erase(id);
        } else if (op < 85) {
            const unsigned modulus = 2 + random() % 5;
            const auto marked = [&](Int id) { return id % modulus == 0; };
            ASSERT_EQ(sourced.RemoveMarked(marked), kept.RemoveMarked(marked)) << where;
            std::erase_if(entryKey, [&](const auto& item) { return marked(item.first); });
        } else if (op < 92) {
            // A whole stored order taken as it is, with the keys the entries had.
            std::vector<CMeasurField<T>> order = Walk(kept);
            std::vector<CMeasurField<T>> copy = order;
            sourced.Assign(std::move(order));
            kept.Assign(std::move(copy));
        } else {
            // Records added at once with their own keys, into a fresh pair of arrays.
            std::vector<CMeasurField<T>> added;
            for (int k = 0; k < 20; ++k) {
                const Int id = nextId++;
                const T key = makeKey(random);
                records.keys.insert_or_assign(id, key);
                added.emplace_back(id, key);
            }
            for (const auto& [id, key] : entryKey) {
                sourced.RemoveId(id, key);
                kept.RemoveId(id, key);
            }
            entryKey.clear();
            std::vector<Int> positions;
            std::vector<Int> keptPositions;
            sourced.InsertBatch(added, &positions, /*keysFromSource=*/true);
            kept.InsertBatch(added, &keptPositions);
            EXPECT_EQ(positions, keptPositions) << where;
            for (const auto& e : added) entryKey.insert_or_assign(e.id, e.value);
            EXPECT_EQ(sourced.EntriesWithOwnKeys(), 0) << where;
        }
        ExpectSameArrays(sourced, kept, random, makeKey, where);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(SortedArrayKeySource, AnswersAsAnArrayKeepingEveryKey) {
    const auto number = [](std::mt19937& r) { return Int(r() % 9) - 3; };
    // Values that compare equal yet differ in their bits: zeros of other exponents, a
    // negative zero, other digit counts.
    const auto value = [](std::mt19937& r) {
        static const CGreat values[] = {
            CGreat(1.5),  CGreat(-2.0),
            Raw(0.0, 0),  Raw(0.0, 2),
            Raw(-0.0, 0), Raw(1.5, 0, 3),
            CGreat(1e-9), Raw(std::numeric_limits<double>::quiet_NaN(), 0)};
        return values[r() % std::size(values)];
    };
    const auto text = [](std::mt19937& r) {
        static const std::u16string names[] = {u"", u"a", u"A", u"ab", u"Temp~0001 long name"};
        return names[r() % std::size(names)];
    };
    for (const std::size_t capacity : {2u, 3u, 8u, 64u}) {
        RunAgainstAnArrayKeepingItsKeys<Int>(capacity, 1 + capacity, number);
        RunAgainstAnArrayKeepingItsKeys<CGreat>(capacity, 2 + capacity, value);
        RunAgainstAnArrayKeepingItsKeys<std::u16string>(capacity, 3 + capacity, text);
    }
}

// Which entries keep their keys: the blocks (here of four) holding a key that is not the
// record's, exactly, or an entry whose record is gone or whose identifier is wider than the
// records'.
TEST(SortedArrayKeySource, KeepsOnlyTheKeysThatAreNotTheRecords) {
    struct Case {
        const char* name;
        Int id;           // of the fifth of ten entries (keys 0 to 9, records 1 to 10)
        CGreat key;       // its key
        Int keptEntries;  // entries keeping their keys
    };
    const Case cases[] = {
        {"every key the record's", 5, CGreat(std::int64_t{4}), 0},
        {"a key the record does not give", 5, CGreat(4.5), 4},
        {"the same number, other digits", 5, Raw(4.0, 0, 2), 4},
        {"a record that is gone", 42, CGreat(std::int64_t{4}), 4},
        {"an identifier beyond 16 bits", 65536 + 5, CGreat(std::int64_t{4}), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records<CGreat> records;
        std::vector<CMeasurField<CGreat>> order;
        for (Int k = 0; k < 10; ++k) {
            records.keys.emplace(k + 1, CGreat(k));
            order.emplace_back(k + 1, CGreat(k));
        }
        records.keys.emplace(65536 + 5, CGreat(std::int64_t{4}));
        order[4] = CMeasurField<CGreat>(c.id, c.key);
        CSortedArray<CGreat> a(4);
        records.Serve(a);
        a.Assign(std::vector<CMeasurField<CGreat>>(order));
        EXPECT_EQ(a.EntriesWithOwnKeys(), c.keptEntries);
        ASSERT_EQ(a.Count(), 10);
        EXPECT_EQ(a[4].id, c.id);
        EXPECT_TRUE(SameGreat(a[4].value, c.key));
        // Inserted one at a time, the same.
        CSortedArray<CGreat> b(4);
        records.Serve(b);
        for (const auto& e : order) b.Append(e);
        EXPECT_EQ(b.EntriesWithOwnKeys(), c.keptEntries);
    }
}

TEST(SortedArrayKeySource, AHeldKeyStaysWhenItsRecordChanges) {
    Records<std::u16string> records;
    CSortedArray<std::u16string> a(4);
    records.Serve(a);
    const std::u16string names[] = {u"Beta", u"Alpha", u"Gamma", u"Delta", u"Epsilon"};
    for (Int id = 1; id <= 5; ++id) {
        records.keys.emplace(id, names[id - 1]);
        a.InsertSorted({id, names[id - 1]});
    }
    EXPECT_EQ(a.EntriesWithOwnKeys(), 0);
    a.HoldKey(3, u"Gamma");
    EXPECT_GT(a.EntriesWithOwnKeys(), 0);
    records.keys[3] = u"Aaron";
    EXPECT_EQ(a.FindId(3, u"Gamma"), 4);
    EXPECT_EQ(a[4].value, u"Gamma");
    EXPECT_TRUE(a.IsSorted());
    // Without a source every key is the array's own, as the records gave them last.
    a.SetKeySource(nullptr, nullptr);
    EXPECT_EQ(a.EntriesWithOwnKeys(), 5);
    records.keys.clear();
    std::vector<std::u16string> walked;
    for (const auto& e : a) walked.push_back(e.value);
    EXPECT_EQ(walked,
              (std::vector<std::u16string>{u"Alpha", u"Beta", u"Delta", u"Epsilon", u"Gamma"}));
}

}  // namespace
}  // namespace kestrion
