// The sorted field indexes of the measurement store: arrays of (record identifier, key)
// entries kept in key order, for the six key types the store uses, with the operations
// that keep them sorted cheaply on reports of tens of thousands of records.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/DateTime.h"
#include "core/Great.h"

namespace kestrion {

// One index entry: the record's identifier and the key taken from the record.
template <typename T>
class CMeasurField {
public:
    CMeasurField() = default;
    CMeasurField(std::int64_t entryId, const T& entryValue) : id(entryId), value(entryValue) {}

    std::int64_t id = 0;
    T value{};
};

// Key order ("a comes before b") and key equality per key type. Every order here is a
// strict weak order, so binary search and sorting agree with one another: that is what
// lets the store rebuild an index by sorting and still get the order that inserting the
// records one at a time would give.
template <typename T>
struct SortedKeyOrder;

// Numeric order of CGreat values. A value whose mantissa is not a number has no place in
// that order (it would compare as both zero and negative); such values are put before
// every number and are equivalent to one another.
inline bool GreatKeyBefore(const CGreat& a, const CGreat& b) {
    const bool aNan = std::isnan(a.mantissa);
    const bool bNan = std::isnan(b.mantissa);
    if (aNan || bNan)
        return aNan && !bNan;
    return b > a;
}

template <>
struct SortedKeyOrder<std::u16string> {
    static constexpr bool kHasEquality = true;
    // Ordinal on UTF-16 code units; a shorter prefix comes first.
    static bool Before(const std::u16string& a, const std::u16string& b) { return a < b; }
    static bool Equal(const std::u16string& a, const std::u16string& b) { return a == b; }
};

template <>
struct SortedKeyOrder<CTimeEx> {
    static constexpr bool kHasEquality = true;
    static bool Before(const CTimeEx& a, const CTimeEx& b) { return a < b; }
    static bool Equal(const CTimeEx& a, const CTimeEx& b) { return a == b; }
};

// Ordered like CTimeEx, but no two keys are ever "the same": FindKey never finds one and
// InsertUnique keeps every entry.
template <>
struct SortedKeyOrder<CDateEx> {
    static constexpr bool kHasEquality = false;
    static bool Before(const CDateEx& a, const CDateEx& b) { return a < b; }
    static bool Equal(const CDateEx&, const CDateEx&) { return false; }
};

template <>
struct SortedKeyOrder<CGreat> {
    static constexpr bool kHasEquality = true;
    static bool Before(const CGreat& a, const CGreat& b) { return GreatKeyBefore(a, b); }
    static bool Equal(const CGreat& a, const CGreat& b) { return a.SameMantissaAndExponent(b); }
};

template <>
struct SortedKeyOrder<std::int64_t> {
    static constexpr bool kHasEquality = true;
    static bool Before(std::int64_t a, std::int64_t b) { return a < b; }
    static bool Equal(std::int64_t a, std::int64_t b) { return a == b; }
};

// Descending: the larger X first, and for X values that are numerically the same, the
// larger Y first.
template <>
struct SortedKeyOrder<CGreatPoint> {
    static constexpr bool kHasEquality = true;
    static bool Before(const CGreatPoint& a, const CGreatPoint& b) {
        if (GreatKeyBefore(b.x, a.x))
            return true;
        if (GreatKeyBefore(a.x, b.x))
            return false;
        return GreatKeyBefore(b.y, a.y);
    }
    static bool Equal(const CGreatPoint& a, const CGreatPoint& b) { return a == b; }
};

template <typename T>
class CSortedArray;

// The distinct values of a CGreat index as they print with their maxDigits decimals, in
// ascending order, each with the identifier of a record that holds it; `step` becomes the
// smallest gap between neighbouring values (or the full range when that is smaller). An
// index of at most one entry changes neither `list` nor `step`.
void DistinctValues(const CSortedArray<CGreat>& index,
                    std::vector<CMeasurField<std::u16string>>& list, double& step);

template <typename T>
class CSortedArray {
public:
    using Entry = CMeasurField<T>;
    using Order = SortedKeyOrder<T>;

    // Ranges longer than this are partitioned by SortAll, shorter ones insertion-sorted.
    std::int64_t sortThreshold = 64;

    // The first position whose key does not come before the entry's key (the count when
    // there is none).
    std::int64_t LowerBound(const Entry& entry) const { return LowerBoundOf(entry.value); }

    // Inserts at LowerBound, so a key equal to existing keys goes before all of them.
    std::int64_t InsertSorted(const Entry& entry) {
        const std::int64_t p = LowerBound(entry);
        entries_.insert(entries_.begin() + p, entry);
        return p;
    }

