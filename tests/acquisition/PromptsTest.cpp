// The operator prompts before each step: their texts, which dialog and which box states are
// used, the record ID they collect, and the frequency-mode prompts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/FakeMeterSide.h"
#include "acquisition/OnceOnlyNotes.h"
#include "acquisition/RunStateTestHook.h"
#include "platform/Text.h"

namespace kestrion::testing {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

// The opening sentence of every blank prompt. The tests use it both as a prefix and, in frequency
// mode, as the whole text of a blank that needs no band change.
constexpr char16_t kRemove[] = u"Please remove any sample from the sensing range";

// Each test starts at the first step of a run: a blank at command 0, then a sample measured twice,
// with one iteration and two cycles left.
class PromptTest : public RunFixture {
protected:
    PromptTest() {
        // Bind() comes first so that a meter is selected. The no-meter test below shows that
        // without one a blank prompt cancels before showing anything.
        Bind();
        // The second argument is the count that a prompt's cycle number is worked out from. With 4
        // and two cycles left, the sample prompt reads "Cycle 3", that is 4 − 2 + 1.
        SetProtocol({Blank(), Sample(2)}, 2);
        ArrangeState(run).position.commandIndex = 0;
        ArrangeState(run).position.iterationsLeft = 1;
        ArrangeState(run).position.cyclesLeft = 2;
    }
    // The one item shown, with a check that there was exactly one.
    ShownItem Only() {
        // EXPECT rather than ASSERT lets a case report every field mismatch. The empty-item
        // fallback keeps front() from being called on an empty list.
        EXPECT_EQ(op.shown.size(), 1u);
        return op.shown.empty() ? ShownItem{} : op.shown.front();
    }
};

// ---- Blank prompt ------------------------------------------------------------------------

TEST_F(PromptTest, BlankMessageAndLabelByReportFamily) {
    // Families 0 and 1 share one message, and 2 and 3 differ only in what the operator is asked to
    // name. Family 4, a drift check, has its own spacing and the "Drift ID:" label.
    struct Case {
        std::int64_t family;
        std::u16string message;
        std::u16string label;
    };
    const std::vector<Case> cases = {
        {0,
         u"Please remove any sample from the sensing range\n and \nEnter the sample name or "
         u"identification number",
         u"Record ID:"},
        {1,
         u"Please remove any sample from the sensing range\n and \nEnter the sample name or "
         u"identification number",
         u"Record ID:"},
        {2,
         u"Please remove any sample from the sensing range\n and \nEnter the core(hole) name "
         u"or identification number",
         u"Record ID:"},
        {3,
         u"Please remove any sample from the sensing range\n and \nEnter the grid  name or "
         u"identification number",
         u"Record ID:"},
        {4,
         u"Please remove any sample from the sensing range \n and \n Enter the name of this "
         u"drift test",
         u"Drift ID:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        // Clearing what was shown and the record name keeps Only() counting this case's dialog
        // alone. It also leaves the first command's ID field editable, since it has no name yet.
        op.shown.clear();
        doc.reportFamily = c.family;
        ArrangeState(run).recordName.clear();
        // The single queued answer proceeds and types "A1", which the last check finds kept as the
        // record name.
        op.promptAnswers = {{kPromptProceed, u"A1", {}}};
        // Although -1 is passed as the step kind, the protocol's blank command still yields the
        // blank dialog, as the caption check shows.
        EXPECT_EQ(run.PromptStep(-1, doc.protocol.commands[0]), kPromptProceed);
        const ShownItem item = Only();
        EXPECT_EQ(item.kind, "prompt");
        EXPECT_EQ(item.caption, u"BLANK MEASUREMENT:");
        EXPECT_EQ(item.text, c.message);
        EXPECT_EQ(item.label, c.label);
        EXPECT_FALSE(item.repeatEnabled);  // the first step of the run
        EXPECT_EQ(run.RunState().recordName, u"A1");
    }
}

// Without the ID request the message ends in a single blank; after the first step the
// previous record is quoted.
TEST_F(PromptTest, BlankMessageWithoutIdAndPreviousMeasurement) {
    // A blank between two samples of a one-cycle run, already named "X". A sample of the same
    // cycle follows, so no ID is asked and the message is the remove sentence plus one space.
    SetProtocol({Sample(1), Blank(), Sample(1)}, 1);
    ArrangeState(run).position.commandIndex = 1;
    ArrangeState(run).position.cyclesLeft = 1;
    ArrangeState(run).recordName = u"X";
    // A default-constructed answer proceeds, as the expected result of the next call shows.
    op.promptAnswers = {{}};
    EXPECT_EQ(run.PromptStep(CMD_BLANK, doc.protocol.commands[1]), kPromptProceed);
    EXPECT_EQ(Only().text, std::u16string(kRemove) + u" ");
    EXPECT_FALSE(Only().idEditable);

    struct Case {
        std::int64_t kind;
        const char* mark;
    };
    // Each case pairs a last-measurement kind with the mark that the prompt text must end in.
    for (const Case& c : {Case{101, " (blank)"}, Case{1, " (sample)"}}) {
        SCOPED_TRACE(c.mark);
        op.shown.clear();
        // A sample as the previous step makes this a later step. That both quotes the previous
        // record and enables the repeat box.
        ArrangeState(run).position.stepKind = CMD_SAMPLE;
        ArrangeState(run).lastMeasurement.kind = c.kind;
        // Only the presence of the value is checked below, not how it is formatted.
        ArrangeState(run).lastMeasurement.SetValue(CGreat(2.5e-5), 1, 0, 0);
        op.promptAnswers = {{}};
        run.PromptStep(CMD_BLANK, doc.protocol.commands[1]);
        const std::string text = ToUtf8(Only().text);
        // After the remove sentence come two spaces and CRLF, then the 22-character label, so 2 +
        // 2 + 22 = 26. The size check adds these to the sentence and the mark, so at least one
        // value character must remain.
        EXPECT_THAT(text, StartsWith(ToUtf8(kRemove) + "  \r\nPrevious measurement: "));
        EXPECT_THAT(text, EndsWith(c.mark));
        // Something (the value) stands between the two.
        EXPECT_GT(text.size(), ToUtf8(kRemove).size() + 26 + std::string(c.mark).size());
        EXPECT_TRUE(Only().repeatEnabled);
    }
}

// Whether the record ID may be entered at a blank depends on what follows it.
TEST_F(PromptTest, WhenTheBlankAsksForTheRecordId) {
    // Worked rules from the table. A first command asks for the ID, except a drift check that
    // already has a name. No name asks for it, unless nothing follows the blank. A named blank
    // followed by a same-cycle sample asks only with "ID for all". A blank ending a cycle asks
    // when another cycle remains. A following blank never asks.
    struct Case {
        const char* what;
        std::vector<structCommand> commands;
        std::int64_t commandIndex;
        std::int64_t cyclesLeft;
        std::u16string recordName;
        bool enableIdForAll;
        std::int64_t family;
        bool editable;
    };
    const std::vector<Case> cases = {
        {"first command", {Blank(), Sample(1)}, 0, 1, u"X", false, 1, true},
        {"first command of a drift check, named",
         {Blank(), Sample(1)},
         0,
         1,
         u"D",
         false,
         4,
         false},
        {"first command of a drift check, unnamed",
         {Blank(), Sample(1)},
         0,
         1,
         u"",
         false,
         4,
         true},
        {"no name yet", {Sample(1), Blank(), Sample(1)}, 1, 1, u"", false, 1, true},
        {"sample of the same cycle follows",
         {Sample(1), Blank(), Sample(1)},
         1,
         1,
         u"X",
         false,
         1,
         false},
        {"same cycle, ID for all records",
         {Sample(1), Blank(), Sample(1)},
         1,
         1,
         u"X",
         true,
         1,
         true},
        {"next cycle's first sample follows", {Sample(1), Blank()}, 1, 2, u"X", false, 1, true},
        {"nothing follows", {Sample(1), Blank()}, 1, 1, u"", false, 1, false},
        {"a blank follows", {Sample(1), Blank(), Blank()}, 1, 1, u"X", true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.shown.clear();
        // Three cycles in every case, so cyclesLeft alone decides whether another cycle follows
        // the last command.
        SetProtocol(c.commands, 3);
        doc.reportFamily = c.family;
        ArrangeState(run).position.commandIndex = c.commandIndex;
        ArrangeState(run).position.cyclesLeft = c.cyclesLeft;
        ArrangeState(run).recordName = c.recordName;
        ArrangeState(run).enableIdForAll = c.enableIdForAll;
        op.promptAnswers = {{}};
        // The step's own command is passed, picked from the case's list by its index.
        run.PromptStep(CMD_BLANK, c.commands[static_cast<std::size_t>(c.commandIndex)]);
        EXPECT_EQ(Only().idEditable, c.editable);
        // The run state records the same editability that the dialog was shown with.
        EXPECT_EQ(run.RunState().idEditEnabled, c.editable);
    }
}

// The ID field proposes the next free numbered name where the plain name is taken.
TEST_F(PromptTest, BlankIdFieldPrefill) {
    // Worked: Rock_0002 stored with the name Rock gives Rock_0003, the highest number 2 plus one.
    // With auto grid on, an empty store still gives Line_0001. An empty name leaves the field
    // empty although Rock is stored.
    struct Case {
        const char* what;
        std::vector<std::u16string> stored;
        std::u16string recordName;
        bool autoGrid;
        std::u16string field;
    };
    const std::vector<Case> cases = {
        {"free name", {u"Sand"}, u"Rock", false, u"Rock"},
        {"taken name", {u"Rock_0002"}, u"Rock", false, u"Rock_0003"},
        {"grid survey numbers always", {}, u"Line", true, u"Line_0001"},
        {"no name", {u"Rock"}, u"", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.shown.clear();
        // Each case starts from an empty store, so names stored by one case cannot change the next
        // case's proposal.
        doc.store.Clear();
        for (const auto& name : c.stored) StoreNamed(name);
        doc.autoGrid = c.autoGrid ? 1 : 0;
        ArrangeState(run).recordName = c.recordName;
        // A cancel is queued so that only the prefilled field is looked at, and the name must come
        // out unchanged.
        op.promptAnswers = {{kPromptCancel, {}, {}}};
        EXPECT_EQ(run.PromptStep(CMD_BLANK, doc.protocol.commands[0]), kPromptCancel);
        EXPECT_EQ(Only().field, c.field);
        EXPECT_EQ(run.RunState().recordName, c.recordName);  // a cancel keeps the name
    }
}

// An entered name that is taken is warned about once, with the next free name proposed.
TEST_F(PromptTest, TakenNameIsWarnedAboutOnce) {
    // Worked: entering Rock with Rock_0002 stored proposes Rock_0003. Entering core_A when core_A
    // itself is stored proposes core_0001. A taken name typed into the warning is accepted with no
    // second warning. A cancelled warning cancels the step and keeps "Old".
    struct Case {
        std::u16string stored;
        std::u16string entered;
        std::u16string proposed;
        int warningResult;
        std::u16string typedIntoWarning;  // empty: the proposal is kept
        int result;
        std::u16string recordName;
    };
    const std::vector<Case> cases = {
        {u"Rock_0002", u"Rock", u"Rock_0003", kPromptProceed, u"", kPromptProceed, u"Rock_0003"},
        {u"core_A", u"core_A", u"core_0001", kPromptProceed, u"", kPromptProceed, u"core_0001"},
        // Checked once: a taken name typed into the warning is accepted.
        {u"Rock_0002", u"Rock", u"Rock_0003", kPromptProceed, u"Rock_0002", kPromptProceed,
         u"Rock_0002"},
        {u"Rock_0002", u"Rock", u"Rock_0003", kPromptCancel, u"", kPromptCancel, u"Old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.entered));
        op.shown.clear();
        doc.store.Clear();
        StoreNamed(c.stored);
        // "Old" marks the name before the prompt, so a cancelled step can be seen to leave it
        // untouched.
        ArrangeState(run).recordName = u"Old";
        PromptAnswer warning;
        warning.result = c.warningResult;
        if (!c.typedIntoWarning.empty())
            warning.name = c.typedIntoWarning;
        // Answers are used in order: the first goes to the blank prompt, the second to the
        // warning.
        op.promptAnswers = {{kPromptProceed, c.entered, {}}, warning};
        EXPECT_EQ(run.PromptStep(CMD_BLANK, doc.protocol.commands[0]), c.result);
        // Exactly two dialogs means the warning appears once, even when its own answer is a taken
        // name.
        ASSERT_EQ(op.shown.size(), 2u);
        EXPECT_EQ(op.shown[1].kind, "prompt");
        EXPECT_EQ(op.shown[1].caption, u"Warning!");
        EXPECT_EQ(op.shown[1].text,
                  u"The record name '" + c.entered + u"' exists, Please enter a different name.");
        EXPECT_EQ(op.shown[1].field, c.proposed);
        EXPECT_EQ(run.RunState().recordName, c.recordName);
    }
}

// From normal, a repeat goes to repeat; from repeat, a repeat goes to repeat-again; a proceed
// returns to normal. A cancel returns the blank's mode to normal but leaves the sample's at
// repeat.
TEST_F(PromptTest, PromptModeFollowsTheAnswers) {
    struct Case {
        std::int64_t kind;
        int before;
        int answer;
        int after;
    };
    const std::vector<Case> cases = {
        {CMD_BLANK, kPromptModeNormal, kPromptRepeat, kPromptModeRepeat},
        {CMD_BLANK, kPromptModeRepeat, kPromptRepeat, kPromptModeRepeatAgain},
        {CMD_BLANK, kPromptModeRepeat, kPromptProceed, kPromptModeNormal},
        {CMD_BLANK, kPromptModeRepeatAgain, kPromptCancel, kPromptModeNormal},
        {CMD_SAMPLE, kPromptModeNormal, kPromptRepeat, kPromptModeRepeat},
        {CMD_SAMPLE, kPromptModeRepeat, kPromptRepeat, kPromptModeRepeatAgain},
        {CMD_SAMPLE, kPromptModeRepeatAgain, kPromptProceed, kPromptModeNormal},
        {CMD_SAMPLE, kPromptModeRepeat, kPromptCancel, kPromptModeRepeat},
    };
    // Family 1 with a previous measurement and a blank as the last step are the conditions the
    // repeat-box test shows enabling the repeat button.
    doc.reportFamily = 1;
    ArrangeState(run).lastMeasurement.kind = MEAS_SUSCEPTIBILITY;
    ArrangeState(run).position.stepKind = CMD_BLANK;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.before << " " << c.answer);
        ArrangeState(run).promptMode = c.before;
        ArrangeState(run).recordName = u"R";
        op.promptAnswers = {{c.answer, {}, {}}};
        // The same sample command serves both kinds. The rows that differ only on cancel show that
        // the first argument decides which rule applies.
        EXPECT_EQ(run.PromptStep(c.kind, Sample(2)), c.answer);
        EXPECT_EQ(run.RunState().promptMode, c.after);
    }
}

// ProcessOnceOnlyNotes holds process-wide flags, so the test sets the drift note by hand. Even a
// cancelled blank prompt clears it.
TEST_F(PromptTest, BlankPromptClearsTheDriftNote) {
    ProcessOnceOnlyNotes().driftNoteShown = true;
    op.promptAnswers = {{kPromptCancel, {}, {}}};
    run.PromptStep(CMD_BLANK, doc.protocol.commands[0]);
    EXPECT_FALSE(ProcessOnceOnlyNotes().driftNoteShown);
}

// A drift check counts its records from the highest number stored under the entered name.
TEST_F(PromptTest, DriftCheckBlankFindsTheDriftCounter) {
    doc.reportFamily = 4;
    // Only "D_" followed by digits counts, so D_0003 and D_0007 give 7. DX_0009, D_abc and XD_0011
    // are passed over.
    for (const char16_t* name : {u"D_0003", u"D_0007", u"DX_0009", u"D_abc", u"XD_0011"})
        StoreNamed(name);
    op.promptAnswers = {{kPromptProceed, u"D", {}}};
    EXPECT_EQ(run.PromptStep(CMD_BLANK, doc.protocol.commands[0]), kPromptProceed);
    EXPECT_EQ(run.RunState().driftCounter, 7);
    EXPECT_EQ(op.shown.size(), 1u);  // no uniqueness warning for a drift check
    EXPECT_EQ(run.RunState().recordName, u"D");

    op.shown.clear();
    // Clearing the name makes the ID editable again. "E" matches no stored name, so the counter
    // drops to 0.
    ArrangeState(run).recordName.clear();
    op.promptAnswers = {{kPromptProceed, u"E", {}}};
    run.PromptStep(CMD_BLANK, doc.protocol.commands[0]);
    EXPECT_EQ(run.RunState().driftCounter, 0);
}

// The blank prompt's boxes: "Enable ID input for all records" is offered when the protocol
// measures several samples and comes ticked as the operator left it; "Repeat last
// measurement" is offered from the run's second step on. The box's new state is kept unless
// the prompt is cancelled.
TEST_F(PromptTest, BlankPromptBoxes) {
    // The "ID for all" box is enabled only when several samples are measured. The answer's third
    // member is the new box state. It is taken only when the box is enabled and the prompt
    // proceeds, so the first row's tick is ignored and the cancelled row keeps true.
    struct Case {
        const char* what;
        std::int64_t stepKind;
        bool multiSample;
        bool enableIdForAll;
        PromptAnswer answer;
        bool boxEnabled;
        bool repeatEnabled;
        bool enableIdForAllAfter;
    };
    const std::vector<Case> cases = {
        {"first step, one sample",
         -1,
         false,
         false,
         {kPromptProceed, u"A", true},
         false,
         false,
         false},
        {"first step, several samples",
         -1,
         true,
         false,
         {kPromptProceed, u"A", true},
         true,
         false,
         true},
        {"later step, box cleared",
         CMD_SAMPLE,
         true,
         true,
         {kPromptProceed, u"A", false},
         true,
         true,
         false},
        {"later step, cancelled",
         CMD_SAMPLE,
         true,
         true,
         {kPromptCancel, {}, false},
         true,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.shown.clear();
        ArrangeState(run).position.stepKind = c.stepKind;
        ArrangeState(run).multiSample = c.multiSample;
        ArrangeState(run).enableIdForAll = c.enableIdForAll;
        op.promptAnswers = {c.answer};
        EXPECT_EQ(run.PromptStep(CMD_BLANK, doc.protocol.commands[0]), c.answer.result);
        const ShownItem item = Only();
        EXPECT_EQ(item.kind, "prompt");
        EXPECT_EQ(item.boxEnabled, c.boxEnabled);
        // The box is shown ticked as the run state stood before the prompt, whatever the answer.
        EXPECT_EQ(item.boxTicked, c.enableIdForAll);
        EXPECT_EQ(item.repeatEnabled, c.repeatEnabled);
        EXPECT_EQ(run.RunState().enableIdForAll, c.enableIdForAllAfter);
    }
}

// A drift check's blank always proposes the next numbered name of its test, and nothing
// while the test has no name.
TEST_F(PromptTest, DriftCheckBlankProposesTheNextNumberedName) {
    // Worked: an empty store proposes D_0001, a stored D_0004 proposes D_0005, and an empty test
    // name proposes nothing. The label stays "Drift ID:" throughout.
    doc.reportFamily = 4;
    struct Case {
        std::vector<std::u16string> stored;
        std::u16string recordName;
        std::u16string field;
    };
    const std::vector<Case> cases = {
        {{}, u"D", u"D_0001"},
        {{u"D_0004"}, u"D", u"D_0005"},
        {{u"D_0004"}, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.recordName));
        op.shown.clear();
        doc.store.Clear();
        for (const auto& name : c.stored) StoreNamed(name);
        ArrangeState(run).recordName = c.recordName;
        op.promptAnswers = {{kPromptCancel, {}, {}}};
        EXPECT_EQ(run.PromptStep(CMD_BLANK, doc.protocol.commands[0]), kPromptCancel);
        EXPECT_EQ(Only().field, c.field);
        EXPECT_EQ(Only().label, u"Drift ID:");
    }
}

// ---- Sample prompt -----------------------------------------------------------------------

TEST_F(PromptTest, SampleMessageTellsWhereTheRunStands) {
    // Worked: the sample at index 2 is measured 5 times with 4 left, giving Iteration 5 − 4 + 1 =
    // 2. The task shown is the command index, 2. Four cycles with 2 left give Cycle 4 − 2 + 1 = 3.
    SetProtocol({Blank(), Sample(3), Sample(5)}, 4);
    ArrangeState(run).position.commandIndex = 2;
    ArrangeState(run).position.iterationsLeft = 4;
    ArrangeState(run).position.cyclesLeft = 2;
    ArrangeState(run).position.stepKind = CMD_BLANK;
    struct Case {
        std::u16string name;
        std::u16string shown;
    };
    // Names of up to 20 characters are quoted whole. Longer ones are cut to their first 17
    // characters plus "...", so the quoted part stays at 20.
    const std::vector<Case> cases = {
        {u"Rock", u"Rock"},
        {u"ABCDEFGHIJKLMNOPQRST", u"ABCDEFGHIJKLMNOPQRST"},       // 20: whole
        {u"ABCDEFGHIJKLMNOPQRSTU", u"ABCDEFGHIJKLMNOPQ..."},      // 21
        {u"ABCDEFGHIJKLMNOPQRSTUVWXY", u"ABCDEFGHIJKLMNOPQ..."},  // 25
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        op.shown.clear();
        ArrangeState(run).recordName = c.name;
        op.promptAnswers = {{}};
        // After a blank, the sample command opens the plain "promptRepeat" dialog.
        EXPECT_EQ(run.PromptStep(-1, doc.protocol.commands[2]), kPromptProceed);
        EXPECT_EQ(Only().kind, "promptRepeat");
        EXPECT_EQ(Only().text, u"Please place the sample '" + c.shown +
                                   u"' within measurement range of the sensor.\nIteration 2 of "
                                   u"Task 2 in Cycle 3");
        // Truncation touches only the shown text; the run keeps the full name.
        EXPECT_EQ(run.RunState().recordName, c.name);
    }
}

// Consecutive samples number themselves; a sample after a blank keeps the blank's name.
TEST_F(PromptTest, ConsecutiveSamplesNumberThemselves) {
    StoreNamed(u"Temp~0001~Rock");
    struct Case {
        std::int64_t stepKind;
        int mode;
        std::u16string name;
    };
    // After a blank, the sample keeps the blank's name. After a sample in normal mode it becomes
    // Rock_0001. In repeat mode it stays Rock.
    for (const Case& c : {Case{CMD_BLANK, kPromptModeNormal, u"Rock"},
                          Case{CMD_SAMPLE, kPromptModeNormal, u"Rock_0001"},
                          Case{CMD_SAMPLE, kPromptModeRepeat, u"Rock"}}) {
        SCOPED_TRACE(::testing::Message() << c.stepKind << " " << c.mode);
        op.shown.clear();
        ArrangeState(run).recordName = u"Rock";
        ArrangeState(run).position.stepKind = c.stepKind;
        ArrangeState(run).promptMode = c.mode;
        op.promptAnswers = {{}};
        run.PromptStep(CMD_SAMPLE, Sample(2));
        EXPECT_EQ(run.RunState().recordName, c.name);
        // The placement prompt quotes the name as it stands after numbering.
        EXPECT_THAT(ToUtf8(Only().text),
                    StartsWith("Please place the sample '" + ToUtf8(c.name) + "' within"));
    }
}

// Which dialog a sample uses: the plain one, or the one with an editable ID when the ID is
// asked for every record.
TEST_F(PromptTest, SampleDialogAndItsBoxes) {
    struct Case {
        const char* what;
        std::int64_t stepKind;
        bool multiSample;
        bool enableIdForAll;
        const char* dialog;
    };
    // Only the last row opens the editable "prompt" dialog: after a sample, several samples, and
    // the ID asked for all. Every other row gets "promptRepeat".
    const std::vector<Case> cases = {
        {"after a blank", CMD_BLANK, true, true, "promptRepeat"},
        {"after a sample, single sample", CMD_SAMPLE, false, true, "promptRepeat"},
        {"after a sample, ID not for all", CMD_SAMPLE, true, false, "promptRepeat"},
        {"after a sample, ID for all", CMD_SAMPLE, true, true, "prompt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.shown.clear();
        ArrangeState(run).recordName = u"Q";
        ArrangeState(run).position.stepKind = c.stepKind;
        ArrangeState(run).multiSample = c.multiSample;
        ArrangeState(run).enableIdForAll = c.enableIdForAll;
        // The answer offers a new ID and a cleared box. Only the editable dialog takes them; the
        // other rows keep "Q".
        op.promptAnswers = {{kPromptProceed, u"Q2", false}};
        run.PromptStep(CMD_SAMPLE, Sample(2));
        const ShownItem item = Only();
        EXPECT_EQ(item.kind, c.dialog);
        if (item.kind == "prompt") {
            EXPECT_EQ(item.caption, u"Next Measurement");
            EXPECT_TRUE(item.idEditable);
            // The field is prefilled with the current name, unnumbered.
            EXPECT_EQ(item.field, u"Q");
            EXPECT_TRUE(item.boxEnabled);
            EXPECT_TRUE(item.boxTicked);
            // The entered ID and the box state are taken.
            EXPECT_EQ(run.RunState().recordName, u"Q2");
            EXPECT_FALSE(run.RunState().enableIdForAll);
        } else {
            EXPECT_EQ(run.RunState().recordName, u"Q");
        }
        // After each case the ID edit flag equals the box state: both false in the editable case,
        // unchanged in the others.
        EXPECT_EQ(run.RunState().idEditEnabled, run.RunState().enableIdForAll);
    }
}

TEST_F(PromptTest, SampleRepeatBoxByFamilyAndMode) {
    struct Case {
        std::int64_t family;
        bool frequencyMode;
        bool previousExists;
        bool enabled;
    };
    // The repeat box is enabled for families 1 to 3 with a previous measurement outside frequency
    // mode. Family 0, frequency mode or no previous measurement each disable it.
    const std::vector<Case> cases = {
        {1, false, true, true},  {2, false, true, true}, {3, false, true, true},
        {0, false, true, false}, {1, true, true, false}, {1, false, false, false},
    };
    ArrangeState(run).position.stepKind = CMD_BLANK;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.family << c.frequencyMode << c.previousExists);
        op.shown.clear();
        doc.reportFamily = c.family;
        doc.frequencyDependent = c.frequencyMode ? 1 : 0;
        // With previousExists false the last measurement's kind is -1, which the last row shows
        // disables the box.
        ArrangeState(run).lastMeasurement.kind = c.previousExists ? MEAS_SUSCEPTIBILITY : -1;
        op.promptAnswers = {{}};
        run.PromptStep(CMD_SAMPLE, Sample(2));
        EXPECT_EQ(Only().repeatEnabled, c.enabled);
    }
}

// A drift check asks the test's name once and shows its note until the next blank prompt.
TEST_F(PromptTest, DriftCheckSample) {
    doc.reportFamily = 4;
    // The note flag is process-wide, so it is reset here. With no test name, the first call shows
    // only the name dialog, and cancelling it leaves the name empty.
    ProcessOnceOnlyNotes().driftNoteShown = false;
    op.promptAnswers = {{kPromptCancel, {}, {}}};
    EXPECT_EQ(run.PromptStep(CMD_SAMPLE, Sample(1)), kPromptCancel);
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text, u"Enter the name of this drift test");
    EXPECT_TRUE(op.shown[0].idEditable);
    EXPECT_EQ(op.shown[0].field, u"");
    EXPECT_TRUE(run.RunState().recordName.empty());

    op.shown.clear();
    // Proceeding with a name keeps it and then shows the placement note, so two dialogs appear in
    // that order.
    op.promptAnswers = {{kPromptProceed, u"Drift1", {}}};
    EXPECT_EQ(run.PromptStep(CMD_SAMPLE, Sample(1)), kPromptProceed);
    EXPECT_EQ(run.RunState().recordName, u"Drift1");
    ASSERT_EQ(op.shown.size(), 2u);
    EXPECT_EQ(op.shown[1].text,
              u"Please place the sample (if any) within measurement range of the sensor. ");
    EXPECT_EQ(op.shown[1].caption, u"Drift Measurement");

    op.shown.clear();
    // With the name set and the note already shown, a further sample shows nothing and proceeds
    // without any queued answer.
    EXPECT_EQ(run.PromptStep(CMD_SAMPLE, Sample(1)), kPromptProceed);
    EXPECT_TRUE(op.shown.empty());
}

TEST_F(PromptTest, NoMeterCancelsAndOtherKindsProceedSilently) {
    // Delay and LF-sample steps return proceed from PromptStep without showing any dialog.
    EXPECT_EQ(run.PromptStep(CMD_DELAY, Delay(100.0f)), kPromptProceed);
    EXPECT_EQ(run.PromptStep(CMD_SAMPLE_LF, Sample(1)), kPromptProceed);
    run.OnSwitchboardState(2, nullptr);  // a scan: the view is bound to no meter
    // With no meter selected, the blank is refused by both calls: PromptStep cancels and
    // PromptFrequencyStep returns false, before any dialog.
    ASSERT_EQ(run.RunState().selectedMeterIndex, kMeterIndexNone);
    EXPECT_EQ(run.PromptStep(CMD_BLANK, Blank()), kPromptCancel);
    EXPECT_FALSE(run.PromptFrequencyStep(CMD_BLANK, Blank()));
    EXPECT_TRUE(op.shown.empty());
}

// ---- Frequency mode ----------------------------------------------------------------------

class FrequencyPromptTest : public PromptTest {
protected:
    // Every frequency test runs with the document in frequency-dependent mode.
    FrequencyPromptTest() { doc.frequencyDependent = 1; }
};

// Blank, LF, Blank, Blank, HF, Blank: 'LF' at the first blank, only "remove" at the second,
// 'HF' at the third, and "remove" at the last; a frequency change waits for the sensor.
TEST_F(FrequencyPromptTest, BlankTextsFollowTheFrequencyChanges) {
    // Worked: blank 0 precedes the LF sample, so it asks for 'LF'. Blank 2 precedes another blank,
    // so it shows only "remove". Blank 3 precedes the HF sample, a change from LF, so it asks for
    // 'HF'. Blank 5 is last, so "remove" again.
    SetProtocol({Blank(), Sample(1, 1000.0f, CMD_SAMPLE_LF), Blank(), Blank(),
                 Sample(1, 1000.0f, CMD_SAMPLE_HF), Blank()},
                1);
    const std::u16string lf =
        u"Please remove any sample from the sensor and select 'LF' on the device, before you "
        u"continue.";
    const std::u16string hf =
        u"Please remove any sample from the sensor and select 'HF' on the device, before you "
        u"continue.";
    struct Case {
        std::int64_t index;
        std::u16string text;
    };
    for (const Case& c : {Case{0, lf}, Case{2, kRemove}, Case{3, hf}, Case{5, kRemove}}) {
        SCOPED_TRACE(c.index);
        op.shown.clear();
        ArrangeState(run).position.commandIndex = c.index;
        op.messageAnswers = {MessageAnswer::Ok};
        EXPECT_TRUE(
            run.PromptFrequencyStep(-1, doc.protocol.commands[static_cast<std::size_t>(c.index)]));
        ASSERT_GE(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].text, c.text);
        EXPECT_EQ(op.shown[0].caption, u"BLANK MEASUREMENT:");
        EXPECT_EQ(op.shown[0].icon, MessageIcon::Information);
        EXPECT_EQ(op.shown[0].buttons, MessageButtons::OkCancel);
        // A band change is recognised by its text differing from the plain remove sentence, and
        // only then must a stabilising delay follow.
        const bool change = c.text != kRemove;
        ASSERT_EQ(op.shown.size(), change ? 2u : 1u);
        if (change) {
            EXPECT_EQ(op.shown[1].kind, "delay");
            EXPECT_EQ(op.shown[1].caption, u"STABILISING DELAY");
            EXPECT_EQ(op.shown[1].text,
                      u"Please wait to ensure that the sensor's temperature is settled... \n "
                      u"(press 'ESC' to skip this step)");
            // 100 steps of 100 ms make a ten-second delay.
            EXPECT_EQ(op.shown[1].steps, 100);
            EXPECT_EQ(op.shown[1].stepMs, 100);
        }
    }
    // Cancel: no delay, no step.
    op.shown.clear();
    ArrangeState(run).position.commandIndex = 0;
    // A cancelled band message returns false and shows no delay.
    op.messageAnswers = {MessageAnswer::Cancel};
    EXPECT_FALSE(run.PromptFrequencyStep(-1, doc.protocol.commands[0]));
    EXPECT_EQ(op.shown.size(), 1u);
}

