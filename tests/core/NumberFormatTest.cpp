#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/NumberFormat.h"
#include "platform/Text.h"

namespace kestrion {
namespace {

TEST(NumberFormatGrouping, LocaleTextBecomesTheIntegerForm) {
    struct Case {
        std::u16string text;
        unsigned expected;
    };
    const Case cases[] = {
        {u"3;0", 3},     // every group 3
        {u"3", 30},      // one group of 3, the rest ungrouped
        {u"3;2;0", 32},  // 3, then 2s
        {u"3;2", 320},   // 3, one 2, then ungrouped
        {u"0", 0},       // no grouping
        {u"", 0},        // no grouping either
        {u"1;2;3;4;5;6;7;8;0", 12345678},
    };
    for (const Case& c : cases) {
        unsigned grouping = 999;
        ASSERT_TRUE(CNumberFormat::GroupingFromText(c.text, grouping)) << ToUtf8(c.text);
        EXPECT_EQ(grouping, c.expected) << ToUtf8(c.text);
    }
    // More sizes than the integer form holds would overflow it.
    unsigned grouping = 999;
    EXPECT_FALSE(CNumberFormat::GroupingFromText(u"1;2;3;4;5;6;7;8;9", grouping));
    EXPECT_EQ(grouping, 999u);
}

// A stand-in locale: the items a test gives, and a failed read for the others.
std::map<LocaleItem, std::u16string> fakeLocale;

bool ReadFakeItem(LocaleItem item, std::u16string& value) {
    const auto found = fakeLocale.find(item);
    if (found == fakeLocale.end())
        return false;
    value = found->second;
    return true;
}

std::map<LocaleItem, std::u16string> GermanLikeItems() {
    return {{LocaleItem::Digits, u"3"},
            {LocaleItem::LeadingZero, u"0"},
            {LocaleItem::Grouping, u"3;0"},
            {LocaleItem::DecimalSeparator, u","},
            {LocaleItem::ThousandsSeparator, u"."},
            {LocaleItem::NegativeOrder, u"0"}};
}

TEST(NumberFormatInitialise, ReadsAllSixItems) {
    fakeLocale = GermanLikeItems();
    CNumberFormat format;
    ASSERT_TRUE(format.Initialise(&ReadFakeItem));
    EXPECT_EQ(format.format.digits, 3u);
    EXPECT_EQ(format.format.leadingZero, 0u);
    EXPECT_EQ(format.format.grouping, 3u);
    EXPECT_EQ(format.format.decimalSeparator, u",");
    EXPECT_EQ(format.format.thousandsSeparator, u".");
    EXPECT_EQ(format.format.negativeOrder, 0u);

    // The record is what the platform formatter takes, after the caller sets its digits.
    format.format.digits = 2;
    std::u16string out;
    ASSERT_TRUE(FormatLocaleNumber(u"-1234567.891", format.format, out));
    EXPECT_EQ(out, u"(1.234.567,89)");
}

TEST(NumberFormatInitialise, AnyFailedOrUnusableItemIsAFailure) {
    struct Case {
        const char* name;
        LocaleItem item;
        const char16_t* text;  // nullptr: the read fails
    };
    const Case cases[] = {
        {"missing digits", LocaleItem::Digits, nullptr},
        {"missing decimal", LocaleItem::DecimalSeparator, nullptr},
        {"missing negative order", LocaleItem::NegativeOrder, nullptr},
        {"non-numeric digits", LocaleItem::Digits, u"two"},
        {"empty leading zero", LocaleItem::LeadingZero, u""},
        {"overlong grouping", LocaleItem::Grouping, u"1;1;1;1;1;1;1;1;1;0"},
        {"overlong separator", LocaleItem::ThousandsSeparator, u"12345678901"},
    };
    for (const Case& c : cases) {
        fakeLocale = GermanLikeItems();
        if (c.text == nullptr) {
            fakeLocale.erase(c.item);
        } else {
            fakeLocale[c.item] = c.text;
        }
        CNumberFormat format;
        const structNumberFormat before = format.format;
        EXPECT_FALSE(format.Initialise(&ReadFakeItem)) << c.name;
        // The other items are still read; the bad one keeps its previous value.
        EXPECT_EQ(format.format.grouping, c.item == LocaleItem::Grouping ? before.grouping : 3u)
            << c.name;
        EXPECT_EQ(format.format.decimalSeparator,
                  c.item == LocaleItem::DecimalSeparator ? before.decimalSeparator : u",")
            << c.name;
        EXPECT_EQ(format.format.thousandsSeparator,
                  c.item == LocaleItem::ThousandsSeparator ? before.thousandsSeparator : u".")
            << c.name;
        EXPECT_EQ(format.format.digits, c.item == LocaleItem::Digits ? before.digits : 3u)
            << c.name;
    }
    // A separator of exactly ten characters still fits.
    fakeLocale = GermanLikeItems();
    fakeLocale[LocaleItem::ThousandsSeparator] = u"1234567890";
    CNumberFormat format;
    EXPECT_TRUE(format.Initialise(&ReadFakeItem));
    EXPECT_EQ(format.format.thousandsSeparator, u"1234567890");
}

TEST(NumberFormatInitialise, ReadsTheProcessLocale) {
    // The tests run with LC_ALL=C: no grouping, "." as the mark.
    CNumberFormat format;
    ASSERT_TRUE(format.Initialise());
    EXPECT_EQ(format.format.grouping, 0u);
    EXPECT_EQ(format.format.decimalSeparator, u".");
    EXPECT_EQ(format.format.thousandsSeparator, u"");
    EXPECT_EQ(format.format.leadingZero, 1u);
    EXPECT_EQ(format.format.negativeOrder, 1u);
}

}  // namespace
}  // namespace kestrion
