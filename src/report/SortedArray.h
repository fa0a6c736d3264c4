// The sorted field indexes of the measurement store: arrays of (record identifier, key)
// entries kept in key order, for the six key types the store uses, with the operations
// that keep them sorted cheaply on reports of tens of thousands of records.
//
// An array is a sequence of blocks of at most 64 entries. A search is a binary search over
// the blocks' last keys (kept side by side) and then within one block; an insertion or
// removal shifts entries only inside its block and updates the block sizes in a Fenwick
// tree, so an insertion into a report of 65,534 records costs about what one into a report
// of 8,192 costs, and filling a report one record at a time grows like n log n rather
// than n squared. Each block keeps its entries' identifiers in a list of their own beside
// the entries, so the walks that need only identifiers (a column click, removing a
// selection) read two bytes per entry instead of the whole entry.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numeric>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/DateTime.h"
#include "core/Great.h"

namespace kestrion {

// One index entry: the record's identifier and the key taken from the record.
//
// An entry keeps its key exactly as it was given, however often the array moves it:
// assignment re-creates the key from the other entry's key instead of assigning it, since
// CGreat's assignment normalises the value again (a cost on every shift of an index, and
// a key read from a damaged file would change the first time it moved).
template <typename T>
class CMeasurField {
public:
    CMeasurField() = default;
    CMeasurField(std::int64_t entryId, const T& entryValue) : id(entryId), value(entryValue) {}
    CMeasurField(const CMeasurField&) = default;
    CMeasurField(CMeasurField&&) noexcept = default;
    ~CMeasurField() = default;

    CMeasurField& operator=(const CMeasurField& other) {
        if (this != &other) {
            T copy(other.value);
            id = other.id;
            Rebuild(std::move(copy));
        }
        return *this;
    }
    CMeasurField& operator=(CMeasurField&& other) noexcept {
        if (this != &other) {
            id = other.id;
            Rebuild(std::move(other.value));
        }
        return *this;
    }

    std::int64_t id = 0;
    T value{};

private:
    static_assert(std::is_nothrow_move_constructible_v<T>);
    void Rebuild(T&& key) noexcept {
        std::destroy_at(&value);
        std::construct_at(&value, std::move(key));
    }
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
    struct Block;

public:
    using Entry = CMeasurField<T>;
    using Order = SortedKeyOrder<T>;

    // The most entries one block holds. An insertion shifts half a block on average
    // (about 3 KB for the largest entries, positions of 88 bytes) and now and then splits
    // a block, which moves the list of blocks: about 1,500 on a full report, their last
    // keys some 100 KB, small enough to stay in the cache.
    static constexpr std::size_t kDefaultBlockCapacity = 64;

    // Ranges longer than this are partitioned by SortAll, shorter ones insertion-sorted.
    std::int64_t sortThreshold = 64;

    CSortedArray() = default;
    // A smaller capacity makes every block operation (split, merge, repack) happen with a
    // handful of entries.
    explicit CSortedArray(std::size_t blockCapacity)
        : blockCapacity_(std::max<std::size_t>(blockCapacity, 2)) {}

    // A bidirectional walk over the entries in array order.
    class Iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        Iterator() = default;
        reference operator*() const { return (*blocks_)[block_].entries[slot_]; }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            if (++slot_ == (*blocks_)[block_].entries.size()) {
                ++block_;
                slot_ = 0;
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        Iterator& operator--() {
            if (slot_ == 0) {
                --block_;
                slot_ = (*blocks_)[block_].entries.size() - 1;
            } else {
                --slot_;
            }
            return *this;
        }
        Iterator operator--(int) {
            Iterator before = *this;
            --*this;
            return before;
        }
        bool operator==(const Iterator& other) const {
            return block_ == other.block_ && slot_ == other.slot_;
        }

    private:
        friend class CSortedArray;
        Iterator(const std::vector<Block>* blocks, std::size_t block, std::size_t slot)
            : blocks_(blocks), block_(block), slot_(slot) {}
        const std::vector<Block>* blocks_ = nullptr;
        std::size_t block_ = 0;
        std::size_t slot_ = 0;
    };

