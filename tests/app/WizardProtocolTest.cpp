// The protocol editor of the wizard's measuring page and of the measuring settings dialog:
// the proposed protocols, the lists, typed periods, "Add" under the protocol rules, the
// lines, "Remove" and the cycles.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/WizardProtocol.h"
#include "core/Catalogues.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using apptest::U8;

// "B 5000, Sx9999 1000": kind, iterations when not 1, period.
std::string Describe(const std::vector<structCommand>& commands) {
    // One item per command: a letter code, or the raw number for any other kind, then "x" and the
    // iterations only when they are not 1. The period goes through a cast to long long, which
    // drops any fraction of a millisecond.
    std::string text;
    for (const structCommand& command : commands) {
        if (!text.empty())
            text += ", ";
        switch (command.kind) {
            case CMD_BLANK:
                text += "B";
                break;
            case CMD_SAMPLE:
                text += "S";
                break;
            case CMD_SAMPLE_LF:
                text += "LF";
                break;
            case CMD_SAMPLE_HF:
                text += "HF";
                break;
            case CMD_DELAY:
                text += "D";
                break;
            default:
                text += std::to_string(command.kind);
                break;
        }
        if (command.iterations != 1)
            text += "x" + std::to_string(command.iterations);
        text += " " + std::to_string(static_cast<long long>(command.period));
    }
    return text;
}

// The UTF-8 texts of the editor's current period list, in order.
std::vector<std::string> PeriodTexts(const CProtocolEditor& editor) {
    std::vector<std::string> texts;
    for (const auto& period : editor.Periods()) texts.push_back(U8(period.text));
    return texts;
}

// The full period list; the padding spaces are part of each text. "Manual Entry" is always last,
// and typed periods are inserted just before it.
const std::vector<std::string> kLongList = {"0.1 sec", "0.5 sec", "1   sec",     "2   sec",
                                            "5   sec", "10  sec", "30  sec",     "1  min",
                                            "2  min",  "5  min",  "Manual Entry"};

// ---- the proposed protocol ---------------------------------------------------------------

