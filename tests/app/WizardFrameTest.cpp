// The report wizard's frame: the page tree with its conditional items, moving between pages
// with the checks that send the operator back, the status line, the summary, when "Finish"
// may close the wizard and what it checks, and whole runs that end in a new report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/ReportCreation.h"
#include "app/AppTestSupport.h"
#include "app/WizardModel.h"
#include "core/Catalogues.h"
#include "core/DisplayedCharacteristic.h"
#include "report/ReportDocument.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using apptest::U8;
using P = WizardPage;

// Builds the TQ4 meter entry used across the tests: a serial meter whose port 3 later shows in the
// summary as "COM:3".
structMeterInfo Tq4OnCom3() {
    return apptest::MeterRecord(kMeterModelTQ4, kMeterTransportSerial, 3, 1, 101);
}

// Builds the TQ6 entry: a USB meter with -1 in the serial-port slot and 17 as the ID that the
// summary later shows as "ID: 17".
structMeterInfo Tq6OnUsb17() {
    return apptest::MeterRecord(kMeterModelTQ6, kMeterTransportUsb, -1, 17, 102);
}

// Picks a row in the hardware list. ChooseTypeAndMedium maps Manual to row 0, Tq4 to row 1 and Tq6
// to row 2, because the list always holds manual entry first and then the meters in the order
// OnMeterList got them.
enum class Medium { Manual, Tq4, Tq6 };

// Every item text in display order, as the tree shows them when every conditional item is present.
// Tests derive the smaller trees from it with Without, so a renamed item needs changing only here.
const std::vector<std::string> kFullTree = {
    "Basic Settings",       "Report type selection", "Hardware & text", "Correction Selection",
    "Measuring protocol",   "Optional settings",     "Table content",   "Number format",
    "Position assignation", "Graph options",
};

// The tree is taken by value, so the caller's vector (often kFullTree) stays untouched.
std::vector<std::string> Without(std::vector<std::string> tree,
                                 const std::vector<std::string>& gone) {
    // std::erase drops every equal entry; a name that is not in the tree is simply ignored.
    for (const std::string& item : gone) std::erase(tree, item);
    return tree;
}

// Each test gets a fresh scripted operator, notes store and wizard, so queued answers and shown
// boxes never carry over between tests.
class WizardFrameTest : public ::testing::Test {
protected:
    // The displayed characteristic is set through a free function, not through the wizard, so it
    // is put back to 1 here so that each later test starts from the same setting.
    ~WizardFrameTest() override { SetDisplayedCharacteristic(1); }

    // Converts to UTF-8 so the tree can be compared with plain std::string literals and with
    // kFullTree.
    std::vector<std::string> TreeTexts() const {
        std::vector<std::string> texts;
        for (const auto& item : wizard_.Tree()) texts.push_back(U8(item.text));
        return texts;
    }
    // Only the right-hand column of the summary; the labels are checked once, in
    // OpensOnBasicSettingsWithNothingSet.
    std::vector<std::string> SummaryValues() const {
        std::vector<std::string> values;
        for (const auto& line : wizard_.Summary()) values.push_back(U8(line.value));
        return values;
    }
    // Each "message" box shown so far, as "caption|text" in the order shown; the list only shrinks
    // when a test clears messages_.shown.
    std::vector<std::string> Shown() const {
        std::vector<std::string> shown;
        for (const auto& item : messages_.ShownOf("message"))
            shown.push_back(U8(item.caption) + "|" + U8(item.text));
        return shown;
    }

    // Type page with `value` chosen, then the hardware page with `medium` chosen from a list
    // holding a TQ4 and a TQ6 meter.
    void ChooseTypeAndMedium(std::int64_t value, Medium medium) {
        // The move must not be refused. If it were, every later step would act on the wrong page.
        ASSERT_EQ(wizard_.SelectPage(P::Type), P::Type);
        ASSERT_TRUE(wizard_.TypePage().Select(value));
        ASSERT_EQ(wizard_.SelectPage(P::Hardware), P::Hardware);
        // The list is delivered before Choose, so rows 1 and 2 exist. Without it only the manual
        // row would be there.
        wizard_.HardwarePage().OnMeterList({Tq4OnCom3(), Tq6OnUsb17()});
        // Row 0 is manual entry, and the meters follow in the order passed above.
        const std::size_t item = medium == Medium::Manual ? 0 : medium == Medium::Tq4 ? 1 : 2;
        ASSERT_TRUE(wizard_.HardwarePage().Choose(item));
        // The manual-entry notice is only raised while manualEntryNoticeShown is 0, so an OK
        // answer is queued for it only in that case.
        if (medium == Medium::Manual && wizard_.Data().manualEntryNoticeShown == 0)
            messages_.messageAnswers.push_back(MessageAnswer::Ok);
    }
    // A refused move returns the page the wizard stays on or is sent to, so the equality check
    // catches any refusal.
    void Go(P page) { ASSERT_EQ(wizard_.SelectPage(page), page); }