    // The first position whose key does not come before the entry's key (the count when
    // there is none).
    std::int64_t LowerBound(const Entry& entry) const { return LowerBoundOf(entry.value); }

    // Inserts at LowerBound, so a key equal to existing keys goes before all of them.
    std::int64_t InsertSorted(const Entry& entry) {
        const Place place = LowerPlace(entry.value);
        const std::int64_t position = PositionOf(place);
        InsertAt(place, entry);
        return position;
    }

    // Like InsertSorted, but the entry is not kept when a neighbour of its position has an
    // equal key (so the first entry of each value survives). Returns the position either
    // way.
    std::int64_t InsertUnique(const Entry& entry) {
        const Place place = LowerPlace(entry.value);
        const std::int64_t position = PositionOf(place);
        if constexpr (Order::kHasEquality) {
            const bool equalBefore =
                position >= 1 && Order::Equal(At(Previous(place)).value, entry.value);
            const bool equalAfter =
                position < Count() && Order::Equal(At(place).value, entry.value);
            if (equalBefore || equalAfter)
                return position;
        }
        InsertAt(place, entry);
        return position;
    }

    std::int64_t AddSorted(const Entry& entry) { return InsertSorted(entry); }

    // The position of the first entry whose key equals the entry's key, or -1.
    std::int64_t FindKey(const Entry& entry) const {
        if constexpr (!Order::kHasEquality) {
            return -1;
        } else {
            const Place place = LowerPlace(entry.value);
            return place.block < blocks_.size() && Order::Equal(At(place).value, entry.value)
                       ? PositionOf(place)
                       : -1;
        }
    }

    // Orders the whole array by key (quicksort round a median of three, insertion sort for
    // short ranges). The order of entries with equal keys is not kept.
    void SortAll();

    // Access.
    std::int64_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    // The entry at a position: a search over the blocks' start positions.
    const Entry& operator[](std::int64_t position) const { return At(PlaceOf(position)); }
    const Entry& Front() const { return blocks_.front().entries.front(); }
    const Entry& Back() const { return blocks_.back().entries.back(); }
    Iterator begin() const { return Iterator(&blocks_, 0, 0); }
    Iterator end() const { return Iterator(&blocks_, blocks_.size(), 0); }
    auto rbegin() const { return std::reverse_iterator<Iterator>(end()); }
    auto rend() const { return std::reverse_iterator<Iterator>(begin()); }
    void RemoveAll() {
        blocks_.clear();
        fences_.clear();
        tree_.clear();
        count_ = 0;
        wideIds_ = 0;
    }
    void RemoveAt(std::int64_t position) { EraseAt(PlaceOf(position)); }
    // Appends without searching: for a reader that takes a stored order as it is.
    void Append(const Entry& entry) { InsertAt(EndPlace(), entry); }
    void Reserve(std::size_t count) { blocks_.reserve(count / blockCapacity_ + 1); }

    // Appends every identifier to `ids`, in array order or (reverse) the other way round,
    // each converted to `Id` (the caller knows the identifiers fit).
    template <std::integral Id>
    void AppendIds(std::vector<Id>& ids, bool reverse) const;

    // Whether every key is in order (no entry's key comes before its predecessor's).
    bool IsSorted() const {
        return std::is_sorted(begin(), end(), [](const Entry& a, const Entry& b) {
            return Order::Before(a.value, b.value);
        });
    }

    std::int64_t LowerBoundOf(const T& key) const { return PositionOf(LowerPlace(key)); }

    // The first position whose key comes after `key`.
    std::int64_t UpperBoundOf(const T& key) const { return PositionOf(UpperPlace(key)); }

    // The position of the entry carrying `id`, or -1. `key` is where the entry is expected:
    // the run of keys equivalent to it is searched first, then (for an entry whose key no
    // longer matches its record) the whole array.
    std::int64_t FindId(std::int64_t id, const T& key) const {
        const Place place = FindIdPlace(id, key);
        return place.block < blocks_.size() ? PositionOf(place) : -1;
    }

    // Removes the entry carrying `id` (found as by FindId); false when there is none.
    bool RemoveId(std::int64_t id, const T& key) {
        const Place place = FindIdPlace(id, key);
        if (place.block >= blocks_.size())
            return false;
        EraseAt(place);
        return true;
    }