// A blank after a delay asks for the frequency of the sample that follows when it differs.
TEST_F(FrequencyPromptTest, BlankAfterADelayOrAnotherFrequency) {
    // Worked: blank 3 follows a delay and precedes an HF sample, so it asks for 'HF' even though
    // the last sample was HF too. Blank 5 precedes the LF sample after HF, so it asks for 'LF'.
    SetProtocol({Blank(), Sample(1, 1000.0f, CMD_SAMPLE_HF), Delay(500.0f), Blank(),
                 Sample(1, 1000.0f, CMD_SAMPLE_HF), Blank(), Sample(1, 1000.0f, CMD_SAMPLE_LF)},
                1);
    struct Case {
        std::int64_t index;
        const char* band;
    };
    for (const Case& c : {Case{3, "'HF'"}, Case{5, nullptr}}) {
        SCOPED_TRACE(c.index);
        op.shown.clear();
        ArrangeState(run).position.commandIndex = c.index;
        op.messageAnswers = {MessageAnswer::Ok};
        // A bare Blank() is passed; the neighbouring commands come from the position's command
        // index in the protocol.
        run.PromptFrequencyStep(CMD_BLANK, Blank());
        ASSERT_FALSE(op.shown.empty());
        if (c.band == nullptr) {
            EXPECT_EQ(op.shown[0].text,
                      u"Please remove any sample from the sensor and select "
                      u"'LF' on the device, before you continue.");
        } else {
            EXPECT_THAT(ToUtf8(op.shown[0].text), ::testing::HasSubstr(c.band));
        }
    }
}

