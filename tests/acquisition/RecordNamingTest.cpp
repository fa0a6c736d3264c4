// Record names: temporary names during a cycle, final names, numbered names and the
// uniqueness test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/FakeMeterSide.h"
#include "acquisition/RunStateTestHook.h"
#include "platform/Text.h"

namespace kestrion::testing {
namespace {

TEST(FinalRecordNameTest, UnwrapsTemporaryNamesOnly) {
    struct Case {
        std::u16string name;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {u"Temp~0003~Rock", u"Rock"},
        {u"Temp~0003~", u"0003"},  // no ID entered: the number is the name
        {u"Temp~0012~Rock*02", u"Rock*02"},
        {u"Temp~0004~a~b", u"a~b"},  // split at the first "~" only
        {u"Temp~12345~Core_0007", u"Core_0007"},
        {u"Rock", u"Rock"},
        {u"Rock*01", u"Rock*01"},
        {u"", u""},
        // An operator's own name containing "Temp" is no temporary name; it must survive a
        // second pass (a repeat continues a final name).
        {u"SoilTemp3", u"SoilTemp3"},
        {u"Temperature", u"Temperature"},
        {u"Temp~0001~Temperature", u"Temperature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        EXPECT_EQ(FinalRecordName(c.name), c.expected);
        EXPECT_EQ(FinalRecordName(FinalRecordName(c.name)), c.expected);
    }
}

class NamingTest : public RunFixture {};

TEST_F(NamingTest, NameExistsIsACaseSensitiveSubstringTest) {
    StoreNamed(u"Temp~0001~Rock");
    StoreNamed(u"core_A");
    struct Case {
        std::u16string text;
        bool exists;
    };
    for (const Case& c :
         {Case{u"Rock", true}, Case{u"rock", false}, Case{u"ore_", true},
          Case{u"Temp~0001~Rock", true}, Case{u"Sand", false}, Case{u"core_AB", false},
          // No record name clashes with an empty ID.
          Case{u"", false}}) {
        SCOPED_TRACE(ToUtf8(c.text));
        EXPECT_EQ(NameExists(doc.store, c.text), c.exists);
    }
    doc.store.Clear();
    EXPECT_FALSE(NameExists(doc.store, u"Rock"));
}

TEST_F(NamingTest, NextNumberedName) {
    struct Case {
        const char* what;
        std::vector<std::u16string> stored;
        std::u16string name;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"next after the highest", {u"Rock_0002"}, u"Rock", u"Rock_0003"},
        {"no relatives", {}, u"Sand", u"Sand_0001"},
        {"a tail that is no number", {u"core_A"}, u"core_A", u"core_0001"},
        {"the highest of several",
         {u"Rock_0002", u"Rock_0010", u"Rock_0003"},
         u"Rock_5",
         u"Rock_0011"},
        {"inside a temporary name", {u"Temp~0002~Rock_0004"}, u"Rock", u"Rock_0005"},
        {"from the first occurrence", {u"XRock_0006"}, u"Rock", u"Rock_0007"},
        {"another head", {u"Rocky_0009"}, u"Rock", u"Rock_0001"},
        {"zero does not count", {u"Rock_0"}, u"Rock", u"Rock_0001"},
        {"empty tail does not count", {u"Rock_"}, u"Rock", u"Rock_0001"},
        {"32-bit overflow does not count",
         {u"Rock_99999999999", u"Rock_0004"},
         u"Rock",
         u"Rock_0005"},
        {"the largest 32-bit value does not count", {u"Rock_2147483647"}, u"Rock", u"Rock_0001"},
        {"negative numbers do not count", {u"Rock_-3"}, u"Rock", u"Rock_0001"},
        {"leading digits", {u"Rock_12abc"}, u"Rock", u"Rock_0013"},
        {"more than four digits", {u"Rock_12345"}, u"Rock", u"Rock_12346"},
        {"only the first underscore splits", {u"Rock_0003_B"}, u"Rock_B", u"Rock_0004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc.store.Clear();
        for (const auto& name : c.stored) StoreNamed(name);
        EXPECT_EQ(NextNumberedName(doc.store, c.name), c.expected);
    }
}

TEST_F(NamingTest, TemporaryNameOfANewSample) {
    ArrangeState(run).recordName = u"Rock";
    EXPECT_EQ(run.BuildRecordName(), u"Temp~0001~Rock");
    for (int i = 0; i < 11; ++i) StoreNamed(u"x");
    EXPECT_EQ(run.BuildRecordName(), u"Temp~0012~Rock");
    ArrangeState(run).recordName.clear();
    EXPECT_EQ(run.BuildRecordName(), u"Temp~0012~");
    EXPECT_EQ(FinalRecordName(run.BuildRecordName()), u"0012");
}

// In repeat mode the new sample continues the previous record's name, as the store holds it
// (the opening of the group renamed it), up to its first "*".
TEST_F(NamingTest, RepeatContinuesThePreviousName) {
    const std::int64_t id = StoreNamed(u"Temp~0001~Rock*01");
    ArrangeState(run).lastMeasurement.recordId = id;
    ArrangeState(run).lastMeasurement.kind = MEAS_SUSCEPTIBILITY;
    ArrangeState(run).lastMeasurement.name = u"Temp~0001~Rock";
    ArrangeState(run).recordName = u"Other";
    for (int mode : {kPromptModeRepeat, kPromptModeRepeatAgain}) {
        ArrangeState(run).promptMode = mode;
        EXPECT_EQ(run.BuildRecordName(), u"Temp~0001~Rock");
    }
    // Not stored (any more): the copy the run kept.
    ArrangeState(run).lastMeasurement.recordId = 99;
    ArrangeState(run).lastMeasurement.name = u"Sand*03";
    EXPECT_EQ(run.BuildRecordName(), u"Sand");
    ArrangeState(run).promptMode = kPromptModeNormal;
    EXPECT_EQ(run.BuildRecordName(), u"Temp~0002~Other");
}

}  // namespace
}  // namespace kestrion::testing