    // Removes every entry whose identifier satisfies `marked`, in one pass.
    template <typename Pred>
    std::size_t RemoveMarked(Pred marked);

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
    struct Block {
        std::vector<Entry> entries;
        // entries[k].id as 16 bits (the store's identifiers); valid for the whole array
        // only while wideIds_ is 0.
        std::vector<std::uint16_t> ids;
    };
    // A block and a slot in it. The end of the array is {blocks_.size(), 0}.
    struct Place {
        std::size_t block = 0;
        std::size_t slot = 0;
    };

    static bool IsShortId(std::int64_t id) { return id >= 0 && id <= 0xFFFF; }

    const Entry& At(Place place) const { return blocks_[place.block].entries[place.slot]; }
    Place EndPlace() const { return {blocks_.size(), 0}; }
    std::int64_t PositionOf(Place place) const {
        return place.block < blocks_.size()
                   ? StartOf(place.block) + static_cast<std::int64_t>(place.slot)
                   : count_;
    }
    // The block holding a position (0 <= position < Count()) and the slot in it.
    Place PlaceOf(std::int64_t position) const {
        std::size_t block = 0;
        std::int64_t rest = position;
        const std::size_t blocks = tree_.empty() ? 0 : tree_.size() - 1;
        for (std::size_t step = std::bit_floor(blocks); step > 0; step >>= 1) {
            if (block + step < tree_.size() && tree_[block + step] <= rest) {
                block += step;
                rest -= tree_[block];
            }
        }
        return {block, static_cast<std::size_t>(rest)};
    }
    // Block sizes in a Fenwick tree (1-based): a block's start position and the block of
    // a position cost a logarithm of the block count, and so does an insertion's update.
    std::int64_t StartOf(std::size_t block) const {
        std::int64_t start = 0;
        for (std::size_t i = block; i > 0; i -= i & (~i + 1)) start += tree_[i];
        return start;
    }
    void Grow(std::size_t block, std::int64_t delta) {
        for (std::size_t i = block + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
        count_ += delta;
    }
    // Recounts after blocks came or went.
    void RebuildTree();
    // Counts a new, still empty last block.
    void AppendToTree() {
        // Node i covers the blocks (i - lowbit(i), i]: all of them but the new one are
        // counted already, as the difference of two prefixes.
        const std::size_t i = blocks_.size();
        tree_.resize(i + 1);
        tree_[i] = StartOf(i - 1) - StartOf(i - (i & (~i + 1)));
    }
    void SetFence(std::size_t block) { fences_[block] = blocks_[block].entries.back(); }
    Place Previous(Place place) const {
        if (place.slot > 0)
            return {place.block, place.slot - 1};
        return {place.block - 1, blocks_[place.block - 1].entries.size() - 1};
    }
    Place Normalised(Place place) const {
        if (place.block < blocks_.size() && place.slot == blocks_[place.block].entries.size())
            return {place.block + 1, 0};
        return place;
    }
    // The first entry whose key does not come before `key`.
    Place LowerPlace(const T& key) const {
        const auto fence =
            std::partition_point(fences_.begin(), fences_.end(),
                                 [&](const Entry& last) { return Order::Before(last.value, key); });
        if (fence == fences_.end())
            return EndPlace();
        const auto block = static_cast<std::size_t>(fence - fences_.begin());
        const auto& entries = blocks_[block].entries;
        const auto slot = std::partition_point(entries.begin(), entries.end(), [&](const Entry& e) {
            return Order::Before(e.value, key);
        });
        return Normalised({block, static_cast<std::size_t>(slot - entries.begin())});
    }
    // The first entry whose key comes after `key`.
    Place UpperPlace(const T& key) const {
        const auto fence = std::partition_point(
            fences_.begin(), fences_.end(),
            [&](const Entry& last) { return !Order::Before(key, last.value); });
        if (fence == fences_.end())
            return EndPlace();
        const auto block = static_cast<std::size_t>(fence - fences_.begin());
        const auto& entries = blocks_[block].entries;
        const auto slot = std::partition_point(entries.begin(), entries.end(), [&](const Entry& e) {
            return !Order::Before(key, e.value);
        });
        return Normalised({block, static_cast<std::size_t>(slot - entries.begin())});
    }
    Place FindIdPlace(std::int64_t id, const T& key) const;
    void InsertAt(Place place, const Entry& entry);
    void EraseAt(Place place);
    // Splits a full block into two halves.
    void Split(std::size_t block);
    // Joins a block that has shrunk to a quarter of the capacity with a neighbour it fits
    // with, so that the blocks stay few; whether it did.
    bool MergeIfSmall(std::size_t block);
    // Replaces the contents with entries already in array order, in full blocks.
    void AssignInOrder(std::vector<Entry>&& entries);
    std::vector<Entry> TakeEntries();

    std::size_t blockCapacity_ = kDefaultBlockCapacity;
    std::vector<Block> blocks_;
    // A copy of each block's last entry, side by side: the search for a block reads these
    // few kilobytes instead of one line of every block it passes.
    std::vector<Entry> fences_;
    std::vector<std::int64_t> tree_;
    std::int64_t count_ = 0;
    // How many entries carry an identifier outside 0..65535.
    std::int64_t wideIds_ = 0;
};

template <typename T>
template <std::integral Id>
void CSortedArray<T>::AppendIds(std::vector<Id>& ids, bool reverse) const {
    std::size_t at = ids.size();
    ids.resize(at + static_cast<std::size_t>(count_));
    if (wideIds_ > 0) {
        if (reverse) {
            for (auto it = rbegin(); it != rend(); ++it) ids[at++] = static_cast<Id>(it->id);
        } else {
            for (const Entry& entry : *this) ids[at++] = static_cast<Id>(entry.id);
        }
        return;
    }
    if (reverse) {
        for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
            for (auto id = block->ids.rbegin(); id != block->ids.rend(); ++id) ids[at++] = *id;
        }
    } else {
        for (const Block& block : blocks_) {
            for (const std::uint16_t id : block.ids) ids[at++] = id;
        }
    }
}

template <typename T>
typename CSortedArray<T>::Place CSortedArray<T>::FindIdPlace(std::int64_t id, const T& key) const {
    const std::int64_t last = UpperBoundOf(key);
    Place place = LowerPlace(key);
    for (std::int64_t p = PositionOf(place); p < last; ++p) {
        if (At(place).id == id)
            return place;
        place = Normalised({place.block, place.slot + 1});
    }
    const bool shortIds = wideIds_ == 0;
    if (shortIds && !IsShortId(id))
        return EndPlace();
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = blocks_[b];
        for (std::size_t k = 0; k < block.entries.size(); ++k) {
            if (shortIds ? block.ids[k] == id : block.entries[k].id == id)
                return {b, k};
        }
    }
    return EndPlace();
}

