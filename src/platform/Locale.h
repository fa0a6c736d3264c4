// The process locale as the rest of the program sees it: the user's number-format items,
// a number formatter with grouping and separators, and calendar-time formatting.
// Everything is read from the C library's current locale (setlocale in main()).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kestrion {

// The locale items a number format is made of, in their textual form: digits "2",
// leading zero "1", grouping "3;0" (group sizes from the decimal point leftwards; a final
// ";0" repeats the last size), separators, and the negative-number pattern "1" (-1.1).
enum class LocaleItem {
    Digits,
    LeadingZero,
    Grouping,
    DecimalSeparator,
    ThousandsSeparator,
    NegativeOrder
};

// False when the locale does not provide the item.
bool GetLocaleItem(LocaleItem item, std::u16string& value);

// The most fractional digits a number format may ask for.
inline constexpr unsigned kMaxLocaleDigits = 9;

// A number format record handed to FormatLocaleNumber.
struct structNumberFormat {
    unsigned digits = 2;       // fractional digits (at most 9); the value is rounded to them
    unsigned leadingZero = 1;  // "0.5" rather than ".5"
    unsigned grouping = 3;     // 3 = "3;0", 32 = "3;2;0", 30 = "3" (no repetition)
    std::u16string decimalSeparator = u".";
    std::u16string thousandsSeparator = u",";
    unsigned negativeOrder = 1;  // 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -"
};

// Formats a plain decimal text ("-1234.5678": optional '-', digits, optional '.' and
// digits) with the record. False, with `out` untouched, for any other input or for a
// record asking for more than kMaxLocaleDigits fractional digits.
bool FormatLocaleNumber(std::u16string_view plainDecimal, const structNumberFormat& format,
                        std::u16string& out);

// strftime in the current locale. False when the result does not fit or is empty.
bool FormatCalendarTime(const char* pattern, const std::tm& time, std::u16string& out);

// The locale's long date pattern (weekday, day, month name, year).
const char* LongDatePattern();

}  // namespace kestrion
