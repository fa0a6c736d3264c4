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
//
// An array can be given a key source: the records the keys are taken from, looked up by
// identifier. A block whose keys are all exactly the ones its records give then keeps only
// the identifiers, two bytes an entry, and reads a key from its record when it needs one;
// a block holding any other key (read from a file, or left behind when its record changed)
// keeps every key of its own, as an array without a key source always does. A full
// report's fifteen indexes take a few megabytes instead of some forty.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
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
    CMeasurField(std::int64_t entryId, T&& entryValue)
        : id(entryId), value(std::move(entryValue)) {}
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
// records one at a time would give. `Same` is identity to the last bit, for the keys an
// array leaves with their records: only a key that is exactly the record's may be.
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

// Every member the same, the mantissa to the bit (a negative zero or a NaN's payload included).
inline bool SameGreat(const CGreat& a, const CGreat& b) {
    return std::bit_cast<std::uint64_t>(a.mantissa) == std::bit_cast<std::uint64_t>(b.mantissa) &&
           a.exponent == b.exponent && a.valid == b.valid && a.maxDigits == b.maxDigits &&
           a.lowestExponent == b.lowestExponent;
}

template <>
struct SortedKeyOrder<std::u16string> {
    static constexpr bool kHasEquality = true;
    // Ordinal on UTF-16 code units; a shorter prefix comes first.
    static bool Before(const std::u16string& a, const std::u16string& b) { return a < b; }
    static bool Equal(const std::u16string& a, const std::u16string& b) { return a == b; }
    static bool Same(const std::u16string& a, const std::u16string& b) { return a == b; }
};

template <>
struct SortedKeyOrder<CTimeEx> {
    static constexpr bool kHasEquality = true;
    static bool Before(const CTimeEx& a, const CTimeEx& b) { return a < b; }
    static bool Equal(const CTimeEx& a, const CTimeEx& b) { return a == b; }
    static bool Same(const CTimeEx& a, const CTimeEx& b) { return a.time == b.time; }
};

// Ordered like CTimeEx, but no two keys are ever "the same": FindKey never finds one and
// InsertUnique keeps every entry.
template <>
struct SortedKeyOrder<CDateEx> {
    static constexpr bool kHasEquality = false;
    static bool Before(const CDateEx& a, const CDateEx& b) { return a < b; }
    static bool Equal(const CDateEx&, const CDateEx&) { return false; }
    static bool Same(const CDateEx& a, const CDateEx& b) { return a.time == b.time; }
};

template <>
struct SortedKeyOrder<CGreat> {
    static constexpr bool kHasEquality = true;
    static bool Before(const CGreat& a, const CGreat& b) { return GreatKeyBefore(a, b); }
    static bool Equal(const CGreat& a, const CGreat& b) { return a.SameMantissaAndExponent(b); }
    static bool Same(const CGreat& a, const CGreat& b) { return SameGreat(a, b); }
};

template <>
struct SortedKeyOrder<std::int64_t> {
    static constexpr bool kHasEquality = true;
    static bool Before(std::int64_t a, std::int64_t b) { return a < b; }
    static bool Equal(std::int64_t a, std::int64_t b) { return a == b; }
    static bool Same(std::int64_t a, std::int64_t b) { return a == b; }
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
    static bool Same(const CGreatPoint& a, const CGreatPoint& b) {
        return SameGreat(a.x, b.x) && SameGreat(a.y, b.y);
    }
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
    // Answers the key the record with an identifier gives, or nothing when no record has
    // the identifier (see SetKeySource).
    using KeyLookup = std::optional<T> (*)(const void* owner, std::int64_t id);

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
    CSortedArray(const CSortedArray&) = default;
    CSortedArray& operator=(const CSortedArray&) = default;
    // A moved-from array is empty (and keeps its key source).
    CSortedArray(CSortedArray&& other) noexcept : CSortedArray(other.blockCapacity_) {
        *this = std::move(other);
    }
    CSortedArray& operator=(CSortedArray&& other) noexcept {
        if (this != &other) {
            sortThreshold = other.sortThreshold;
            blockCapacity_ = other.blockCapacity_;
            blocks_ = std::move(other.blocks_);
            fences_ = std::move(other.fences_);
            tree_ = std::move(other.tree_);
            count_ = other.count_;
            wideIds_ = other.wideIds_;
            keyOwner_ = other.keyOwner_;
            keyLookup_ = other.keyLookup_;
            other.RemoveAll();
        }
        return *this;
    }
    ~CSortedArray() = default;