template <typename T>
void CSortedArray<T>::InsertAt(Place place, const Entry& entry) {
    bool newBlocks = false;
    if (blocks_.empty()) {
        blocks_.emplace_back();
        blocks_.back().entries.reserve(blockCapacity_);
        fences_.push_back(entry);
        AppendToTree();
        place = {0, 0};
    } else if (place.block == blocks_.size()) {
        place = {blocks_.size() - 1, blocks_.back().entries.size()};
    }
    if (blocks_[place.block].entries.size() >= blockCapacity_) {
        if (place.block + 1 == blocks_.size() && place.slot == blocks_.back().entries.size()) {
            // Past the end of a full last block (an acquisition adding the newest record):
            // a new block, leaving the full one full.
            blocks_.emplace_back();
            blocks_.back().entries.reserve(blockCapacity_);
            fences_.push_back(entry);
            AppendToTree();
            place = {blocks_.size() - 1, 0};
        } else {
            Split(place.block);
            const std::size_t lower = blocks_[place.block].entries.size();
            if (place.slot > lower)
                place = {place.block + 1, place.slot - lower};
            newBlocks = true;
        }
    }
    Block& block = blocks_[place.block];
    block.entries.insert(block.entries.begin() + static_cast<std::ptrdiff_t>(place.slot), entry);
    block.ids.insert(block.ids.begin() + static_cast<std::ptrdiff_t>(place.slot),
                     static_cast<std::uint16_t>(entry.id));
    if (place.slot + 1 == block.entries.size())
        SetFence(place.block);
    if (!IsShortId(entry.id))
        ++wideIds_;
    if (newBlocks) {
        RebuildTree();
    } else {
        Grow(place.block, 1);
    }
}