    // Declared before wizard_ because the wizard is built from these two members, and members are
    // initialised in declaration order.
    testing::ScriptedOperator messages_;
    structOnceOnlyNotes notes_;
    CWizardModel wizard_{messages_, notes_};
};

TEST_F(WizardFrameTest, OpensOnBasicSettingsWithNothingSet) {
    EXPECT_EQ(wizard_.Current(), P::BasicSettings);
    // With no family and no medium yet, the protocol, position and graph items are hidden, leaving
    // seven of the ten.
    EXPECT_EQ(TreeTexts(),
              Without(kFullTree, {"Measuring protocol", "Position assignation", "Graph options"}));
    std::vector<int> levels;
    for (const auto& item : wizard_.Tree()) levels.push_back(item.level);
    // Level 0 marks the two group heads ("Basic Settings" and "Optional settings"). Each page
    // under them is level 1.
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 1, 1, 0, 1, 1}));
    std::vector<std::string> labels;
    for (const auto& line : wizard_.Summary()) labels.push_back(U8(line.label));
    EXPECT_EQ(labels, (std::vector<std::string>{"Rep. Family:", "Meter ID:", "Sensor Used:",
                                                "Cor. Type:", "Drift Cor. :"}));
    // All five summary lines start as "Not Set", one per label above.
    EXPECT_EQ(SummaryValues(), std::vector<std::string>(5, "Not Set"));
    EXPECT_TRUE(wizard_.StatusText().empty());
    EXPECT_FALSE(wizard_.BackEnabled());
    EXPECT_TRUE(wizard_.NextEnabled());
    EXPECT_FALSE(wizard_.FinishEnabled());
    // -1 means no report family has been chosen yet.
    EXPECT_EQ(wizard_.Data().reportFamily, -1);
}

// The graph page shows blue and red for the lowest and highest values until the operator
// changes them; a report made without visiting it must have those colours too.
TEST_F(WizardFrameTest, StartsWithTheColoursTheGraphPageShows) {
    // The last two entries are the low and high colours the graph page shows (blue, then red).
    // ManualSampleStudyBecomesAReport checks indices 3 and 4 of the finished document against the
    // same pair.
    const GraphColours expected = {
        static_cast<std::uint32_t>(kColourWhite), static_cast<std::uint32_t>(kColourBlack),
        static_cast<std::uint32_t>(kColourRed), static_cast<std::uint32_t>(kColourBlue),
        static_cast<std::uint32_t>(kColourRed)};
    EXPECT_EQ(wizard_.Data().graphColours, expected);
}

TEST_F(WizardFrameTest, ConditionalItemsFollowTheMediumAndTheFamily) {
    struct Case {
        const char* name;
        std::int64_t value;
        Medium medium;
        std::vector<std::string> tree;
    };
    // Each case pairs a type-list value and a medium with the tree expected once the hardware page
    // has been left. The case names say which report family each value selects.
    const Case cases[] = {
        {"drift check with a meter", 1024, Medium::Tq6, kFullTree},
        {"drift check by hand", 1024, Medium::Manual, Without(kFullTree, {"Measuring protocol"})},
        {"sample study with a meter", 258, Medium::Tq4,
         Without(kFullTree, {"Position assignation", "Graph options"})},
        {"sample study by hand", 258, Medium::Manual,
         Without(kFullTree, {"Measuring protocol", "Position assignation", "Graph options"})},
        {"surface survey with a meter", 772, Medium::Tq4, kFullTree},
    };
    // A new wizard per case, so the tree of one case cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedOperator messages;
        structOnceOnlyNotes notes;
        CWizardModel wizard(messages, notes);
        ASSERT_EQ(wizard.SelectPage(P::Type), P::Type);
        ASSERT_TRUE(wizard.TypePage().Select(c.value));
        ASSERT_EQ(wizard.SelectPage(P::Hardware), P::Hardware);
        wizard.HardwarePage().OnMeterList({Tq4OnCom3(), Tq6OnUsb17()});
        ASSERT_TRUE(wizard.HardwarePage().Choose(c.medium == Medium::Manual ? 0
                                                 : c.medium == Medium::Tq4  ? 1
                                                                            : 2));
        // Answers the manual-entry notice in the by-hand cases, so that Next can go on to the
        // correction page.
        messages.messageAnswers.push_back(MessageAnswer::Ok);
        // The tree is read once the move to the correction page has gone through, after both
        // choices have been taken in.
        ASSERT_EQ(wizard.Next(), P::Correction);
        std::vector<std::string> tree;
        for (const auto& item : wizard.Tree()) tree.push_back(U8(item.text));
        EXPECT_EQ(tree, c.tree);
    }
}

// Shows that the tree follows the family both ways: items taken away by one type reappear when a
// type that needs them is chosen.
TEST_F(WizardFrameTest, SampleStudyRemovesPositionAndGraphAndAnotherFamilyBringsThemBack) {
    ChooseTypeAndMedium(772, Medium::Tq4);
    Go(P::Correction);
    EXPECT_EQ(TreeTexts(), kFullTree);

    Go(P::Type);
    ASSERT_TRUE(wizard_.TypePage().Select(261));
    Go(P::Hardware);
    // The tree already reflects 261 after the move to the hardware page, before any new medium is
    // chosen.
    EXPECT_EQ(TreeTexts(), Without(kFullTree, {"Position assignation", "Graph options"}));

    Go(P::Type);
    ASSERT_TRUE(wizard_.TypePage().Select(1024));
    Go(P::Hardware);
    EXPECT_EQ(TreeTexts(), kFullTree);
}

