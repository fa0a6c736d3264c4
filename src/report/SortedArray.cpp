#include "report/SortedArray.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>

#include "platform/Text.h"

namespace kestrion {

namespace {

// A damaged file can give a value any digit count; more decimals than this say nothing
// about a grid coordinate and would only make huge texts.
constexpr std::int64_t kMostFractionDigits = 100;

std::string FixedText(const CGreat& value) {
    // A negative count asks printf for its default precision.
    const int digits =
        static_cast<int>(std::clamp<std::int64_t>(value.maxDigits, -1, kMostFractionDigits));
    const double real = value.ToDouble();
    const int length = std::snprintf(nullptr, 0, "%.*f", digits, real);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", digits, real);
    return text;
}

}  // namespace

void DistinctValues(const CSortedArray<CGreat>& index,
                    std::vector<CMeasurField<std::u16string>>& list, double& step) {
    using Order = SortedKeyOrder<CGreat>;
    const std::size_t n = static_cast<std::size_t>(index.Count());
    if (n <= 1)
        return;
    std::vector<CMeasurField<CGreat>> entries;
    entries.reserve(n);
    for (const auto& entry : index) entries.push_back(entry);

    // The values one InsertUnique of each entry (in index order) into an empty sorted
    // array would keep, in that array's order. Such an array stays sorted, and each entry
    // lands at the start of the block of keys equivalent to its own, where it is dropped
    // only when that block's first entry has an equal key. So every block can be built on
    // its own: walk its entries in index order and keep those that differ from the one
    // kept last; the block then lists them newest first.
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    const auto before = [](const CMeasurField<CGreat>& a, const CMeasurField<CGreat>& b) {
        return Order::Before(a.value, b.value);
    };
    if (!std::is_sorted(entries.begin(), entries.end(), before)) {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return Order::Before(entries[a].value, entries[b].value);
        });
    }
    std::vector<const CMeasurField<CGreat>*> unique;
    unique.reserve(n);
    std::vector<const CMeasurField<CGreat>*> block;
    for (std::size_t first = 0; first < n;) {
        std::size_t last = first + 1;
        while (last < n &&
               !Order::Before(entries[order[first]].value, entries[order[last]].value)) {
            ++last;
        }
        block.clear();
        for (std::size_t k = first; k < last; ++k) {
            const auto* candidate = &entries[order[k]];
            if (!block.empty() && Order::Equal(block.back()->value, candidate->value))
                continue;
            block.push_back(candidate);
        }
        unique.insert(unique.end(), block.rbegin(), block.rend());
        first = last;
    }

    CGreat range = entries.back().value;
    step = (range - entries.front().value).ToDouble();

    std::string lastText = list.empty() ? std::string() : ToUtf8(list.back().value);
    for (const auto* entry : unique) {
        std::string text = FixedText(entry->value);
        if (!list.empty()) {
            if (text == lastText)
                continue;
            const double d =
                std::strtod(text.c_str(), nullptr) - std::strtod(lastText.c_str(), nullptr);
            if (d < step)
                step = d;
        }
        list.emplace_back(entry->id, FromUtf8(text));
        lastText = std::move(text);
    }
}

}  // namespace kestrion