template <typename T>
void CSortedArray<T>::EraseAt(Place place) {
    Block& block = blocks_[place.block];
    if (!IsShortId(block.entries[place.slot].id))
        --wideIds_;
    block.entries.erase(block.entries.begin() + static_cast<std::ptrdiff_t>(place.slot));
    block.ids.erase(block.ids.begin() + static_cast<std::ptrdiff_t>(place.slot));
    if (block.entries.empty()) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(place.block));
        fences_.erase(fences_.begin() + static_cast<std::ptrdiff_t>(place.block));
        RebuildTree();
        return;
    }
    if (place.slot == block.entries.size())
        SetFence(place.block);
    if (MergeIfSmall(place.block)) {
        RebuildTree();
    } else {
        Grow(place.block, -1);
    }
}

template <typename T>
void CSortedArray<T>::Split(std::size_t block) {
    Block upper;
    upper.entries.reserve(blockCapacity_);
    upper.ids.reserve(blockCapacity_);
    {
        Block& lower = blocks_[block];
        const auto half = static_cast<std::ptrdiff_t>(lower.entries.size() / 2);
        std::move(lower.entries.begin() + half, lower.entries.end(),
                  std::back_inserter(upper.entries));
        upper.ids.assign(lower.ids.begin() + half, lower.ids.end());
        lower.entries.erase(lower.entries.begin() + half, lower.entries.end());
        lower.ids.erase(lower.ids.begin() + half, lower.ids.end());
    }
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
    Entry upperFence = blocks_[block + 1].entries.back();
    fences_.insert(fences_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upperFence));
    SetFence(block);
}

template <typename T>
bool CSortedArray<T>::MergeIfSmall(std::size_t block) {
    const auto size = [&](std::size_t b) { return blocks_[b].entries.size(); };
    if (size(block) >= blockCapacity_ / 4)
        return false;
    std::size_t left = 0;
    if (block + 1 < blocks_.size() && size(block) + size(block + 1) <= blockCapacity_) {
        left = block;
    } else if (block > 0 && size(block - 1) + size(block) <= blockCapacity_) {
        left = block - 1;
    } else {
        return false;
    }
    Block& into = blocks_[left];
    Block& from = blocks_[left + 1];
    std::move(from.entries.begin(), from.entries.end(), std::back_inserter(into.entries));
    into.ids.insert(into.ids.end(), from.ids.begin(), from.ids.end());
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(left) + 1);
    fences_.erase(fences_.begin() + static_cast<std::ptrdiff_t>(left) + 1);
    SetFence(left);
    return true;
}

template <typename T>
void CSortedArray<T>::RebuildTree() {
    const std::size_t n = blocks_.size();
    tree_.assign(n + 1, 0);
    count_ = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        const auto size = static_cast<std::int64_t>(blocks_[i - 1].entries.size());
        count_ += size;
        tree_[i] += size;
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            tree_[parent] += tree_[i];
    }
}

template <typename T>
template <typename Pred>
std::size_t CSortedArray<T>::RemoveMarked(Pred marked) {
    const bool shortIds = wideIds_ == 0;
    std::size_t removed = 0;
    std::size_t keptBlocks = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        Block& block = blocks_[b];
        const std::size_t n = block.entries.size();
        std::size_t kept = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t id = shortIds ? block.ids[k] : block.entries[k].id;
            if (marked(id)) {
                if (!IsShortId(id))
                    --wideIds_;
                continue;
            }
            if (kept != k) {
                block.entries[kept] = std::move(block.entries[k]);
                block.ids[kept] = block.ids[k];
            }
            ++kept;
        }
        removed += n - kept;
        block.entries.erase(block.entries.begin() + static_cast<std::ptrdiff_t>(kept),
                            block.entries.end());
        block.ids.resize(kept);
        if (kept > 0) {
            if (keptBlocks != b)
                blocks_[keptBlocks] = std::move(block);
            ++keptBlocks;
        }
    }
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(keptBlocks), blocks_.end());
    fences_.clear();
    for (const Block& block : blocks_) fences_.push_back(block.entries.back());
    RebuildTree();
    // A removal of most entries leaves many sparse blocks: gather them again.
    if (blocks_.size() > 1 &&
        static_cast<std::size_t>(count_) < blocks_.size() * blockCapacity_ / 4) {
        AssignInOrder(TakeEntries());
    }
    return removed;
}