TEST(WizardDefaultProtocolTest, EachFamilyProposesItsCycle) {
    // In every case the proposal has one cycle, and its total matches ComputeTotalMeasurements.
    // With depth and a stop, the samples are one per depth: (0.2 − 0) / 0.05 = 4 steps, so Sx5;
    // (2.5 − 1.0) / 0.5 = 3 steps, so Sx4. Without a stop, the sample count is the open-ended
    // 9999. Drift correction adds a closing blank. Family 4 with meter kind 2 switches to 100 ms
    // periods. Family 4 and family -1 clear protocolFlag; family -1 proposes no commands at all.
    struct Case {
        const char* name;
        std::int64_t family;
        bool frequency;
        bool drift;
        std::int64_t meterKind;
        bool autoDepth;
        bool interruption;
        double initial;
        double increment;
        double max;
        std::string commands;
        bool flag;
    };
    const Case cases[] = {
        {"samples LF/HF with drift", 1, true, true, 1, false, false, 0, 0, 0,
         "B 5000, LF 5000, B 5000, B 5000, HF 5000, B 5000", true},
        {"samples LF/HF", 1, true, false, 2, false, false, 0, 0, 0,
         "B 5000, LF 5000, B 5000, HF 5000", true},
        {"samples", 1, false, true, 2, false, false, 0, 0, 0, "B 5000, S 5000, B 5000", true},
        {"samples without drift", 1, false, false, 1, false, false, 0, 0, 0,
         "B 5000, S 5000, B 5000", true},
        {"core, open ended, drift", 2, false, true, 1, false, false, 0, 0, 0,
         "B 1000, Sx9999 1000, B 1000", true},
        {"surface", 3, false, false, 2, false, false, 0, 0, 0, "B 1000, Sx9999 1000", true},
        {"core, depth without stop", 2, false, false, 1, true, false, 0, 0.05, 0.2,
         "B 1000, Sx9999 1000", true},
        {"core to 0.2 m by 0.05 m", 2, false, false, 1, true, true, 0, 0.05, 0.2,
         "B 1000, Sx5 1000", true},
        // 0.3 / 0.1 is 2.9999999999999996 in binary: still three steps, four depths.
        {"core to 0.3 m by 0.1 m", 2, false, false, 1, true, true, 0, 0.1, 0.3, "B 1000, Sx4 1000",
         true},
        {"core 1 m to 2.5 m by 0.5 m", 2, false, true, 2, true, true, 1.0, 0.5, 2.5,
         "B 1000, Sx4 1000, B 1000", true},
        {"drift check, first generation", 4, false, false, 1, false, false, 0, 0, 0,
         "B 1000, Sx10000 1000", false},
        {"drift check, second generation", 4, false, false, 2, false, false, 0, 0, 0,
         "B 100, Sx10000 100", false},
        {"no family", -1, false, false, 2, false, false, 0, 0, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        structWizardData data;
        data.reportFamily = c.family;
        data.frequencyDependent = c.frequency ? 1 : 0;
        data.driftCorrection = c.drift ? 1 : 0;
        data.autoDepth = c.autoDepth ? 1 : 0;
        data.autoDepthInterruption = c.interruption ? 1 : 0;
        data.initialDepth = c.initial;
        data.depthIncrement = c.increment;
        data.maxDepth = c.max;
        const structMeasurementProtocol protocol = DefaultWizardProtocol(data, c.meterKind);
        EXPECT_EQ(Describe(protocol.commands), c.commands);
        EXPECT_EQ(protocol.cycles, 1);
        EXPECT_EQ(protocol.protocolFlag, c.flag);
        EXPECT_EQ(protocol.totalMeasurements,
                  ComputeTotalMeasurements(protocol.commands, protocol.cycles));
    }
}

// ---- lists -------------------------------------------------------------------------------

TEST(WizardProtocolEditorTest, CommandListsFollowFrequencyModeAndLayout) {
    // The dialog starts with the blank, and the wizard page starts with the sample. Frequency mode
    // splits the sample into LF and HF, LF first on the page and HF first in the dialog.
    struct Case {
        CProtocolEditor::Layout layout;
        bool frequency;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {CProtocolEditor::Layout::WizardPage,
         false,
         {"Sample measurement", "Blank measurement", "Delay"}},
        {CProtocolEditor::Layout::WizardPage,
         true,
         {"Sample measurement (LF)", "Sample measurement (HF)", "Blank measurement", "Delay"}},
        {CProtocolEditor::Layout::SettingsDialog,
         false,
         {"Blank measurement", "Sample measurement", "Delay"}},
        {CProtocolEditor::Layout::SettingsDialog,
         true,
         {"Blank measurement", "Sample measurement (HF)", "Sample measurement (LF)", "Delay"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        testing::ScriptedOperator messages;
        structOnceOnlyNotes notes;
        CProtocolEditor editor(messages, c.layout, notes);
        structProtocolSetup setup;
        setup.frequencyDependent = c.frequency;
        setup.meterKind = kMeterModelTQ6;
        // Opened with an empty protocol, only the command list from the setup matters here.
        editor.Open({}, setup);
        EXPECT_EQ(U8(editor.Commands()), c.commands);
    }
}

// The TQ4 offers only 1 and 10 sec for samples and blanks, but the full list for a delay. The TQ6
// offers the full list for these commands. An unknown meter gets a single placeholder line.
TEST(WizardProtocolEditorTest, PeriodListDependsOnTheMeterKindAndCommand) {
    struct Case {
        std::int64_t meterKind;
        std::int64_t command;
        std::vector<std::string> periods;
    };
    const Case cases[] = {
        {kMeterModelTQ4, CMD_SAMPLE, {"1   sec", "10  sec"}},
        {kMeterModelTQ4, CMD_BLANK, {"1   sec", "10  sec"}},
        {kMeterModelTQ4, CMD_DELAY, kLongList},
        {kMeterModelTQ6, CMD_SAMPLE, kLongList},
        {kMeterModelTQ6, CMD_BLANK, kLongList},
        {kMeterModelUnknown, CMD_SAMPLE, {"No Meter Selected!"}},
        {kMeterModelUnknown, CMD_DELAY, {"No Meter Selected!"}},
    };
    for (const Case& c : cases) {
        // A single trace number carries both the meter and the command.
        SCOPED_TRACE(c.meterKind * 1000 + c.command);
        testing::ScriptedOperator messages;
        structOnceOnlyNotes notes;
        CProtocolEditor editor(messages, CProtocolEditor::Layout::WizardPage, notes);
        structProtocolSetup setup;
        setup.meterKind = c.meterKind;
        editor.Open({}, setup);
        for (std::size_t i = 0; i < editor.Commands().size(); ++i)
            if (ParseCommandName(editor.Commands()[i]) == c.command)
                editor.ChooseCommand(i);
        EXPECT_EQ(PeriodTexts(editor), c.periods);
    }
}

class WizardProtocolEditingTest : public ::testing::Test {
protected:
    // Each call reopens the editor with an empty command list. This resets any lines from earlier
    // in the test, while the once-only notes in notes_ persist.
    void Open(std::int64_t meterKind, bool drift = false, bool frequency = false) {
        structProtocolSetup setup;
        setup.meterKind = meterKind;
        setup.driftCorrection = drift;
        setup.frequencyDependent = frequency;
        editor_.Open({{}, 0, 1, false}, setup);
    }
    // Picks the first entry whose name parses to the kind; if there is none, the test fails but
    // keeps running.
    void Choose(std::int64_t kind) {
        for (std::size_t i = 0; i < editor_.Commands().size(); ++i)
            if (ParseCommandName(editor_.Commands()[i]) == kind) {
                editor_.ChooseCommand(i);
                return;
            }
        ADD_FAILURE() << "no command " << kind;
    }
    // Matches the exact text, padding included, so "1   sec" must be written with its spaces.
    void ChoosePeriod(const std::string& text) {
        for (std::size_t i = 0; i < editor_.Periods().size(); ++i)
            if (U8(editor_.Periods()[i].text) == text) {
                editor_.ChoosePeriod(i);
                return;
            }
        ADD_FAILURE() << "no period " << text;
    }

    testing::ScriptedOperator messages_;
    structOnceOnlyNotes notes_;
    CProtocolEditor editor_{messages_, CProtocolEditor::Layout::WizardPage, notes_};
};

// Choosing Blank forces the iterations to 1 and disables the field, and SetIterations is then
// ignored. Choosing Sample enables the field again, and the typed 5 is kept.
TEST_F(WizardProtocolEditingTest, BlankFixesTheIterationsToOne) {
    Open(kMeterModelTQ6);
    editor_.SetIterations(7);
    Choose(CMD_BLANK);
    EXPECT_EQ(editor_.Iterations(), 1);
    EXPECT_FALSE(editor_.IterationsEnabled());
    editor_.SetIterations(5);
    EXPECT_EQ(editor_.Iterations(), 1);
    ASSERT_TRUE(editor_.Add());
    EXPECT_EQ(editor_.EditedCommands().back().iterations, 1);

    Choose(CMD_SAMPLE);
    EXPECT_TRUE(editor_.IterationsEnabled());
    editor_.SetIterations(5);
    ASSERT_TRUE(editor_.Add());
    EXPECT_EQ(editor_.EditedCommands().back().iterations, 5);
}

// "Manual Entry" prompts for text, and the answer is read as a number with a unit s, m or h,
// case-insensitively. "2.5 m" gives 2.5 × 60000 = 150000, and "1 H" gives 3600000, shown as "1 h".
// A missing unit, a missing number or a cancelled prompt gives 0, adds no line and leaves "Manual
// Entry" selected.
TEST_F(WizardProtocolEditingTest, TypedPeriodsBecomeListLinesOrLeaveZero) {
    struct Case {
        std::optional<std::u16string> answer;
        std::uint32_t milliseconds;
        std::optional<std::string> inserted;  // the new line, chosen, before "Manual Entry"
    };
    const Case cases[] = {
        {u"2.5 m", 150000, "2.5 m"},
        {u"90s", 90000, "90s"},
        // The "s" of "hours" is found first.
        {u"2 hours", 2000, "2 hours"},
        {u"1 H", 3600000, "1 h"},
        {u"30", 0, std::nullopt},
        {u"s", 0, std::nullopt},
        {std::nullopt, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? U8(*c.answer) : "cancelled");
        Open(kMeterModelTQ6);
        // The answer is queued before choosing, because choosing the entry opens the prompt that
        // consumes it.
        messages_.textAnswers.push_back(c.answer);
        ChoosePeriod("Manual Entry");
        ASSERT_FALSE(messages_.ShownOf("text").empty());
        EXPECT_EQ(U8(messages_.ShownOf("text").back().text),
                  "Please enter a time period, followed by 's', 'm' or 'h' ");
        EXPECT_EQ(editor_.PeriodMs(), c.milliseconds);
        std::vector<std::string> expected = kLongList;
        // A new line goes just before "Manual Entry".
        if (c.inserted)
            expected.insert(expected.end() - 1, *c.inserted);
        EXPECT_EQ(PeriodTexts(editor_), expected);
        ASSERT_TRUE(editor_.SelectedPeriod());
        EXPECT_EQ(PeriodTexts(editor_)[*editor_.SelectedPeriod()],
                  c.inserted ? *c.inserted : "Manual Entry");
    }
}

// Each line reads "iterations x name", three spaces, then the period in its unit. The typed 2.5 m
// for the delay is shown as "2.5 min".
TEST_F(WizardProtocolEditingTest, AddedCommandsShowAsLinesWithTheirPeriods) {
    Open(kMeterModelTQ6);
    Choose(CMD_BLANK);
    ChoosePeriod("5   sec");
    ASSERT_TRUE(editor_.Add());
    Choose(CMD_SAMPLE);
    editor_.SetIterations(10000);
    ChoosePeriod("0.1 sec");
    ASSERT_TRUE(editor_.Add());
    Choose(CMD_DELAY);
    editor_.SetIterations(1);  // the field keeps what was typed for the samples
    messages_.textAnswers.push_back(u"2.5 m");
    ChoosePeriod("Manual Entry");
    ASSERT_TRUE(editor_.Add());
    EXPECT_EQ(U8(editor_.Lines()), (std::vector<std::string>{
                                       "1 x Blank measurement   5 sec",
                                       "10000 x Sample measurement   0.1 sec",
                                       "1 x Delay   2.5 min",
                                   }));
}

// Periods under 60000 ms are written in seconds, and exact periods from 60000 ms upward in
// minutes. 59999 → "59.999 sec", 90000 → "1.5 min", 5400000 → "1.5 hour". Trailing zeros are
// dropped, and "hour" stays singular.
TEST(WizardProtocolLineTest, PeriodIsWrittenInSecondsMinutesOrHours) {
    struct Case {
        std::int64_t kind;
        std::int64_t iterations;
        float period;
        std::string line;
    };
    const Case cases[] = {
        {CMD_BLANK, 1, 1000.0f, "1 x Blank measurement   1 sec"},
        {CMD_SAMPLE_LF, 3, 2500.0f, "3 x Sample measurement (LF)   2.5 sec"},
        {CMD_SAMPLE, 1, 59999.0f, "1 x Sample measurement   59.999 sec"},
        {CMD_DELAY, 1, 60000.0f, "1 x Delay   1 min"},
        {CMD_DELAY, 1, 90000.0f, "1 x Delay   1.5 min"},
        {CMD_DELAY, 1, 3600000.0f, "1 x Delay   1 hour"},
        {CMD_DELAY, 2, 5400000.0f, "2 x Delay   1.5 hour"},
        {CMD_SAMPLE_HF, 1, 0.0f, "1 x Sample measurement (HF)   0 sec"},
    };
    for (const Case& c : cases) {
        structCommand command;
        command.kind = c.kind;
        command.iterations = c.iterations;
        command.period = c.period;
        EXPECT_EQ(U8(ProtocolLineText(command)), c.line);
    }
}

// A second blank straight after a blank is refused with one "INVALID COMMAND:" box, and the list
// keeps its single line.
TEST_F(WizardProtocolEditingTest, AddRunsTheSingleCommandRules) {
    Open(kMeterModelTQ6);
    Choose(CMD_BLANK);
    ASSERT_TRUE(editor_.Add());
    EXPECT_FALSE(editor_.Add());
    EXPECT_EQ(editor_.EditedCommands().size(), 1u);
    const auto boxes = apptest::BoxesWithCaption(messages_, u"INVALID COMMAND:");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text), "Two consecutive Measurements can not be Blank.");

    // Two blanks in a row are how frequency mode brackets a change of frequency.
    Open(kMeterModelTQ6, false, true);
    Choose(CMD_BLANK);
    ASSERT_TRUE(editor_.Add());
    EXPECT_TRUE(editor_.Add());
}

// Values at or below 0 become 1, and values up to 2147483647 are kept. 2147483648 becomes 9999.
TEST_F(WizardProtocolEditingTest, TypedIterationsAreHeldWithinTheEditorLimits) {
    struct Case {
        std::int64_t typed;
        std::int64_t added;
    };
    for (const Case c : {Case{-3, 1}, Case{0, 1}, Case{42, 42}, Case{2147483647, 2147483647},
                         Case{2147483648LL, 9999}}) {
        SCOPED_TRACE(c.typed);
        Open(kMeterModelTQ6);
        Choose(CMD_SAMPLE);
        editor_.SetIterations(c.typed);
        ASSERT_TRUE(editor_.Add());
        EXPECT_EQ(editor_.EditedCommands().back().iterations, c.added);
    }
}

TEST_F(WizardProtocolEditingTest, RemoveTakesTheSelectedLineAndRemoveAllEverything) {
    Open(kMeterModelTQ6);
    Choose(CMD_BLANK);
    ASSERT_TRUE(editor_.Add());
    Choose(CMD_SAMPLE);
    editor_.SetIterations(3);
    ASSERT_TRUE(editor_.Add());
    Choose(CMD_DELAY);
    ASSERT_TRUE(editor_.Add());
    EXPECT_FALSE(editor_.RemoveEnabled());

    editor_.SelectLine(1);
    EXPECT_TRUE(editor_.RemoveEnabled());
    editor_.Remove();
    EXPECT_EQ(Describe(editor_.EditedCommands()), "B 100, Dx3 100");
    EXPECT_FALSE(editor_.RemoveEnabled());

    editor_.SelectLine(5);  // no such line
    EXPECT_FALSE(editor_.RemoveEnabled());
    editor_.Remove();
    EXPECT_EQ(editor_.EditedCommands().size(), 2u);

    editor_.RemoveAll();
    EXPECT_TRUE(editor_.Lines().empty());
}

// Cycles follow the same rule as iterations, except that 2147483648 becomes 1000. The total is (1
// blank + 4 samples) × cycles.
TEST_F(WizardProtocolEditingTest, CyclesAreHeldWithinTheEditorLimitsWithTheTotal) {
    struct Case {
        std::int64_t typed;
        std::int64_t cycles;
    };
    for (const Case c : {Case{-5, 1}, Case{0, 1}, Case{3, 3}, Case{2147483647, 2147483647},
                         Case{2147483648LL, 1000}}) {
        SCOPED_TRACE(c.typed);
        Open(kMeterModelTQ6);
        Choose(CMD_BLANK);
        ASSERT_TRUE(editor_.Add());
        Choose(CMD_SAMPLE);
        editor_.SetIterations(4);
        ASSERT_TRUE(editor_.Add());
        editor_.SetCycles(c.typed);
        const structMeasurementProtocol protocol = editor_.Protocol();
        EXPECT_EQ(protocol.cycles, c.cycles);
        EXPECT_EQ(protocol.totalMeasurements, 5 * c.cycles);
    }
}

// With drift correction, the first Validate fails and appends a closing blank. The blank took the
// default first period, 0.1 sec, because none was chosen for it. The second Validate passes
// because the protocol now ends with that blank.
TEST_F(WizardProtocolEditingTest, ValidationAppendsTheClosingBlankUnderDriftCorrection) {
    Open(kMeterModelTQ6, true);
    Choose(CMD_BLANK);
    ASSERT_TRUE(editor_.Add());
    Choose(CMD_SAMPLE);
    ChoosePeriod("2   sec");
    ASSERT_TRUE(editor_.Add());
    EXPECT_FALSE(editor_.Validate());
    EXPECT_EQ(editor_.Lines().size(), 3u);
    // A copy of the cycle's blank.
    EXPECT_EQ(U8(editor_.Lines().back()), "1 x Blank measurement   0.1 sec");
    EXPECT_TRUE(editor_.Validate());
}

// ---- the measuring settings dialog ---------------------------------------------------------

TEST(WizardSettingsMeasuringTest, OpensWithOneSecondUntilACommandIsChosen) {
    testing::ScriptedOperator messages;
    structOnceOnlyNotes notes;
    CProtocolEditor editor(messages, CProtocolEditor::Layout::SettingsDialog, notes);
    structMeasurementProtocol stored;
    // Each command is kind, iterations, period in ms and a last field left at 0.
    stored.commands = {{CMD_BLANK, 1, 1000.0f, 0}, {CMD_SAMPLE, 2, 1000.0f, 0}};
    stored.cycles = 2147483648LL;
    stored.protocolFlag = true;
    structProtocolSetup setup;
    setup.meterKind = kMeterModelTQ4;
    editor.Open(stored, setup);

    // With no command chosen, the TQ4 list shows only "1   sec", and Remove and Add are refused.
    EXPECT_EQ(PeriodTexts(editor), std::vector<std::string>{"1   sec"});
    EXPECT_FALSE(editor.SelectedCommand());
    EXPECT_FALSE(editor.RemoveEnabled());
    EXPECT_FALSE(editor.Add());

    // In the dialog's order without frequency mode, index 2 is Delay, which the TQ4 gives the full
    // list.
    editor.ChooseCommand(2);  // "Delay"
    EXPECT_EQ(PeriodTexts(editor), kLongList);

    // Read back: the cycles within the editor limits, the flag as stored, the total.
    const structMeasurementProtocol back = editor.Protocol();
    EXPECT_EQ(back.cycles, 1000);
    EXPECT_TRUE(back.protocolFlag);
    // The stored cycles of 2147483648 read back as 1000, so the total is (1 + 2) × 1000 = 3000;
    // the commands come back unchanged.
    EXPECT_EQ(back.totalMeasurements, 3000);
    EXPECT_EQ(back.commands, stored.commands);
}

// A blank and a delay with no sample fail Validate with exactly one "INVALID PROTOCOL:" box.
TEST(WizardSettingsMeasuringTest, ConfirmRefusesAProtocolWithoutSample) {
    testing::ScriptedOperator messages;
    structOnceOnlyNotes notes;
    CProtocolEditor editor(messages, CProtocolEditor::Layout::SettingsDialog, notes);
    structMeasurementProtocol stored;
    stored.commands = {{CMD_BLANK, 1, 1000.0f, 0}, {CMD_DELAY, 1, 1000.0f, 0}};
    stored.cycles = 1;
    editor.Open(stored, {});
    EXPECT_FALSE(editor.Validate());
    const auto boxes = apptest::BoxesWithCaption(messages, u"INVALID PROTOCOL:");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text), "The Protocol must contain at least 1 Sample Measurement.");
}

