/*
 * Builds the locale number-format record from six items fetched through a reader, parsing counts
 * and the grouping text into integers. A failed item keeps its field and reading carries on; the
 * result says whether all succeeded.
 */
#include "core/NumberFormat.h"

namespace kestrion {

namespace {

// A whole decimal number of at most nine digits (the counts and codes of a number format).
bool ParseCount(std::u16string_view text, unsigned& value) {
    // Nine digits keep the value below 10^9, so the accumulation never overflows a 32-bit
    // unsigned.
    if (text.empty() || text.size() > 9)
        return false;
    unsigned result = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + static_cast<unsigned>(c - u'0');
    }
    value = result;
    return true;
}

}  // namespace

bool CNumberFormat::GroupingFromText(std::u16string_view text, unsigned& grouping) {
    // Eight sizes times ten still fits an unsigned; real locales use one to three.
    constexpr int kMaxSizes = 8;
    unsigned result = 0;
    int sizes = 0;
    for (char16_t c : text) {
        // Separators and the digit 0 are skipped, so only sizes 1-9 are concatenated: "3;2;0"
        // gives 3, then 32.
        if (c < u'1' || c > u'9')
            continue;
        if (++sizes > kMaxSizes)
            return false;
        result = result * 10 + static_cast<unsigned>(c - u'0');
    }
    // "3" becomes 30 while "3;2;0" stays 32; an empty text yields 0 and still succeeds.
    if (text.empty() || text.back() != u'0')
        result *= 10;
    grouping = result;
    return true;
}

bool CNumberFormat::Initialise(ItemReader read) {
    bool allRead = true;
    // Shared by every read; each lambda parses or copies it before the next read replaces it.
    std::u16string text;

    auto readCount = [&](LocaleItem item, unsigned& field) {
        unsigned value = 0;
        if (read(item, text) && ParseCount(text, value)) {
            field = value;
        } else {
            allRead = false;
        }
    };
    auto readSeparator = [&](LocaleItem item, std::u16string& field) {
        if (read(item, text) && text.size() <= kMaxSeparatorLength) {
            field = text;
        } else {
            allRead = false;
        }
    };

    readCount(LocaleItem::Digits, format.digits);
    readCount(LocaleItem::LeadingZero, format.leadingZero);
    unsigned grouping = 0;
    if (read(LocaleItem::Grouping, text) && GroupingFromText(text, grouping)) {
        format.grouping = grouping;
    } else {
        allRead = false;
    }
    readSeparator(LocaleItem::DecimalSeparator, format.decimalSeparator);
    readSeparator(LocaleItem::ThousandsSeparator, format.thousandsSeparator);
    readCount(LocaleItem::NegativeOrder, format.negativeOrder);
    return allRead;
}

}  // namespace kestrion
