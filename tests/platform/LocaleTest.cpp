/*
 * Tests FormatLocaleNumber, which rewrites a plain decimal string using a format record. The
 * record gives fraction digits, grouping code, separators, negative order and a leading-zero
 * switch. Tests also cover GetLocaleItem, which reads those items from the current locale as text.
 * Formatting either writes the whole result to out and returns true, or returns false and leaves
 * out as it was. For that reason every case starts out with a marker value.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Locale.h"
#include "platform/Text.h"

namespace kestrion {
namespace {

// Format records are built explicitly, so these tests never depend on installed locales.
structNumberFormat Record(unsigned digits, unsigned grouping = 0, std::u16string decimal = u".",
                          std::u16string thousands = u",", unsigned negativeOrder = 1,
                          unsigned leadingZero = 1) {
    // With only digits given, the record has no grouping, '.' and ',' separators, negative order 1
    // (a leading '-') and the leading zero on.
    structNumberFormat f;
    f.digits = digits;
    f.leadingZero = leadingZero;
    f.grouping = grouping;
    f.decimalSeparator = std::move(decimal);
    f.thousandsSeparator = std::move(thousands);
    f.negativeOrder = negativeOrder;
    return f;
}

struct FormatCase {
    const char* name;
    std::u16string input;
    structNumberFormat format;
    std::u16string expected;
};

TEST(LocaleNumberFormat, FormatsWithTheRecord) {
    // Worked grouping: under 32, 123456789 takes 789 first and then pairs 56, 34, 12, giving
    // 12,34,56,789. Under 30, 1234567 takes one group 567 and leaves 1234 whole. At 3 digits,
    // 999999.9996 rounds to 1000000.000, and that carry adds a third separator.
    const FormatCase cases[] = {
        // Grouping: 3 repeats, 30 groups once, 32 is 3 then 2s, 0 never groups.
        {"grouping 3", u"1234567.891", Record(2, 3), u"1,234,567.89"},
        {"grouping 30", u"1234567.891", Record(2, 30), u"1234,567.89"},
        {"grouping 32", u"123456789", Record(0, 32), u"12,34,56,789"},
        {"grouping 0", u"1234567", Record(0, 0), u"1234567"},
        {"short number not grouped", u"123", Record(0, 3), u"123"},
        {"exactly one group", u"123456", Record(0, 3), u"123,456"},
        // Separators of any length, swapped or non-ASCII.
        {"comma decimal", u"1234567.5", Record(1, 3, u",", u"."), u"1.234.567,5"},
        {"no-break space", u"1234567", Record(0, 3, u".", u"\u00a0"), u"1\u00a0234\u00a0567"},
        {"long separators", u"12345.6", Record(1, 3, u"<dec>", u"'^'"), u"12'^'345<dec>6"},
        {"empty thousands", u"1234567", Record(0, 3, u".", u""), u"1234567"},
        // Rounding half away from zero, with carries through every digit.
        {"round down", u"1.2344", Record(3), u"1.234"},
        {"round up", u"1.2345", Record(3), u"1.235"},
        {"carry into whole", u"9.9996", Record(3), u"10.000"},
        {"carry adds a group", u"999999.9996", Record(3, 3), u"1,000,000.000"},
        {"half to none", u"2.5", Record(0), u"3"},
        {"negative half", u"-2.5", Record(0), u"-3"},
        {"pads digits", u"1.2", Record(4), u"1.2000"},
        {"no fraction given", u"5.", Record(2), u"5.00"},
        {"whole number", u"42", Record(2), u"42.00"},
        {"leading zeros dropped", u"007.5", Record(1), u"7.5"},
        // Zero: a value that rounds to zero loses its sign.
        {"rounds to zero", u"-0.0004", Record(3), u"0.000"},
        {"negative rounds away", u"-0.0005", Record(3), u"-0.001"},
        {"negative zero", u"-0", Record(1), u"0.0"},
        // Leading zero.
        {"leading zero on", u".5", Record(2), u"0.50"},
        {"leading zero off", u".5", Record(2, 0, u".", u",", 1, 0), u".50"},
        {"leading zero off, no digits", u"0.4", Record(0, 0, u".", u",", 1, 0), u"0"},
        {"negative without leading zero", u"-.5", Record(1, 0, u".", u",", 1, 0), u"-.5"},
        // Negative orders.
        {"order 0", u"-1234.5", Record(1, 3, u".", u",", 0), u"(1,234.5)"},
        {"order 1", u"-1234.5", Record(1, 3, u".", u",", 1), u"-1,234.5"},
        {"order 2", u"-1234.5", Record(1, 3, u".", u",", 2), u"- 1,234.5"},
        {"order 3", u"-1234.5", Record(1, 3, u".", u",", 3), u"1,234.5-"},
        {"order 4", u"-1234.5", Record(1, 3, u".", u",", 4), u"1,234.5 -"},
        {"unknown order", u"-1.5", Record(1, 0, u".", u",", 9), u"-1.5"},
    };
    // Results are compared as UTF-8 so that non-ASCII separators such as the no-break space are
    // checked byte for byte.
    for (const FormatCase& c : cases) {
        std::u16string out = u"untouched";
        ASSERT_TRUE(FormatLocaleNumber(c.input, c.format, out)) << c.name;
        EXPECT_EQ(ToUtf8(out), ToUtf8(c.expected)) << c.name;
    }
}

TEST(LocaleNumberFormat, RefusesAnythingButAPlainDecimal) {
    // Only an optional leading '-', ASCII digits and at most one '.' with at least one digit are
    // accepted. A lone "-" or ".", '+', spaces, exponents, commas, words and non-ASCII text are
    // all refused.
    const std::u16string malformed[] = {u"",    u"-",   u".",   u"-.",    u"1.2.3", u"1e5",
                                        u"+1",  u"1,5", u" 1",  u"1 ",    u"--1",   u"1-",
                                        u"nan", u"inf", u"12a", u"\u0661"};
    for (const std::u16string& input : malformed) {
        std::u16string out = u"untouched";
        EXPECT_FALSE(FormatLocaleNumber(input, Record(2, 3), out)) << ToUtf8(input);
        EXPECT_EQ(out, u"untouched") << ToUtf8(input);
    }
}

TEST(LocaleNumberFormat, RefusesMoreFractionalDigitsThanTheRecordAllows) {
    // The record's digits count comes from the caller; an absurd count must not turn into
    // an allocation of that many zeros.
    std::u16string out = u"untouched";
    // Nine fraction digits is the largest count accepted, so 1.5 becomes 1.500000000; a count of
    // 10 or more returns false without writing out.
    EXPECT_FALSE(FormatLocaleNumber(u"1.5", Record(4000000000u), out));
    EXPECT_FALSE(FormatLocaleNumber(u"1.5", Record(10), out));
    EXPECT_EQ(out, u"untouched");
    ASSERT_TRUE(FormatLocaleNumber(u"1.5", Record(9), out));
    EXPECT_EQ(out, u"1.500000000");
}

TEST(LocaleItems, CLocaleGivesThePlainFormat) {
    // The tests run with LC_ALL=C.
    std::u16string value;
    // Under the C locale the items read as '.' decimal, an empty thousands separator, grouping
    // "0", 2 digits, leading zero 1 and negative order 1.
    ASSERT_TRUE(GetLocaleItem(LocaleItem::DecimalSeparator, value));
    EXPECT_EQ(value, u".");
    ASSERT_TRUE(GetLocaleItem(LocaleItem::ThousandsSeparator, value));
    EXPECT_EQ(value, u"");
    ASSERT_TRUE(GetLocaleItem(LocaleItem::Grouping, value));
    EXPECT_EQ(value, u"0");
    ASSERT_TRUE(GetLocaleItem(LocaleItem::Digits, value));
    EXPECT_EQ(value, u"2");
    ASSERT_TRUE(GetLocaleItem(LocaleItem::LeadingZero, value));
    EXPECT_EQ(value, u"1");
    ASSERT_TRUE(GetLocaleItem(LocaleItem::NegativeOrder, value));
    EXPECT_EQ(value, u"1");
}

}  // namespace
}  // namespace kestrion
