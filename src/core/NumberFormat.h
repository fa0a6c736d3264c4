// CNumberFormat: the user's locale number format as one record, read item by item from
// the locale and handed (usually with its digits changed) to FormatLocaleNumber.
#pragma once

#include <string>
#include <string_view>

#include "platform/Locale.h"

namespace kestrion {

class CNumberFormat {
public:
    // Reads one locale item; false when the locale does not provide it.
    using ItemReader = bool (*)(LocaleItem item, std::u16string& value);

    // The longest separator text the record takes.
    static constexpr std::size_t kMaxSeparatorLength = 10;

    // Reads all six items (from the current locale unless a reader is given). True only
    // when every read succeeded; an item that could not be read, or that does not make
    // sense (a non-numeric count, an over-long separator), keeps its previous value.
    bool Initialise(ItemReader read = &GetLocaleItem);

    // The locale grouping text ("3;0", "3", "3;2;0") as the record's integer form (3, 30,
    // 32): its digits 1-9 concatenated, times 10 unless the text ends in the digit 0.
    // False for a text with more group sizes than the integer form can hold.
    static bool GroupingFromText(std::u16string_view text, unsigned& grouping);

    structNumberFormat format;
};

}  // namespace kestrion