    // A bidirectional walk over the entries in array order. The entries are handed out as
    // values: a block that leaves its keys with the records holds no entry to point at.
    class Iterator {
    public:
        // What -> reaches: the entry, held for the length of the expression.
        class ArrowProxy {
        public:
            explicit ArrowProxy(Entry entry) : entry_(std::move(entry)) {}
            const Entry* operator->() const { return &entry_; }

        private:
            Entry entry_;
        };

        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = ArrowProxy;
        using reference = Entry;

        Iterator() = default;
        reference operator*() const { return array_->EntryAt({block_, slot_}); }
        pointer operator->() const { return ArrowProxy(**this); }
        Iterator& operator++() {
            if (++slot_ == array_->blocks_[block_].ids.size()) {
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
                slot_ = array_->blocks_[block_].ids.size() - 1;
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
        Iterator(const CSortedArray* array, std::size_t block, std::size_t slot)
            : array_(array), block_(block), slot_(slot) {}
        const CSortedArray* array_ = nullptr;
        std::size_t block_ = 0;
        std::size_t slot_ = 0;
    };

    // Where the keys can be found by identifier (`lookup(owner, id)`); nullptr for none.
    // From then on a block whose keys are all exactly the ones `lookup` answers keeps
    // only its identifiers. The owner must answer the same key for every such entry for as
    // long as the entry is in the array: before a record's key changes, its entry must be
    // given its own key (HoldKey). Another owner may take over when it answers the same keys
    // (a copy of the records). Without a source every block keeps its keys.
    void SetKeySource(const void* owner, KeyLookup lookup) {
        if (lookup == nullptr) {
            for (Block& block : blocks_) {
                if (!block.keyed)
                    Materialize(block);
            }
        }
        keyOwner_ = lookup != nullptr ? owner : nullptr;
        keyLookup_ = lookup;
    }

    // How many entries keep a key of their own; the others read theirs from the key source.
    std::int64_t EntriesWithOwnKeys() const {
        std::int64_t count = 0;
        for (const Block& block : blocks_) {
            if (block.keyed)
                count += static_cast<std::int64_t>(SizeOf(block));
        }
        return count;
    }

    // Makes the entry carrying `id` (found as by FindId) keep its key itself, so that its
    // record may change. Nothing happens when there is no such entry.
    void HoldKey(std::int64_t id, const T& key) {
        const Place place = FindIdPlace(id, key);
        if (place.block < blocks_.size() && !blocks_[place.block].keyed)
            Materialize(blocks_[place.block]);
    }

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
            const auto equal = [&](const T& key) { return Order::Equal(key, entry.value); };
            const bool equalBefore = position >= 1 && WithKey(Previous(place), equal);
            const bool equalAfter = position < Count() && WithKey(place, equal);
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
            const auto equal = [&](const T& key) { return Order::Equal(key, entry.value); };
            return place.block < blocks_.size() && WithKey(place, equal) ? PositionOf(place) : -1;
        }
    }

    // Orders the whole array by key (quicksort round a median of three, insertion sort for
    // short ranges). The order of entries with equal keys is not kept.
    void SortAll();

    // Access.
    std::int64_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    // The entry at a position: a search over the blocks' start positions.
    Entry operator[](std::int64_t position) const { return EntryAt(PlaceOf(position)); }
    Entry Front() const { return EntryAt({0, 0}); }
    Entry Back() const { return EntryAt({blocks_.size() - 1, blocks_.back().ids.size() - 1}); }
    Iterator begin() const { return Iterator(this, 0, 0); }
    Iterator end() const { return Iterator(this, blocks_.size(), 0); }
    auto rbegin() const { return std::reverse_iterator<Iterator>(end()); }
    auto rend() const { return std::reverse_iterator<Iterator>(begin()); }
    // Empties the array (the key source stays).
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
    // Replaces the contents with `entries` in the order given, without searching: for a
    // reader that takes a whole stored order as it is (the same as appending each in turn).
    void Assign(std::vector<Entry>&& entries) { AssignInOrder(std::move(entries)); }
    void Reserve(std::size_t count) { blocks_.reserve(count / blockCapacity_ + 1); }