TEST_F(FrequencyPromptTest, SampleTexts) {
    // Worked: index 1 is the LF sample of count 2 with 1 left, giving Iteration 2 − 1 + 1 = 2,
    // Task 1. Three cycles with 2 left give Cycle 2. Index 2 is HF after LF, so it asks for the
    // band and a delay dialog follows.
    SetProtocol({Blank(), Sample(2, 1000.0f, CMD_SAMPLE_LF), Sample(1, 1000.0f, CMD_SAMPLE_HF)}, 3);
    struct Case {
        std::int64_t index;
        std::int64_t iterationsLeft;
        std::u16string text;
        bool delay;
    };
    const std::vector<Case> cases = {
        {1, 1,
         u"Please place the sample within measurement range of the sensor.\nIteration 2 of Task "
         u"1 in Cycle 2",
         false},
        {2, 1,
         u"Please select 'HF' on the device and ensure that the sensor is empty. The sensor will "
         u"be zeroed after the frequency setting is changed.",
         true},
    };
    ArrangeState(run).position.cyclesLeft = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        op.shown.clear();
        ArrangeState(run).position.commandIndex = c.index;
        ArrangeState(run).position.iterationsLeft = c.iterationsLeft;
        op.messageAnswers = {MessageAnswer::Ok};
        EXPECT_TRUE(
            run.PromptFrequencyStep(-1, doc.protocol.commands[static_cast<std::size_t>(c.index)]));
        ASSERT_EQ(op.shown.size(), c.delay ? 2u : 1u);
        EXPECT_EQ(op.shown[0].text, c.text);
        EXPECT_EQ(op.shown[0].caption, u"SAMPLE MEASUREMENT:");
        EXPECT_EQ(op.shown[0].buttons, MessageButtons::OkCancel);
    }
    // LF after HF asks for 'LF'.
    SetProtocol({Blank(), Sample(1, 1000.0f, CMD_SAMPLE_HF), Sample(1, 1000.0f, CMD_SAMPLE_LF)}, 1);
    op.shown.clear();
    ArrangeState(run).position.commandIndex = 2;
    op.messageAnswers = {MessageAnswer::Cancel};
    // HF followed by LF asks for 'LF'. Cancelled, it returns false and shows only the message,
    // with no delay.
    EXPECT_FALSE(run.PromptFrequencyStep(-1, doc.protocol.commands[2]));
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_THAT(ToUtf8(op.shown[0].text), StartsWith("Please select 'LF' on the device"));
}

// In a run the frequency prompts come before the step, and a confirmed one waits for the
// meter to be ready.
TEST_F(FrequencyPromptTest, RunWaitsForTheMeterAfterAConfirmedPrompt) {
    // The Ok confirms the blank's prompt. The Cancel is then used by the LF prompt once the blank
    // has been answered.
    SetProtocol({Blank(), Sample(1, 1000.0f, CMD_SAMPLE_LF)}, 1);
    op.messageAnswers = {MessageAnswer::Ok, MessageAnswer::Cancel};
    run.StartCommand();
    ASSERT_NE(side.InFlight(), nullptr);
    // One wait for the meter, after the confirmed prompt, before the blank goes out.
    EXPECT_EQ(side.waitReadyCalls, std::vector<std::int64_t>{0});
    // Answering the blank moves the run to the LF step, whose cancelled prompt stops the run
    // without another wait.
    side.Answer(run, 0.1);
    // The LF prompt was cancelled: nothing more was asked of the meter.
    EXPECT_EQ(side.waitReadyCalls.size(), 1u);
    EXPECT_EQ(side.InFlight(), nullptr);
    EXPECT_FALSE(run.RunState().acquiring);
}

}  // namespace
}  // namespace kestrion::testing
