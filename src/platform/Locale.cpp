/*
 * Reads number-format items from the C library's current locale through localeconv and gives them
 * in LocaleItem's textual forms. Leading zero and negative order have no lconv field and are
 * answered with fixed values. FormatLocaleNumber parses a plain decimal text, rounds it, groups
 * its integer digits according to a numeric grouping code, and then applies the negative pattern.
 * Calendar text is produced by strftime.
 */
#include "platform/Locale.h"

#include <climits>
#include <clocale>
#include <cstdio>

#include "platform/Text.h"

namespace kestrion {

namespace {

// POSIX grouping: each byte a group size, CHAR_MAX ends grouping, the end of the string
// repeats the last size. The textual form ends in ";0" exactly when the last repeats.
std::u16string GroupingText(const char* grouping) {
    // No grouping at all gives "0".
    if (grouping == nullptr || *grouping == '\0' || *grouping == CHAR_MAX)
        return u"0";
    std::u16string text;
    const char* p = grouping;
    for (; *p != '\0' && *p != CHAR_MAX; ++p) {
        if (!text.empty())
            text += u';';
        // Each byte is written as its decimal size. For example, bytes {3} followed by the
        // terminator give "3;0", and bytes {3, CHAR_MAX} give "3".
        text += FromUtf8(std::to_string(static_cast<int>(*p)));
    }
    // Stopping at the terminator means the last size repeats; stopping at CHAR_MAX means it does
    // not.
    if (*p == '\0')
        text += u";0";
    return text;
}

// Group sizes from the decimal point leftwards; `repeatLast` when the last size repeats.
void GroupSizes(unsigned grouping, std::u16string& sizes, bool& repeatLast) {
    // Example: 32 gives sizes {3,2} with repeat, and 30 gives {3} without repeat. A lone 0 keeps
    // the size {0}, which the formatter treats as no grouping.
    std::string digits = std::to_string(grouping);
    repeatLast = true;
    if (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        repeatLast = false;
    }
    sizes.clear();
    for (char c : digits) sizes.push_back(static_cast<char16_t>(c - '0'));
}

}  // namespace

bool GetLocaleItem(LocaleItem item, std::u16string& value) {
    const std::lconv* lc = std::localeconv();
    if (lc == nullptr)
        return false;
    switch (item) {
        case LocaleItem::Digits:
            // The C library has no non-monetary digits item; the monetary one is the
            // closest, and two digits is the usual default.
            value = lc->frac_digits == CHAR_MAX ? u"2" : FromUtf8(std::to_string(lc->frac_digits));
            return true;
        case LocaleItem::LeadingZero:
            value = u"1";
            return true;
        case LocaleItem::Grouping:
            value = GroupingText(lc->grouping);
            return true;
        case LocaleItem::DecimalSeparator:
            value = FromUtf8(lc->decimal_point != nullptr ? lc->decimal_point : ".");
            // An empty decimal point falls back to ".". An empty thousands separator is returned
            // as it is.
            if (value.empty())
                value = u".";
            return true;
        case LocaleItem::ThousandsSeparator:
            value = FromUtf8(lc->thousands_sep != nullptr ? lc->thousands_sep : "");
            return true;
        case LocaleItem::NegativeOrder:
            value = u"1";
            return true;
    }
    // This is reached only for a value outside the enum.
    return false;
}

bool FormatLocaleNumber(std::u16string_view text, const structNumberFormat& format,
                        std::u16string& out) {
    // The locale's digits item never exceeds 9; a larger count is a caller's mistake and
    // must not become an allocation of that many zeros.
    if (format.digits > kMaxLocaleDigits)
        return false;
    bool negative = false;
    size_t i = 0;
    // Only a leading '-' is accepted; "+" or spaces make the input fail below.
    if (i < text.size() && text[i] == u'-')
        negative = true, ++i;
    std::string intDigits, fracDigits;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= u'0' && c <= u'9') {
            (point ? fracDigits : intDigits).push_back(static_cast<char>(c));
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // "", "-" and "." are rejected; "5." and ".5" are accepted.
    if (intDigits.empty() && fracDigits.empty())
        return false;

    // Round half away from zero to the requested fractional digits.
    const size_t keep = format.digits;
    // Only the first dropped digit decides the rounding. With 2 digits, "1.2349" gives "1.23",
    // while "9.995" carries through "99" and "9" to give "10.00".
    bool carry = fracDigits.size() > keep && fracDigits[keep] >= '5';
    // The resize also pads the fraction: "1.5" with 3 digits becomes "500".
    fracDigits.resize(keep, '0');
    for (size_t k = fracDigits.size(); carry && k-- > 0;) {
        if (fracDigits[k] == '9') {
            fracDigits[k] = '0';
        } else {
            ++fracDigits[k];
            carry = false;
        }
    }
    for (size_t k = intDigits.size(); carry && k-- > 0;) {
        if (intDigits[k] == '9') {
            intDigits[k] = '0';
        } else {
            ++intDigits[k];
            carry = false;
        }
    }
    if (carry)
        intDigits.insert(intDigits.begin(), '1');
    const size_t firstNonZero = intDigits.find_first_not_of('0');
    intDigits = firstNonZero == std::string::npos ? std::string() : intDigits.substr(firstNonZero);
    // isZero is computed after rounding, so "-0.001" with 2 digits gives "0.00" with no sign.
    bool isZero = intDigits.empty() && fracDigits.find_first_not_of('0') == std::string::npos;
    // When leadingZero is 0, "0.5" gives ".5". When no fractional digits remain, "0" is still
    // written, so the number is never empty.
    if (intDigits.empty() && (format.leadingZero != 0 || fracDigits.empty()))
        intDigits.assign(1, '0');

    // Group the integer digits from the right.
    std::u16string sizes;
    bool repeatLast = true;
    GroupSizes(format.grouping, sizes, repeatLast);
    std::u16string grouped;
    size_t end = intDigits.size();
    // Example: "1234567" with grouping 32 takes 567, then 34, then 12 by repeating, giving
    // "12,34,567". With grouping 30 it gives "1234,567".
    for (size_t k = 0; end > 0; ++k) {
        size_t size = end;
        if (k < sizes.size()) {
            size = sizes[k];
        } else if (repeatLast && !sizes.empty()) {
            size = sizes.back();
        }
        // A size of 0, or a size larger than the digits left, takes all the remaining digits.
        if (size == 0 || size > end)
            size = end;
        const std::u16string part = FromUtf8(std::string_view(intDigits).substr(end - size, size));
        grouped = grouped.empty() ? part : part + format.thousandsSeparator + grouped;
        end -= size;
    }
    std::u16string number = grouped;
    if (!fracDigits.empty())
        number += format.decimalSeparator + FromUtf8(fracDigits);

    if (!negative || isZero) {
        out = number;
        return true;
    }
    switch (format.negativeOrder) {
        case 0:
            out = u"(" + number + u")";
            break;
        case 2:
            out = u"- " + number;
            break;
        case 3:
            out = number + u"-";
            break;
        case 4:
            out = number + u" -";
            break;
        // Order 1 and any value outside 0 to 4 put a plain '-' in front.
        default:
            out = u"-" + number;
            break;
    }
    return true;
}

bool FormatCalendarTime(const char* pattern, const std::tm& time, std::u16string& out) {
    char buffer[256];
    // strftime returns 0 both when the 256-byte buffer is too small and when the result is empty,
    // so both cases fail.
    const size_t n = std::strftime(buffer, sizeof buffer, pattern, &time);
    if (n == 0)
        return false;
    out = FromUtf8(std::string_view(buffer, n));
    return true;
}

const char* LongDatePattern() {
    // The field order is fixed; only the weekday and month names come from the locale through
    // strftime.
    return "%A, %d %B %Y";
}

}  // namespace kestrion