    // Appends every identifier to `ids`, in array order or (reverse) the other way round,
    // each converted to `Id` (the caller knows the identifiers fit).
    template <std::integral Id>
    void AppendIds(std::vector<Id>& ids, bool reverse) const;

    // Whether `holds(id)` is true for every entry's identifier, asked in array order up to
    // the first for which it is not. Reads the identifiers only.
    template <typename Pred>
    bool AllIds(Pred holds) const {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const Block& block = blocks_[b];
            for (std::size_t k = 0; k < SizeOf(block); ++k) {
                if (!holds(wideIds_ == 0 ? std::int64_t{block.ids[k]} : IdAt({b, k})))
                    return false;
            }
        }
        return true;
    }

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
    // O((n + m) log m) in place of the O(n m) of one insertion at a time. With
    // `keysFromSource` the caller vouches that every added key is the one the key source
    // gives for its identifier, which spares looking each one up.
    void InsertBatch(std::span<const Entry> added, std::vector<std::int64_t>* positions,
                     bool keysFromSource = false);

    // The CGreat indexes' list of distinct values (see the free function).
    void DistinctValues(std::vector<CMeasurField<std::u16string>>& list,
                        double& step) const requires std::same_as<T, CGreat> {
        kestrion::DistinctValues(*this, list, step);
    }

