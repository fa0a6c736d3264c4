#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/PeriodChoices.h"
#include "acquisition/ScriptedOperator.h"
#include "platform/Text.h"
#include "report/Command.h"

namespace kestrion {
namespace {

TEST(PeriodLists, TextsAndMillisecondsOffered) {
    const std::vector<structPeriodChoice> longList = {
        {u"0.1 sec", 100, false},   {u"0.5 sec", 500, false},   {u"1   sec", 1000, false},
        {u"2   sec", 2000, false},  {u"5   sec", 5000, false},  {u"10  sec", 10000, false},
        {u"30  sec", 30000, false}, {u"1  min", 60000, false},  {u"2  min", 120000, false},
        {u"5  min", 300000, false}, {u"Manual Entry", 0, true},
    };
    const std::vector<structPeriodChoice> shortList = {{u"1   sec", 1000, false},
                                                       {u"10  sec", 10000, false}};
    EXPECT_EQ(LongPeriodList(), longList);
    EXPECT_EQ(ShortPeriodList(), shortList);

    // A first-generation meter measures only at 1 s and 10 s; the program times delays.
    EXPECT_EQ(PeriodListFor(true, CMD_BLANK), shortList);
    EXPECT_EQ(PeriodListFor(true, CMD_SAMPLE), shortList);
    EXPECT_EQ(PeriodListFor(true, CMD_DELAY), longList);
    EXPECT_EQ(PeriodListFor(false, CMD_SAMPLE_HF), longList);
    EXPECT_EQ(PeriodListFor(false, CMD_DELAY), longList);
}

struct PeriodCase {
    const char* answer;
    bool accepted;
    std::uint32_t milliseconds;
};

TEST(ManualPeriod, ReadsTypedPeriods) {
    const PeriodCase cases[] = {
        {"2.5 m", true, 150000},
        {"90s", true, 90000},
        // "s" is looked for first, anywhere: this is 2 seconds.
        {"2 hours", true, 2000},
        {"5 mins", true, 5000},
        // Then "m" before "h", wherever they stand.
        {"1 hr 30 min", true, 60000},
        {"1 h", true, 3600000},
        {"1 min", true, 60000},
        {"0.1s", true, 100},
        {"2.5 M", true, 150000},
        {"  3  s", true, 3000},
        {".5s", true, 500},
        {"+2s", true, 2000},
        {"1e3s", true, 1000000},
        {"2e m", true, 120000},  // an "e" without digits ends the number
        {"1,5 m", true, 60000},  // "," is not a decimal mark: reading stops there
        {"3.7x s", true, 3700},  // reading stops at the first character that cannot go on
        {"0.0004s", true, 0},    // truncated to whole milliseconds
        {"1e-400s", true, 0},    // too small to matter, not an error
        // No number before the letter reads as 0, and the answer still becomes an entry.
        {"fast", true, 0},
        {"inf s", true, 0},
        {"nan s", true, 0},
        {"0x10s", true, 0},
        // Refused: too short, no unit letter, empty.
        {"5", false, 0},
        {"s", false, 0},
        {"", false, 0},
        {"30", false, 0},
        {"12.5 x", false, 0},
        // Refused: negative, or beyond what a 32-bit period holds. The product is taken in
        // single precision, so 2147483 s becomes 2147483008 ms.
        {"-1s", false, 0},
        {"-0.0004s", false, 0},
        {"2147483s", true, 2147483008u},
        {"2147484s", false, 0},
        {"596 h", true, 2145600000u},
        {"597 h", false, 0},
        {"1e400s", false, 0},
        {"99999999999999999999999999999999999999999999 m", false, 0},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.answer);
        const structManualPeriod period = ParseManualPeriod(FromUtf8(c.answer));
        EXPECT_EQ(period.accepted, c.accepted);
        EXPECT_EQ(period.milliseconds, c.milliseconds);
    }
}

TEST(ManualPeriod, AcceptedAnswerIsListedLowercased) {
    EXPECT_EQ(ParseManualPeriod(u"2.5 M").text, u"2.5 m");
    EXPECT_EQ(ParseManualPeriod(u"90S").text, u"90s");
    EXPECT_EQ(ParseManualPeriod(u" 2 Hours ").text, u" 2 hours ");
}

// The decimal mark of a typed period is "." whatever the process locale says.
TEST(ManualPeriod, DecimalMarkDoesNotFollowTheLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* commaLocale = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            commaLocale = name;
            break;
        }
    }
    if (commaLocale == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    const structManualPeriod dot = ParseManualPeriod(u"2.5 m");
    const structManualPeriod comma = ParseManualPeriod(u"2,5 m");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(dot.accepted);
    EXPECT_EQ(dot.milliseconds, 150000u) << commaLocale;
    EXPECT_EQ(comma.milliseconds, 120000u) << commaLocale;
}

TEST(ManualPeriod, AsksTheOperatorOnce) {
    ScriptedOperator owner;
    owner.QueueText(u"2.5 m");
    const structManualPeriod period = AskManualPeriod(owner);
    ASSERT_EQ(owner.textQuestions.size(), 1u);
    EXPECT_EQ(owner.textQuestions[0].question,
              u"Please enter a time period, followed by 's', 'm' or 'h' ");
    EXPECT_EQ(owner.textQuestions[0].answer, u"");
    EXPECT_FALSE(owner.textQuestions[0].requireAnswer);
    EXPECT_TRUE(period.accepted);
    EXPECT_EQ(period.milliseconds, 150000u);
    EXPECT_TRUE(owner.shown.empty());

    ScriptedOperator cancelling;
    cancelling.QueueText(std::nullopt);
    const structManualPeriod cancelled = AskManualPeriod(cancelling);
    EXPECT_FALSE(cancelled.accepted);
    EXPECT_EQ(cancelled.milliseconds, 0u);
}

TEST(ManualPeriod, InsertedWhereManualEntryStood) {
    std::vector<structPeriodChoice> list = LongPeriodList();
    const std::size_t first = InsertManualPeriod(list, ParseManualPeriod(u"90s"));
    EXPECT_EQ(first, 10u);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[10], (structPeriodChoice{u"90s", 90000, false}));
    EXPECT_TRUE(list[11].manualEntry);

    // A second typed period goes just above "Manual Entry" again, below the first one.
    const std::size_t second = InsertManualPeriod(list, ParseManualPeriod(u"2.5 m"));
    EXPECT_EQ(second, 11u);
    EXPECT_EQ(list[11], (structPeriodChoice{u"2.5 m", 150000, false}));
    EXPECT_EQ(list[12].text, u"Manual Entry");

    // A list without "Manual Entry" takes it at its end.
    std::vector<structPeriodChoice> shortList = ShortPeriodList();
    EXPECT_EQ(InsertManualPeriod(shortList, ParseManualPeriod(u"3s")), 2u);
    EXPECT_EQ(shortList.back(), (structPeriodChoice{u"3s", 3000, false}));
}

}  // namespace
}  // namespace kestrion