// ---- the wizard's measuring page -----------------------------------------------------------

class WizardMeasuringPageTest : public ::testing::Test {
protected:
    // Sets the meter model and a USB transport, and fills in the medium text and index.
    void Meter(std::int64_t kind) {
        session_.meter.model = kind;
        session_.meter.transport = kMeterTransportUsb;
        session_.data.mediumText = u"a meter";
        session_.data.mediumIndex = 0;
    }

    structWizardSession session_;
    testing::ScriptedOperator messages_;
    structOnceOnlyNotes notes_;
    CWizardMeasuringPage page_{session_, messages_, notes_};
};

// A TQ6 on a drift check gets 100 ms periods, and the period list selects "0.1 sec" to match.
TEST_F(WizardMeasuringPageTest, DriftCheckWithASecondGenerationMeterProposesTenThousandAt100Ms) {
    session_.data.reportFamily = kFamilyDriftCheck;
    Meter(kMeterModelTQ6);
    page_.Show();
    EXPECT_EQ(U8(page_.Editor().Lines()), (std::vector<std::string>{
                                              "1 x Blank measurement   0.1 sec",
                                              "10000 x Sample measurement   0.1 sec",
                                          }));
    EXPECT_EQ(PeriodTexts(page_.Editor())[*page_.Editor().SelectedPeriod()], "0.1 sec");
}