private:
    struct Block {
        // The entries with their keys, in a keyed block; empty in a block that leaves its
        // keys with the records.
        std::vector<Entry> entries;
        // The entries' identifiers as 16 bits, in every block; each entry's identifier
        // while wideIds_ is 0 (and always in a block without keys of its own, whose
        // identifiers are the records').
        std::vector<std::uint16_t> ids;
        bool keyed = true;
    };
    // A block and a slot in it. The end of the array is {blocks_.size(), 0}.
    struct Place {
        std::size_t block = 0;
        std::size_t slot = 0;
    };

    static bool IsShortId(std::int64_t id) { return id >= 0 && id <= 0xFFFF; }
    static std::size_t SizeOf(const Block& block) { return block.ids.size(); }

    // The key the source gives for an identifier of a block without keys of its own.
    T SourceKey(std::int64_t id) const {
        std::optional<T> key = keyLookup_(keyOwner_, id);
        // Such an identifier always has its record; a default key only keeps an array
        // whose owner broke that promise from reading past a value.
        return key ? T(std::move(*key)) : T{};
    }
    // Whether the source gives exactly the entry's key for its identifier.
    bool SourceGives(const Entry& entry) const {
        if (keyLookup_ == nullptr || !IsShortId(entry.id))
            return false;
        const std::optional<T> key = keyLookup_(keyOwner_, entry.id);
        return key && Order::Same(*key, entry.value);
    }
    // Calls `f` with the key at a place and answers what it answers.
    template <typename F>
    decltype(auto) WithKey(Place place, F&& f) const {
        const Block& block = blocks_[place.block];
        if (block.keyed)
            return f(block.entries[place.slot].value);
        const T key = SourceKey(block.ids[place.slot]);
        return f(key);
    }
    std::int64_t IdAt(Place place) const {
        const Block& block = blocks_[place.block];
        return block.keyed ? block.entries[place.slot].id : block.ids[place.slot];
    }
    Entry EntryAt(Place place) const {
        const Block& block = blocks_[place.block];
        if (block.keyed)
            return block.entries[place.slot];
        const std::uint16_t id = block.ids[place.slot];
        return Entry(id, SourceKey(id));
    }
    Entry LastEntry(std::size_t block) const {
        return EntryAt({block, SizeOf(blocks_[block]) - 1});
    }
    // Gives a block without keys of its own the keys its records give now.
    void Materialize(Block& block) {
        block.entries.reserve(blockCapacity_);
        for (const std::uint16_t id : block.ids) block.entries.emplace_back(id, SourceKey(id));
        block.keyed = true;
    }
    // The first slot of a block for which `before(key)` is false (the keys of a block are in
    // order, so those for which it is true come first).
    template <typename Before>
    std::size_t PartitionSlot(std::size_t b, Before before) const {
        const Block& block = blocks_[b];
        if (block.keyed) {
            const auto& entries = block.entries;
            return static_cast<std::size_t>(
                std::partition_point(entries.begin(), entries.end(),
                                     [&](const Entry& e) { return before(e.value); }) -
                entries.begin());
        }
        std::size_t lo = 0;
        std::size_t hi = block.ids.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (before(SourceKey(block.ids[mid]))) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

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
    // A new, empty last block; it keeps its keys unless the first entry it is to take has
    // its key from the source.
    void AppendBlock(const Entry& first, bool keyFromSource) {
        Block block;
        block.keyed = !keyFromSource;
        if (block.keyed)
            block.entries.reserve(blockCapacity_);
        block.ids.reserve(blockCapacity_);
        blocks_.push_back(std::move(block));
        fences_.push_back(first);
        AppendToTree();
    }
    void SetFence(std::size_t block) { fences_[block] = LastEntry(block); }
    Place Previous(Place place) const {
        if (place.slot > 0)
            return {place.block, place.slot - 1};
        return {place.block - 1, SizeOf(blocks_[place.block - 1]) - 1};
    }
    Place Normalised(Place place) const {
        if (place.block < blocks_.size() && place.slot == SizeOf(blocks_[place.block]))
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
        const std::size_t slot =
            PartitionSlot(block, [&](const T& k) { return Order::Before(k, key); });
        return Normalised({block, slot});
    }
    // The first entry whose key comes after `key`.
    Place UpperPlace(const T& key) const {
        const auto fence = std::partition_point(
            fences_.begin(), fences_.end(),
            [&](const Entry& last) { return !Order::Before(key, last.value); });
        if (fence == fences_.end())
            return EndPlace();
        const auto block = static_cast<std::size_t>(fence - fences_.begin());
        const std::size_t slot =
            PartitionSlot(block, [&](const T& k) { return !Order::Before(key, k); });
        return Normalised({block, slot});
    }
    Place FindIdPlace(std::int64_t id, const T& key) const;
    void InsertAt(Place place, const Entry& entry);
    void EraseAt(Place place);
    // Splits a full block into two halves.
    void Split(std::size_t block);
    // Joins a block that has shrunk to a quarter of the capacity with a neighbour it fits
    // with, so that the blocks stay few; whether it did.
    bool MergeIfSmall(std::size_t block);
    // Replaces the contents with entries already in array order, in full blocks. With
    // `keysFromSource` every key is known to be the source's; otherwise each block checks.
    void AssignInOrder(std::vector<Entry>&& entries, bool keysFromSource = false);
    // The positions of `entries` in ascending order of their identifiers (a counting sort;
    // an identifier outside 0..65535 sorts last).
    static std::vector<std::uint32_t> ByIdentifier(const std::vector<Entry>& entries);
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
    const void* keyOwner_ = nullptr;
    KeyLookup keyLookup_ = nullptr;
};

template <typename T>
template <std::integral Id>
void CSortedArray<T>::AppendIds(std::vector<Id>& ids, bool reverse) const {
    std::size_t at = ids.size();
    ids.resize(at + static_cast<std::size_t>(count_));
    if (wideIds_ > 0) {
        if (reverse) {
            for (std::size_t b = blocks_.size(); b-- > 0;) {
                for (std::size_t k = SizeOf(blocks_[b]); k-- > 0;)
                    ids[at++] = static_cast<Id>(IdAt({b, k}));
            }
        } else {
            for (std::size_t b = 0; b < blocks_.size(); ++b) {
                for (std::size_t k = 0; k < SizeOf(blocks_[b]); ++k)
                    ids[at++] = static_cast<Id>(IdAt({b, k}));
            }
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
        if (IdAt(place) == id)
            return place;
        place = Normalised({place.block, place.slot + 1});
    }
    const bool shortIds = wideIds_ == 0;
    if (shortIds && !IsShortId(id))
        return EndPlace();
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = blocks_[b];
        for (std::size_t k = 0; k < SizeOf(block); ++k) {
            if (shortIds ? block.ids[k] == id : IdAt({b, k}) == id)
                return {b, k};
        }
    }
    return EndPlace();
}