TEST_F(WizardFrameTest, NextAndBackWalkTheVisibleItems) {
    // One meter in the list is enough to leave the hardware page without a Choose call, so the
    // walk below is never stopped there.
    wizard_.HardwarePage().OnMeterList({Tq6OnUsb17()});
    std::vector<P> visited;
    while (wizard_.NextEnabled()) visited.push_back(wizard_.Next());
    EXPECT_EQ(visited,
              (std::vector<P>{P::Type, P::Hardware, P::Correction, P::Measuring,
                              P::OptionalSettings, P::Table, P::Notation, P::Position, P::Graph}));
    EXPECT_EQ(wizard_.Data().reportFamily, kFamilyDriftCheck);  // the type page's first choice
    // The graph page is the last visible item, so Next is off and only Back remains.
    EXPECT_FALSE(wizard_.NextEnabled());
    EXPECT_TRUE(wizard_.BackEnabled());
    // Back steps to the previous visible item, not to the page visited before.
    EXPECT_EQ(wizard_.Back(), P::Position);

    // Manual entry takes the protocol item away: the next item after the corrections is the
    // optional group.
    Go(P::Hardware);
    // Row 0 is manual entry. The queued OK below answers the notice this triggers on leaving.
    ASSERT_TRUE(wizard_.HardwarePage().Choose(0));
    messages_.messageAnswers.push_back(MessageAnswer::Ok);
    EXPECT_EQ(wizard_.Next(), P::Correction);
    // With the protocol item hidden, Next skips from the corrections straight to the optional
    // group.
    EXPECT_EQ(wizard_.Next(), P::OptionalSettings);
    EXPECT_EQ(wizard_.Back(), P::Correction);
}

TEST_F(WizardFrameTest, LeavingTheHardwarePageWithoutAMediumIsRefusedAndToldOnce) {
    Go(P::Type);
    Go(P::Hardware);
    // Answers the error box that the refused move raises.
    messages_.messageAnswers.push_back(MessageAnswer::Ok);
    // Next returns the hardware page itself, which means the move was refused.
    EXPECT_EQ(wizard_.Next(), P::Hardware);
    EXPECT_EQ(U8(wizard_.StatusText()), "No Sensor!");
    const auto boxes = messages_.ShownOf("message");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text),
              "No Sensor is selected! Please connect a sensor and select it from the 'Hardware' "
              "list.");
    EXPECT_EQ(U8(boxes[0].caption), "NO DEVICE TYPE!");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(boxes[0].buttons, MessageButtons::OkCancel);

    // Jumping ahead through the tree is refused the same way, but no second box is raised; the
    // status line still shows the reason.
    EXPECT_EQ(wizard_.SelectPage(P::Table), P::Hardware);
    EXPECT_EQ(messages_.ShownOf("message").size(), 1u);
    EXPECT_EQ(U8(wizard_.StatusText()), "No Sensor!");

    // The type page may always be gone back to.
    EXPECT_EQ(wizard_.Back(), P::Type);
    // Leaving back to the type page clears the status line.
    EXPECT_TRUE(wizard_.StatusText().empty());

    Go(P::Hardware);
    // With a single meter listed, the page counts as having a medium, and the move goes through
    // with no new box.
    wizard_.HardwarePage().OnMeterList({Tq4OnCom3()});
    EXPECT_EQ(wizard_.Next(), P::Correction);
    EXPECT_TRUE(wizard_.StatusText().empty());
    EXPECT_EQ(messages_.ShownOf("message").size(), 1u);
}