    // Like InsertSorted, but the entry is not kept when a neighbour of its position has an
    // equal key (so the first entry of each value survives). Returns the position either
    // way.
    std::int64_t InsertUnique(const Entry& entry) {
        const std::int64_t p = LowerBound(entry);
        if constexpr (Order::kHasEquality) {
            const bool equalBefore = p >= 1 && Order::Equal(entries_[p - 1].value, entry.value);
            const bool equalAfter = p < Count() && Order::Equal(entries_[p].value, entry.value);
            if (equalBefore || equalAfter)
                return p;
        }
        entries_.insert(entries_.begin() + p, entry);
        return p;
    }

    std::int64_t AddSorted(const Entry& entry) { return InsertSorted(entry); }

    // The position of the first entry whose key equals the entry's key, or -1.
    std::int64_t FindKey(const Entry& entry) const {
        if constexpr (!Order::kHasEquality) {
            return -1;
        } else {
            const std::int64_t p = LowerBound(entry);
            return p < Count() && Order::Equal(entries_[p].value, entry.value) ? p : -1;
        }
    }

    // Orders the whole array by key (quicksort round a median of three, insertion sort for
    // short ranges). The order of entries with equal keys is not kept.
    void SortAll();

    // Access.
    std::int64_t Count() const { return static_cast<std::int64_t>(entries_.size()); }
    bool IsEmpty() const { return entries_.empty(); }
    const Entry& operator[](std::int64_t position) const { return entries_[position]; }
    const std::vector<Entry>& Entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    void RemoveAll() { entries_.clear(); }
    void RemoveAt(std::int64_t position) { entries_.erase(entries_.begin() + position); }
    // Appends without searching: for a reader that takes a stored order as it is.
    void Append(const Entry& entry) { entries_.push_back(entry); }
    void Reserve(std::size_t count) { entries_.reserve(count); }

    // Whether every key is in order (no entry's key comes before its predecessor's).
    bool IsSorted() const {
        return std::is_sorted(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return Order::Before(a.value, b.value);
        });
    }