template <typename T>
void CSortedArray<T>::InsertAt(Place place, const Entry& entry) {
    const bool keyFromSource = SourceGives(entry);
    bool newBlocks = false;
    if (blocks_.empty()) {
        AppendBlock(entry, keyFromSource);
        place = {0, 0};
    } else if (place.block == blocks_.size()) {
        place = {blocks_.size() - 1, SizeOf(blocks_.back())};
    }
    if (SizeOf(blocks_[place.block]) >= blockCapacity_) {
        if (place.block + 1 == blocks_.size() && place.slot == SizeOf(blocks_.back())) {
            // Past the end of a full last block (an acquisition adding the newest record):
            // a new block, leaving the full one full.
            AppendBlock(entry, keyFromSource);
            place = {blocks_.size() - 1, 0};
        } else {
            Split(place.block);
            const std::size_t lower = SizeOf(blocks_[place.block]);
            if (place.slot > lower)
                place = {place.block + 1, place.slot - lower};
            newBlocks = true;
        }
    }
    Block& block = blocks_[place.block];
    if (!block.keyed && !keyFromSource)
        Materialize(block);
    if (block.keyed)
        block.entries.insert(block.entries.begin() + static_cast<std::ptrdiff_t>(place.slot),
                             entry);
    block.ids.insert(block.ids.begin() + static_cast<std::ptrdiff_t>(place.slot),
                     static_cast<std::uint16_t>(entry.id));
    if (place.slot + 1 == SizeOf(block))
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
    if (!IsShortId(IdAt(place)))
        --wideIds_;
    if (block.keyed)
        block.entries.erase(block.entries.begin() + static_cast<std::ptrdiff_t>(place.slot));
    block.ids.erase(block.ids.begin() + static_cast<std::ptrdiff_t>(place.slot));
    if (block.ids.empty()) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(place.block));
        fences_.erase(fences_.begin() + static_cast<std::ptrdiff_t>(place.block));
        RebuildTree();
        return;
    }
    if (place.slot == SizeOf(block))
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
    upper.keyed = blocks_[block].keyed;
    if (upper.keyed)
        upper.entries.reserve(blockCapacity_);
    upper.ids.reserve(blockCapacity_);
    {
        Block& lower = blocks_[block];
        const auto half = static_cast<std::ptrdiff_t>(SizeOf(lower) / 2);
        if (lower.keyed) {
            std::move(lower.entries.begin() + half, lower.entries.end(),
                      std::back_inserter(upper.entries));
            lower.entries.erase(lower.entries.begin() + half, lower.entries.end());
        }
        upper.ids.assign(lower.ids.begin() + half, lower.ids.end());
        lower.ids.erase(lower.ids.begin() + half, lower.ids.end());
    }
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
    Entry upperFence = LastEntry(block + 1);
    fences_.insert(fences_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upperFence));
    SetFence(block);
}