TEST_F(WizardFrameTest, ManualEntryIsNotedTheFirstTimeOnly) {
    // 1024 with manual entry; the helper queues the OK for the first notice.
    ChooseTypeAndMedium(1024, Medium::Manual);
    EXPECT_EQ(wizard_.Next(), P::Correction);
    EXPECT_EQ(Shown(), std::vector<std::string>{"NO DEVICE TYPE!|The report will be based on "
                                                "Manual Entry."});
    // Unlike the missing-sensor box, the manual-entry notice is a warning, not an error.
    EXPECT_EQ(messages_.ShownOf("message")[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages_.ShownOf("message")[0].buttons, MessageButtons::OkCancel);

    EXPECT_EQ(wizard_.Back(), P::Hardware);
    EXPECT_EQ(wizard_.Next(), P::Correction);
    // On the second pass no box is added, because the notice is only given once.
    EXPECT_EQ(Shown().size(), 1u);
}

TEST_F(WizardFrameTest, WithoutADeviceTypeTheTypePageIsSelected) {
    const std::string selectType =
        "NO DEVICE TYPE!|Please select a device type or 'Drift Check' from the 'Report type' "
        "list.";
    // Straight from the first page to the hardware page: no family yet.
    EXPECT_EQ(wizard_.SelectPage(P::Hardware), P::Type);
    EXPECT_EQ(Shown(), std::vector<std::string>{selectType});
    EXPECT_EQ(messages_.ShownOf("message")[0].icon, MessageIcon::Error);

    // A family item names no sensor.
    ASSERT_TRUE(wizard_.TypePage().Select(512));
    EXPECT_EQ(wizard_.Next(), P::Type);
    // The refusal raises the same box a second time; each refused attempt is reported.
    EXPECT_EQ(Shown().size(), 2u);
    EXPECT_FALSE(wizard_.FinishEnabled());

    ASSERT_TRUE(wizard_.TypePage().Select(1024));
    // Choosing 1024 also sets the sensor index to 0, which is what lets Next go on.
    EXPECT_EQ(wizard_.Data().sensorIndex, 0);
    EXPECT_EQ(wizard_.Next(), P::Hardware);
}

TEST_F(WizardFrameTest, AnInvalidProtocolKeepsTheMeasuringPage) {
    ChooseTypeAndMedium(1024, Medium::Tq6);
    Go(P::Correction);
    Go(P::Measuring);
    CProtocolEditor& editor = wizard_.MeasuringPage().Editor();
    // Empties the protocol so that it no longer holds a sample measurement.
    editor.RemoveAll();
    // Leaving the measuring page with that protocol is refused, and the box and status say why.
    EXPECT_EQ(wizard_.Next(), P::Measuring);
    EXPECT_EQ(U8(wizard_.StatusText()), "Invalid Protocol!");
    EXPECT_EQ(Shown(), std::vector<std::string>{
                           "INVALID PROTOCOL:|The Protocol must contain at least 1 Sample "
                           "Measurement."});

    // A blank alone would still be refused. The protocol becomes valid only once the sample below
    // is added, and then holds two commands.
    editor.ChooseCommand(1);  // "Blank measurement"
    ASSERT_TRUE(editor.Add());
    editor.ChooseCommand(0);  // "Sample measurement"
    ASSERT_TRUE(editor.Add());
    EXPECT_EQ(wizard_.Next(), P::OptionalSettings);
    EXPECT_TRUE(wizard_.StatusText().empty());
    EXPECT_EQ(wizard_.Data().protocol.commands.size(), 2u);
}

TEST_F(WizardFrameTest, GoingBackToTheTypePageStillLooksAtTheProtocol) {
    ChooseTypeAndMedium(1024, Medium::Tq6);
    Go(P::Correction);
    Go(P::Measuring);
    wizard_.MeasuringPage().Editor().RemoveAll();
    // The move back to the type page goes through, but the protocol is still checked on the way
    // out: the status line and one box report it.
    EXPECT_EQ(wizard_.SelectPage(P::Type), P::Type);
    EXPECT_EQ(U8(wizard_.StatusText()), "Invalid Protocol!");
    EXPECT_EQ(Shown().size(), 1u);
}

TEST_F(WizardFrameTest, BadPositionsOrExponentAreToldWhenLeavingButTheMoveStands) {
    ChooseTypeAndMedium(772, Medium::Tq4);
    Go(P::Position);
    CPositionForm& form = wizard_.PositionPage().Form();
    // Auto-grid makes the counts matter. 501 × 1 breaks the rule that each count lies between 1
    // and 500.
    form.SetAutoGrid(true);
    ASSERT_TRUE(form.SetText(WizardPositionField::IncrementX, u"1"));
    ASSERT_TRUE(form.SetText(WizardPositionField::IncrementY, u"1"));
    ASSERT_TRUE(form.SetText(WizardPositionField::CountX, u"501"));
    ASSERT_TRUE(form.SetText(WizardPositionField::CountY, u"1"));
    // The bad grid is reported, but the move to the graph page stands and the value is stored as
    // typed.
    EXPECT_EQ(wizard_.Next(), P::Graph);
    EXPECT_EQ(Shown(), std::vector<std::string>{
                           "Invalid grid size!|The grid size must be between Min. 1x1 and Max. "
                           "500x500 "});
    EXPECT_EQ(wizard_.Data().gridCountX, 501);

    Go(P::Notation);
    wizard_.NotationPage().Notation().ChooseNotationKind(kNotationFixedExponent);
    // 16 is outside -15 to +15. The move from the notation page to the position page still
    // happens, and the box is added last.
    wizard_.NotationPage().Notation().SetExponentText(u"16");
    EXPECT_EQ(wizard_.Next(), P::Position);
    EXPECT_EQ(Shown().back(),
              "Invalid exponent!|The exponent value must be between -15 to +15, inclusive. ");
}

TEST_F(WizardFrameTest, SummaryShowsTheChoicesAfterEachPageChange) {
    ASSERT_EQ(wizard_.SelectPage(P::Type), P::Type);
    ASSERT_TRUE(wizard_.TypePage().Select(777));
    // The summary is only refreshed on a page change, so choosing a type alone leaves every value
    // unset.
    EXPECT_EQ(SummaryValues(), std::vector<std::string>(5, "Not Set"));  // not yet

    // Chooses 777 again and then the TQ6, so the move below refreshes both the family and the
    // meter line.
    ChooseTypeAndMedium(777, Medium::Tq6);
    Go(P::Correction);
    EXPECT_EQ(SummaryValues(), (std::vector<std::string>{
                                   "Surface Study", "Multi-Susceptibility Meter Via USB  ID: 17",
                                   "TQ4K", "Not Set", "Not Set"}));
    // Leaving the correction page fills in the correction ("None") and the drift line.
    Go(P::Table);
    EXPECT_EQ(SummaryValues(), (std::vector<std::string>{
                                   "Surface Study", "Multi-Susceptibility Meter Via USB  ID: 17",
                                   "TQ4K", "None", "No"}));

    // Switching to manual entry also switches the meter line to "Manual Entry"; the sensor follows
    // the new type.
    ChooseTypeAndMedium(258, Medium::Manual);
    Go(P::Correction);
    // Index 1 picks the correction that appears on the summary as "Volume Specific ".
    wizard_.CorrectionPage().ChooseCorrection(1);  // "Volume Specific "
    Go(P::Table);
    EXPECT_EQ(SummaryValues(), (std::vector<std::string>{"Sample Study", "Manual Entry", "TQ4B",
                                                         "Volume Specific ", "No"}));

    // With the TQ4 on the same type, the correction goes back to "None" and the drift line reads
    // "Yes" instead of "No".
    ChooseTypeAndMedium(258, Medium::Tq4);
    Go(P::Correction);
    Go(P::Table);
    EXPECT_EQ(SummaryValues(),
              (std::vector<std::string>{"Sample Study", "TQ4 Meter Via RS232 - COM:3", "TQ4B",
                                        "None", "Yes"}));
}

TEST_F(WizardFrameTest, FinishNeedsFamilySensorCorrectionAndAProtocolOrManualEntry) {
    // With a meter: the correction page must have been left, and the protocol hold a command.
    ChooseTypeAndMedium(1024, Medium::Tq6);
    // Family and meter are set, but the correction page has not been left yet.
    EXPECT_FALSE(wizard_.FinishEnabled());
    Go(P::Correction);
    EXPECT_FALSE(wizard_.FinishEnabled());  // the protocol is still empty
    Go(P::Table);
    EXPECT_FALSE(wizard_.FinishEnabled());
    Go(P::Measuring);
    // Showing the measuring page fills the protocol with a proposed list, and that is what turns
    // Finish on.
    EXPECT_TRUE(wizard_.FinishEnabled());
    wizard_.MeasuringPage().Editor().RemoveAll();
    EXPECT_FALSE(wizard_.FinishEnabled());
    // Finish is refused while the protocol is empty, and the wizard stays open.
    EXPECT_FALSE(wizard_.Finish());
    EXPECT_FALSE(wizard_.Finished());

    // By hand no protocol is needed.
    testing::ScriptedOperator messages;
    structOnceOnlyNotes notes;
    CWizardModel manual(messages, notes);
    ASSERT_EQ(manual.SelectPage(P::Type), P::Type);
    ASSERT_EQ(manual.SelectPage(P::Hardware), P::Hardware);
    // An empty meter list still leaves row 0, manual entry, to choose.
    manual.HardwarePage().OnMeterList({});
    ASSERT_TRUE(manual.HardwarePage().Choose(0));
    messages.messageAnswers.push_back(MessageAnswer::Ok);
    ASSERT_EQ(manual.Next(), P::Correction);
    // Here Finish is on while the correction page is still showing, with no protocol at all.
    EXPECT_TRUE(manual.FinishEnabled());  // the correction page on show counts
    ASSERT_EQ(manual.Next(), P::OptionalSettings);
    EXPECT_TRUE(manual.FinishEnabled());
    EXPECT_TRUE(manual.Finish());
    EXPECT_TRUE(manual.Finished());
    // Once the wizard has finished, Finish turns off again.
    EXPECT_FALSE(manual.FinishEnabled());
    EXPECT_TRUE(manual.Data().protocol.commands.empty());
}

// A correction chosen for one sensor must not reach a report made for another: after a new
// type the correction is unset again until its page has been seen.
TEST_F(WizardFrameTest, ANewReportTypeAsksForTheCorrectionAgain) {
    ChooseTypeAndMedium(263, Medium::Manual);  // individual samples, TQ4G
    Go(P::Correction);
    Go(P::Table);
    // Leaving the correction page set the correction to the sensor's own kind, 4 here.
    ASSERT_EQ(wizard_.Data().correctionKind, 4);  // height specific, the TQ4G's own
    EXPECT_TRUE(wizard_.FinishEnabled());

    Go(P::Type);
    ASSERT_TRUE(wizard_.TypePage().Select(772));  // surface survey, TQ4D
    Go(P::Table);
    // The new type clears the correction back to -1, so Finish goes off and the summary shows "Not
    // Set" until the correction page is seen again.
    EXPECT_FALSE(wizard_.FinishEnabled());
    EXPECT_EQ(wizard_.Data().correctionKind, -1);
    EXPECT_EQ(SummaryValues()[3], "Not Set");

    Go(P::Correction);
    Go(P::Table);
    EXPECT_TRUE(wizard_.FinishEnabled());
    ASSERT_TRUE(wizard_.Finish());
    // After visiting the correction page for the new sensor, the correction becomes 0 with a
    // reference of 0.0.
    EXPECT_EQ(wizard_.Data().correctionKind, 0);
    EXPECT_EQ(wizard_.Data().correctionReference, 0.0);
}

TEST_F(WizardFrameTest, FinishRefusesBadPositionsOrExponent) {
    ChooseTypeAndMedium(772, Medium::Tq4);
    Go(P::Correction);
    Go(P::Measuring);
    Go(P::Position);
    CPositionForm& form = wizard_.PositionPage().Form();
    form.SetAutoGrid(true);
    ASSERT_TRUE(form.SetText(WizardPositionField::IncrementX, u"0.5"));
    ASSERT_TRUE(form.SetText(WizardPositionField::IncrementY, u"0.5"));
    // 300 × 300 is 90000 measurements, more than the 65534 a report can hold, though each count on
    // its own is within 500.
    ASSERT_TRUE(form.SetText(WizardPositionField::CountX, u"300"));
    ASSERT_TRUE(form.SetText(WizardPositionField::CountY, u"300"));
    Go(P::Notation);
    // Cleared so that Shown() below holds only what Finish reports.
    messages_.shown.clear();
    wizard_.NotationPage().Notation().ChooseNotationKind(kNotationFixedExponent);
    wizard_.NotationPage().Notation().SetExponentText(u"16");

    // One Finish reports both problems, the grid first and then the exponent, and refuses to
    // close.
    EXPECT_FALSE(wizard_.Finish());
    EXPECT_EQ(Shown(), (std::vector<std::string>{
                           "Invalid grid size!|The grid of 300x300 measurements is larger than a "
                           "report can hold (Max. 65534 measurements). ",
                           "Invalid exponent!|The exponent value must be between -15 to +15, "
                           "inclusive. "}));

    // 300 × 200 is 60000 measurements, which fits. Scientific notation stops the exponent from
    // being checked.
    ASSERT_TRUE(form.SetText(WizardPositionField::CountY, u"200"));
    wizard_.NotationPage().Notation().ChooseNotationKind(kNotationScientific);
    messages_.shown.clear();
    EXPECT_TRUE(wizard_.Finish());
    EXPECT_TRUE(Shown().empty());
    // Without fixed-exponent notation the stored exponent is -4, not the 16 typed in.
    EXPECT_EQ(wizard_.Data().fixedExponent, -4);
    // The grid sizes are (count − 1) × increment: 299 × 0.5 = 149.5 and 199 × 0.5 = 99.5.
    EXPECT_DOUBLE_EQ(wizard_.Data().gridSizeX, 149.5);
    EXPECT_DOUBLE_EQ(wizard_.Data().gridSizeY, 99.5);
}

TEST_F(WizardFrameTest, FinishAppendsTheClosingBlankAndAsksToConfirmAgain) {
    ChooseTypeAndMedium(515, Medium::Tq4);
    Go(P::Correction);
    // Leaving the correction page asks for the shared core diameter; this queued 30.0 answers it.
    messages_.valueAnswers.push_back(30.0);  // the shared core diameter, asked on leaving
    Go(P::Measuring);
    // With drift correction off, the proposed protocol holds two commands.
    EXPECT_EQ(wizard_.MeasuringPage().Editor().EditedCommands().size(), 2u);
    Go(P::Table);
    // Drift correction switched on after the protocol was made: the protocol has no
    // closing blank, and the measuring page is not shown again before "Finish".
    Go(P::Correction);
    // Turning drift correction on after the protocol was made leaves the protocol without its
    // closing blank.
    wizard_.CorrectionPage().SetDriftCorrection(true);
    Go(P::Table);
    ASSERT_EQ(wizard_.Data().driftCorrection, 1);
    ASSERT_EQ(wizard_.Data().protocol.commands.size(), 2u);

    // The first Finish appends the closing blank and then refuses, so the operator can look again.
    EXPECT_FALSE(wizard_.Finish());
    EXPECT_FALSE(wizard_.Finished());
    EXPECT_EQ(U8(wizard_.StatusText()), "Invalid Protocol!");
    ASSERT_EQ(wizard_.Data().protocol.commands.size(), 3u);
    EXPECT_EQ(wizard_.Data().protocol.commands.back().kind, CMD_BLANK);
    // With the blank already present, the second Finish is accepted.
    EXPECT_TRUE(wizard_.Finish());
}

TEST_F(WizardFrameTest, FinishTakesTheExponentOnlyWithFixedExponent) {
    struct Case {
        std::int64_t kind;
        std::int64_t exponent;
    };
    // Seven is entered under fixed-exponent notation, then the kind is switched. Only the fixed
    // kind keeps the 7; the others store -4.
    for (const Case c : {Case{kNotationFixedExponent, 7}, Case{kNotationScientific, -4},
                         Case{kNotationEngineering, -4}}) {
        SCOPED_TRACE(c.kind);
        testing::ScriptedOperator messages;
        structOnceOnlyNotes notes;
        CWizardModel wizard(messages, notes);
        ASSERT_EQ(wizard.SelectPage(P::Type), P::Type);
        ASSERT_EQ(wizard.SelectPage(P::Hardware), P::Hardware);
        wizard.HardwarePage().OnMeterList({});
        ASSERT_TRUE(wizard.HardwarePage().Choose(0));
        messages.messageAnswers.push_back(MessageAnswer::Ok);
        ASSERT_EQ(wizard.SelectPage(P::Correction), P::Correction);
        ASSERT_EQ(wizard.SelectPage(P::Notation), P::Notation);
        CNumberNotationModel& notation = wizard.NotationPage().Notation();
        // The exponent field is only editable under fixed-exponent notation, so that kind is
        // chosen before the text is set.
        notation.ChooseNotationKind(kNotationFixedExponent);
        notation.SetExponentText(u"7");
        notation.ChooseNotationKind(c.kind);
        notation.ChooseDigits(2);
        ASSERT_TRUE(wizard.Finish());
        EXPECT_EQ(wizard.Data().fixedExponent, c.exponent);
        EXPECT_EQ(wizard.Data().notationKind, c.kind);
        EXPECT_EQ(wizard.Data().digits, 2);
    }
}

TEST_F(WizardFrameTest, SwitchingFrequencyDependenceProposesTheLfHfProtocol) {
    ChooseTypeAndMedium(258, Medium::Tq6);
    Go(P::Correction);
    Go(P::Measuring);
    // The proposal for this family is a sample bracketed by blanks, five seconds each.
    EXPECT_EQ(
        U8(wizard_.MeasuringPage().Editor().Lines()),
        (std::vector<std::string>{"1 x Blank measurement   5 sec", "1 x Sample measurement   5 sec",
                                  "1 x Blank measurement   5 sec"}));
    Go(P::Correction);
    // Turning on frequency dependence makes the next visit propose an LF block and an HF block,
    // each bracketed by blanks. The command list then offers LF and HF samples instead of a plain
    // one.
    wizard_.CorrectionPage().SetFrequencyDependent(true);
    Go(P::Measuring);
    EXPECT_EQ(U8(wizard_.MeasuringPage().Editor().Lines()),
              (std::vector<std::string>{
                  "1 x Blank measurement   5 sec", "1 x Sample measurement (LF)   5 sec",
                  "1 x Blank measurement   5 sec", "1 x Blank measurement   5 sec",
                  "1 x Sample measurement (HF)   5 sec", "1 x Blank measurement   5 sec"}));
    EXPECT_EQ(U8(wizard_.MeasuringPage().Editor().Commands()),
              (std::vector<std::string>{"Sample measurement (LF)", "Sample measurement (HF)",
                                        "Blank measurement", "Delay"}));
}

TEST_F(WizardFrameTest, ANewFamilyResetsTheTableColumnsAtTheNextVisit) {
    ChooseTypeAndMedium(1024, Medium::Manual);
    Go(P::Correction);
    Go(P::Table);
    CTableColumnsModel& columns = wizard_.TablePage().Columns();
    // Unticks every box, so the mask becomes 0.
    for (std::size_t i = 0; i < columns.Boxes().size(); ++i) columns.SetTicked(i, false);
    Go(P::Notation);
    EXPECT_EQ(wizard_.Data().columns, 0);
    Go(P::Table);
    // Same family, so the columns are kept as they were left.
    EXPECT_EQ(columns.Mask(), 0);  // same family: as left

    Go(P::Type);
    ASSERT_TRUE(wizard_.TypePage().Select(772));
    Go(P::Table);
    // The new family resets the columns to its defaults, but only when the table page is visited
    // again.
    EXPECT_EQ(columns.Mask(), 0x1043);
}

// ---- whole runs ----------------------------------------------------------------------------

TEST_F(WizardFrameTest, ManualSampleStudyBecomesAReport) {
    ChooseTypeAndMedium(258, Medium::Manual);
    // The author field is written directly on the hardware page before it is left.
    wizard_.HardwarePage().author = u"J. Okafor";
    EXPECT_EQ(wizard_.Next(), P::Correction);
    wizard_.CorrectionPage().ChooseCorrection(1);  // "Volume Specific "
    EXPECT_EQ(wizard_.Next(), P::OptionalSettings);
    EXPECT_EQ(wizard_.Next(), P::Table);
    EXPECT_EQ(wizard_.Next(), P::Notation);
    ASSERT_TRUE(wizard_.FinishEnabled());
    ASSERT_TRUE(wizard_.Finish());

    CKestrionDoc doc;
    // Copies the finished wizard data into a new document. Everything checked below comes from
    // that copy.
    CreateReportFromWizard(wizard_.Data(), doc);
    EXPECT_EQ(doc.reportFamily, kFamilySampleStudy);
    EXPECT_EQ(doc.sensorIndex, 2);
    EXPECT_EQ(doc.correctionKind, kCorrectionVolume);
    EXPECT_DOUBLE_EQ(doc.correctionReference.ToDouble(), 10.0);
    EXPECT_EQ(U8(doc.meterDescription), "Manual Entry");
    // Manual entry keeps the manual-entry medium index, and the transport is -1 because there is
    // no meter.
    EXPECT_EQ(doc.meterIndex, kManualEntryMedium);
    EXPECT_EQ(doc.meterTransport, -1);
    EXPECT_EQ(doc.columns, 0x10C1);
    EXPECT_EQ(doc.graphKind, kGraphNone);
    EXPECT_EQ(doc.driftCorrection, 0);
    EXPECT_TRUE(doc.protocol.commands.empty());
    EXPECT_EQ(U8(doc.author), "J. Okafor");
    // The graph page was never shown, so these are the starting colours from
    // StartsWithTheColoursTheGraphPageShows.
    EXPECT_EQ(doc.graphColours[3], static_cast<std::uint32_t>(kColourBlue));
    EXPECT_EQ(doc.graphColours[4], static_cast<std::uint32_t>(kColourRed));
    // A document made this way starts out modified.
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(WizardFrameTest, CoreSurveyWithAMeterAndAutomaticDepthsBecomesAReport) {
    ChooseTypeAndMedium(515, Medium::Tq4);
    Go(P::Correction);
    ASSERT_EQ(wizard_.CorrectionPage().Controls().kind, kCorrectionDiameter);
    // Answers the diameter question raised when the correction page is left by the jump to the
    // position page below.
    messages_.valueAnswers.push_back(30.0);  // the shared core diameter, asked on leaving
    Go(P::Position);
    CPositionForm& form = wizard_.PositionPage().Form();
    // Automatic depths with interruption. From 0 to 0.3 in steps of 0.1 gives four depths.
    form.SetAutoDepth(true);
    form.SetAutoDepthInterruption(true);
    ASSERT_TRUE(form.SetText(WizardPositionField::InitialDepth, u"0"));
    ASSERT_TRUE(form.SetText(WizardPositionField::DepthIncrement, u"0.1"));
    ASSERT_TRUE(form.SetText(WizardPositionField::MaxDepth, u"0.3"));
    // The measuring page is shown after the positions are set, so its proposal already repeats the
    // sample for each depth.
    Go(P::Measuring);
    // Depths 0, 0.1, 0.2 and 0.3.
    EXPECT_EQ(U8(wizard_.MeasuringPage().Editor().Lines()),
              (std::vector<std::string>{"1 x Blank measurement   1 sec",
                                        "4 x Sample measurement   1 sec"}));
    // Three cycles. Each holds 1 blank + 4 samples = 5 measurements, so 15 in all.
    wizard_.MeasuringPage().Editor().SetCycles(3);
    ASSERT_TRUE(wizard_.Finish());
    // Over the whole run the diameter was asked exactly once.
    ASSERT_EQ(messages_.valueQuestions.size(), 1u);
    EXPECT_EQ(U8(messages_.valueQuestions[0].label), "Diameter of the core in mm:");

    CKestrionDoc doc;
    CreateReportFromWizard(wizard_.Data(), doc);
    EXPECT_EQ(doc.reportFamily, kFamilyLinearStudy);
    EXPECT_EQ(doc.sensorIndex, 3);
    EXPECT_EQ(doc.correctionKind, kCorrectionDiameter);
    // The correction reference (36.0) is stored apart from the shared sample value, which holds
    // the 30.0 answer.
    EXPECT_DOUBLE_EQ(doc.correctionReference.ToDouble(), 36.0);
    EXPECT_DOUBLE_EQ(doc.sharedSampleValue.ToDouble(), 30.0);
    EXPECT_EQ(doc.sameSampleValue, 1);
    EXPECT_EQ(U8(doc.meterDescription), "TQ4 Meter Via RS232 - COM:3");
    EXPECT_EQ(doc.meterIndex, 0);
    EXPECT_EQ(doc.meterTransport, kMeterTransportSerial);
    EXPECT_EQ(doc.columns, 0x1045);
    EXPECT_EQ(doc.graphKind, kGraph2D);
    EXPECT_EQ(doc.autoDepth, 1);
    EXPECT_EQ(doc.autoDepthInterruption, 1);
    EXPECT_DOUBLE_EQ(doc.maxDepth.ToDouble(), 0.3);
    ASSERT_EQ(doc.protocol.commands.size(), 2u);
    EXPECT_EQ(doc.protocol.commands[1].iterations, 4);
    EXPECT_EQ(doc.protocol.cycles, 3);
    // The total is 5 measurements per cycle × 3 cycles = 15.
    EXPECT_EQ(doc.protocol.totalMeasurements, 15);
    EXPECT_TRUE(doc.protocol.protocolFlag);
}

}  // namespace
}  // namespace kestrion