// A TQ4 gets 1000 ms periods and only its two-entry list, with "1   sec" selected.
TEST_F(WizardMeasuringPageTest, DriftCheckWithAFirstGenerationMeterProposesOneSecond) {
    session_.data.reportFamily = kFamilyDriftCheck;
    Meter(kMeterModelTQ4);
    page_.Show();
    EXPECT_EQ(Describe(page_.Editor().EditedCommands()), "B 1000, Sx10000 1000");
    EXPECT_EQ(PeriodTexts(page_.Editor()), (std::vector<std::string>{"1   sec", "10  sec"}));
    EXPECT_EQ(PeriodTexts(page_.Editor())[*page_.Editor().SelectedPeriod()], "1   sec");
}

// The surface family with drift gives a blank, 9999 samples and a blank, for a total of 1 + 9999 +
// 1 = 10001. The typed −2 cycles are stored as 1.
TEST_F(WizardMeasuringPageTest, LeavingWritesTheProtocolAndShowingAgainReadsItBack) {
    session_.data.reportFamily = kFamilySurfaceStudy;
    session_.data.driftCorrection = 1;
    Meter(kMeterModelTQ6);
    page_.Show();
    page_.Editor().SetCycles(-2);
    page_.Hide();
    EXPECT_EQ(Describe(session_.data.protocol.commands), "B 1000, Sx9999 1000, B 1000");
    EXPECT_EQ(session_.data.protocol.cycles, 1);
    EXPECT_EQ(session_.data.protocol.totalMeasurements, 10001);
    EXPECT_TRUE(session_.data.protocol.protocolFlag);

    // Showing again loads the session's protocol as stored, so the shortened list appears and
    // nothing is proposed anew.
    session_.data.protocol.commands.pop_back();
    page_.Show();
    EXPECT_EQ(Describe(page_.Editor().EditedCommands()), "B 1000, Sx9999 1000");

    // After RequestReinitialise, the next Show proposes the default protocol again, closing blank
    // included.
    page_.RequestReinitialise();
    page_.Show();
    EXPECT_EQ(Describe(page_.Editor().EditedCommands()), "B 1000, Sx9999 1000, B 1000");
}

}  // namespace
}  // namespace kestrion