    std::int64_t LowerBoundOf(const T& key) const {
        std::int64_t lo = 0;
        std::int64_t hi = Count();
        while (lo < hi) {
            const std::int64_t mid = (lo + hi) / 2;
            if (Order::Before(entries_[mid].value, key)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    // The first position whose key comes after `key`.
    std::int64_t UpperBoundOf(const T& key) const {
        const auto it =
            std::upper_bound(entries_.begin(), entries_.end(), key,
                             [](const T& k, const Entry& e) { return Order::Before(k, e.value); });
        return it - entries_.begin();
    }

    // The position of the entry carrying `id`, or -1. `key` is where the entry is expected:
    // the run of keys equivalent to it is searched first, then (for an entry whose key no
    // longer matches its record) the whole array.
    std::int64_t FindId(std::int64_t id, const T& key) const {
        const std::int64_t first = LowerBoundOf(key);
        const std::int64_t last = UpperBoundOf(key);
        for (std::int64_t p = first; p < last; ++p) {
            if (entries_[p].id == id)
                return p;
        }
        for (std::int64_t p = 0; p < Count(); ++p) {
            if (entries_[p].id == id)
                return p;
        }
        return -1;
    }

    // Removes the entry carrying `id` (found as by FindId); false when there is none.
    bool RemoveId(std::int64_t id, const T& key) {
        const std::int64_t p = FindId(id, key);
        if (p < 0)
            return false;
        RemoveAt(p);
        return true;
    }

    // Removes every entry whose identifier satisfies `marked`, in one pass.
    template <typename Pred>
    std::size_t RemoveMarked(Pred marked) {
        return std::erase_if(entries_, [&](const Entry& e) { return marked(e.id); });
    }

    // Inserts `added`, given in insertion order, with the result that InsertSorted of each
    // in turn would have: ascending keys, equal keys newest first, new entries before
    // existing equal ones. When `positions` is given it receives the position each
    // InsertSorted would have answered. The existing entries must be in order.
    // O((n + m) log m) in place of the O(n m) of one insertion at a time.
    void InsertBatch(std::span<const Entry> added, std::vector<std::int64_t>* positions);

    // The CGreat indexes' list of distinct values (see the free function).
    void DistinctValues(std::vector<CMeasurField<std::u16string>>& list,
                        double& step) const requires std::same_as<T, CGreat> {
        kestrion::DistinctValues(*this, list, step);
    }

private:
    std::vector<Entry> entries_;
};

template <typename T>
void CSortedArray<T>::SortAll() {
    const auto before = [](const Entry& a, const Entry& b) {
        return Order::Before(a.value, b.value);
    };
    const std::int64_t threshold = std::max<std::int64_t>(sortThreshold, 1);
    // Ranges still to sort; the larger half of each partition is pushed and the smaller
    // one sorted next, so the list stays short.
    std::vector<std::pair<std::int64_t, std::int64_t>> pending;
    if (Count() > 1)
        pending.emplace_back(0, Count() - 1);
    while (!pending.empty()) {
        auto [lo, hi] = pending.back();
        pending.pop_back();
        while (hi - lo + 1 > threshold) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            // Median of the first, middle and last entries.
            if (before(entries_[mid], entries_[lo]))
                std::swap(entries_[mid], entries_[lo]);
            if (before(entries_[hi], entries_[lo]))
                std::swap(entries_[hi], entries_[lo]);
            if (before(entries_[hi], entries_[mid]))
                std::swap(entries_[hi], entries_[mid]);
            const T pivot = entries_[mid].value;
            std::int64_t i = lo;
            std::int64_t j = hi;
            while (i <= j) {
                while (Order::Before(entries_[i].value, pivot)) ++i;
                while (Order::Before(pivot, entries_[j].value)) --j;
                if (i <= j) {
                    std::swap(entries_[i], entries_[j]);
                    ++i;
                    --j;
                }
            }
            if (j - lo < hi - i) {
                pending.emplace_back(i, hi);
                hi = j;
            } else {
                pending.emplace_back(lo, j);
                lo = i;
            }
        }
        for (std::int64_t k = lo + 1; k <= hi; ++k) {
            Entry moving = std::move(entries_[k]);
            std::int64_t p = k;
            while (p > lo && before(moving, entries_[p - 1])) {
                entries_[p] = std::move(entries_[p - 1]);
                --p;
            }
            entries_[p] = std::move(moving);
        }
    }
}

template <typename T>
void CSortedArray<T>::InsertBatch(std::span<const Entry> added,
                                  std::vector<std::int64_t>* positions) {
    const std::size_t m = added.size();
    if (positions != nullptr)
        positions->assign(m, 0);
    if (m == 0)
        return;
    const auto before = [](const Entry& a, const Entry& b) {
        return Order::Before(a.value, b.value);
    };
    if (entries_.empty() && positions == nullptr) {
        // Filling an empty index: the same order, sorting the entries themselves so that
        // the sort streams through them rather than jumping through an order table.
        entries_.assign(added.rbegin(), added.rend());
        std::stable_sort(entries_.begin(), entries_.end(), before);
        return;
    }
    // Newest first, then a stable sort by key: equal keys stay newest first.
    std::vector<std::uint32_t> order(m);
    std::iota(order.rbegin(), order.rend(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return Order::Before(added[a].value, added[b].value);
    });
    if (positions != nullptr) {
        // Each entry's position at its own insertion: the existing entries before its key
        // plus the entries added earlier whose keys come before its key, counted with a
        // Fenwick tree over the ranks of the distinct keys.
        std::vector<std::uint32_t> rank(m);
        std::uint32_t r = 0;
        for (std::size_t k = 0; k < m; ++k) {
            if (k > 0 && Order::Before(added[order[k - 1]].value, added[order[k]].value))
                ++r;
            rank[order[k]] = r;
        }
        std::vector<std::int64_t> tree(static_cast<std::size_t>(r) + 2, 0);
        for (std::size_t i = 0; i < m; ++i) {
            std::int64_t earlier = 0;
            for (std::size_t k = rank[i]; k > 0; k -= k & (~k + 1)) earlier += tree[k];
            (*positions)[i] = LowerBoundOf(added[i].value) + earlier;
            for (std::size_t k = rank[i] + 1; k < tree.size(); k += k & (~k + 1)) ++tree[k];
        }
    }
    std::vector<Entry> sorted;
    sorted.reserve(m);
    for (const std::uint32_t k : order) sorted.push_back(added[k]);
    if (entries_.empty()) {
        entries_ = std::move(sorted);
        return;
    }
    std::vector<Entry> merged;
    merged.reserve(entries_.size() + m);
    // std::merge takes equivalent entries from its first range first.
    std::merge(sorted.begin(), sorted.end(), entries_.begin(), entries_.end(),
               std::back_inserter(merged), before);
    entries_ = std::move(merged);
}

}  // namespace kestrion