template <typename T>
std::vector<typename CSortedArray<T>::Entry> CSortedArray<T>::TakeEntries() {
    std::vector<Entry> all;
    all.reserve(static_cast<std::size_t>(count_));
    for (Block& block : blocks_)
        std::move(block.entries.begin(), block.entries.end(), std::back_inserter(all));
    RemoveAll();
    return all;
}

template <typename T>
void CSortedArray<T>::AssignInOrder(std::vector<Entry>&& entries) {
    RemoveAll();
    const std::size_t n = entries.size();
    blocks_.reserve(n / blockCapacity_ + 1);
    fences_.reserve(n / blockCapacity_ + 1);
    for (std::size_t first = 0; first < n; first += blockCapacity_) {
        const std::size_t last = std::min(n, first + blockCapacity_);
        Block block;
        block.entries.reserve(blockCapacity_);
        block.ids.reserve(blockCapacity_);
        for (std::size_t k = first; k < last; ++k) {
            if (!IsShortId(entries[k].id))
                ++wideIds_;
            block.ids.push_back(static_cast<std::uint16_t>(entries[k].id));
            block.entries.push_back(std::move(entries[k]));
        }
        fences_.push_back(block.entries.back());
        blocks_.push_back(std::move(block));
    }
    RebuildTree();
}

template <typename T>
void CSortedArray<T>::SortAll() {
    const auto before = [](const Entry& a, const Entry& b) {
        return Order::Before(a.value, b.value);
    };
    const std::int64_t threshold = std::max<std::int64_t>(sortThreshold, 1);
    std::vector<Entry> entries = TakeEntries();
    const auto count = static_cast<std::int64_t>(entries.size());
    // Ranges still to sort; the larger half of each partition is pushed and the smaller
    // one sorted next, so the list stays short.
    std::vector<std::pair<std::int64_t, std::int64_t>> pending;
    if (count > 1)
        pending.emplace_back(0, count - 1);
    while (!pending.empty()) {
        auto [lo, hi] = pending.back();
        pending.pop_back();
        while (hi - lo + 1 > threshold) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            // Median of the first, middle and last entries.
            if (before(entries[mid], entries[lo]))
                std::swap(entries[mid], entries[lo]);
            if (before(entries[hi], entries[lo]))
                std::swap(entries[hi], entries[lo]);
            if (before(entries[hi], entries[mid]))
                std::swap(entries[hi], entries[mid]);
            const T pivot = entries[mid].value;
            std::int64_t i = lo;
            std::int64_t j = hi;
            while (i <= j) {
                while (Order::Before(entries[i].value, pivot)) ++i;
                while (Order::Before(pivot, entries[j].value)) --j;
                if (i <= j) {
                    std::swap(entries[i], entries[j]);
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
            Entry moving = std::move(entries[k]);
            std::int64_t p = k;
            while (p > lo && before(moving, entries[p - 1])) {
                entries[p] = std::move(entries[p - 1]);
                --p;
            }
            entries[p] = std::move(moving);
        }
    }
    AssignInOrder(std::move(entries));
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
    if (IsEmpty() && positions == nullptr) {
        // Filling an empty index: the same order, sorting the entries themselves so that
        // the sort streams through them rather than jumping through an order table.
        std::vector<Entry> entries(added.rbegin(), added.rend());
        std::stable_sort(entries.begin(), entries.end(), before);
        AssignInOrder(std::move(entries));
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
    if (IsEmpty()) {
        AssignInOrder(std::move(sorted));
        return;
    }
    std::vector<Entry> merged;
    merged.reserve(static_cast<std::size_t>(Count()) + m);
    // std::merge takes equivalent entries from its first range first.
    std::merge(sorted.begin(), sorted.end(), begin(), end(), std::back_inserter(merged), before);
    AssignInOrder(std::move(merged));
}

}  // namespace kestrion