template <typename T>
bool CSortedArray<T>::MergeIfSmall(std::size_t block) {
    const auto size = [&](std::size_t b) { return SizeOf(blocks_[b]); };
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
    // Keys of their own in one of the two: in the joined block for all.
    if (into.keyed != from.keyed)
        Materialize(into.keyed ? from : into);
    if (into.keyed)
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
        const auto size = static_cast<std::int64_t>(SizeOf(blocks_[i - 1]));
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
        const std::size_t n = SizeOf(block);
        std::size_t kept = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t id = shortIds ? block.ids[k] : IdAt({b, k});
            if (marked(id)) {
                if (!IsShortId(id))
                    --wideIds_;
                continue;
            }
            if (kept != k) {
                if (block.keyed)
                    block.entries[kept] = std::move(block.entries[k]);
                block.ids[kept] = block.ids[k];
            }
            ++kept;
        }
        removed += n - kept;
        if (block.keyed) {
            block.entries.erase(block.entries.begin() + static_cast<std::ptrdiff_t>(kept),
                                block.entries.end());
        }
        block.ids.resize(kept);
        if (kept > 0) {
            if (keptBlocks != b)
                blocks_[keptBlocks] = std::move(block);
            ++keptBlocks;
        }
    }
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(keptBlocks), blocks_.end());
    fences_.clear();
    for (std::size_t b = 0; b < blocks_.size(); ++b) fences_.push_back(LastEntry(b));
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
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        Block& block = blocks_[b];
        if (block.keyed) {
            std::move(block.entries.begin(), block.entries.end(), std::back_inserter(all));
        } else {
            for (const std::uint16_t id : block.ids) all.emplace_back(id, SourceKey(id));
        }
    }
    RemoveAll();
    return all;
}

template <typename T>
void CSortedArray<T>::AssignInOrder(std::vector<Entry>&& entries, bool keysFromSource) {
    RemoveAll();
    const std::size_t n = entries.size();
    blocks_.reserve(n / blockCapacity_ + 1);
    fences_.reserve(n / blockCapacity_ + 1);
    // Which blocks must keep their keys: those holding an entry whose key the source does not
    // give. The entries are looked up in the order of their identifiers, so that the owner's
    // records are read front to back rather than at random.
    std::vector<std::uint8_t> keyed;
    if (keyLookup_ == nullptr) {
        keyed.assign(n / blockCapacity_ + 1, 1);
    } else {
        keyed.assign(n / blockCapacity_ + 1, 0);
        if (!keysFromSource) {
            for (const std::uint32_t k : ByIdentifier(entries)) {
                std::uint8_t& blockKeyed = keyed[k / blockCapacity_];
                if (blockKeyed == 0 && !SourceGives(entries[k]))
                    blockKeyed = 1;
            }
        }
    }
    for (std::size_t first = 0; first < n; first += blockCapacity_) {
        const std::size_t last = std::min(n, first + blockCapacity_);
        Block block;
        block.keyed = keyed[first / blockCapacity_] != 0;
        if (block.keyed)
            block.entries.reserve(blockCapacity_);
        block.ids.reserve(blockCapacity_);
        for (std::size_t k = first; k < last; ++k) {
            if (!IsShortId(entries[k].id))
                ++wideIds_;
            block.ids.push_back(static_cast<std::uint16_t>(entries[k].id));
            if (block.keyed)
                block.entries.push_back(std::move(entries[k]));
        }
        fences_.push_back(block.keyed ? block.entries.back() : entries[last - 1]);
        blocks_.push_back(std::move(block));
    }
    RebuildTree();
}

template <typename T>
std::vector<std::uint32_t> CSortedArray<T>::ByIdentifier(const std::vector<Entry>& entries) {
    constexpr std::size_t kBuckets = 0x10000 + 1;
    const auto bucket = [](std::int64_t id) {
        return IsShortId(id) ? static_cast<std::size_t>(id) : kBuckets - 1;
    };
    std::vector<std::uint32_t> start(kBuckets + 1, 0);
    for (const Entry& entry : entries) ++start[bucket(entry.id) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
        order[start[bucket(entries[k].id)]++] = static_cast<std::uint32_t>(k);
    return order;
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
                                  std::vector<std::int64_t>* positions, bool keysFromSource) {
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
        AssignInOrder(std::move(entries), keysFromSource);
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
        AssignInOrder(std::move(sorted), keysFromSource);
        return;
    }
    std::vector<Entry> merged;
    merged.reserve(static_cast<std::size_t>(Count()) + m);
    // std::merge takes equivalent entries from its first range first.
    std::merge(sorted.begin(), sorted.end(), begin(), end(), std::back_inserter(merged), before);
    AssignInOrder(std::move(merged));
}

}  // namespace kestrion
