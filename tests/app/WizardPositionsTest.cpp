// Automatic depth and grid positions on the wizard's position page and in the position
// settings dialog: grid sizing both ways, the typed fields, what each family may switch on,
// and the checks with their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/WizardPositions.h"
#include "core/Catalogues.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using apptest::U8;
using F = WizardPositionField;

// ---- grid sizing -------------------------------------------------------------------------

TEST(WizardGridSizingTest, SpanOfCountsIsTheStepsBetweenTheFirstAndLast) {
    // Each case is traced as GridSpan(count, increment), the distance between the first and last
    // of count points spaced increment apart. {4, 0.5} gives 3 steps of 0.5, so 1.5. {500, 2.0}
    // gives 499 × 2 = 998. A count of 1 or 0 gives 0 rather than a negative span.
    struct Case {
        std::int64_t count;
        double increment;
        double span;
    };
    const Case cases[] = {
        {2, 0.5, 0.5}, {4, 0.5, 1.5},  {3, 0.5, 1.0},     {1, 0.5, 0.0},
        {0, 0.5, 0.0}, {5, 0.25, 1.0}, {500, 2.0, 998.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_DOUBLE_EQ(GridSpan(c.count, c.increment), c.span);
    }
}

// GridCountForSize gives the number of points, one more than the whole steps that fit in size.
// {1.2, 0.5} is 2.4 steps, counted as 2, so 3 points. {0.5, 0.5} is one step, so 2 points. A zero
// or negative size, or a zero increment, gives 0 and not 1.
TEST(WizardGridSizingTest, CountOfASizeCountsWholeStepsDespiteBinaryFractions) {
    struct Case {
        double size;
        double increment;
        std::int64_t count;
    };
    const Case cases[] = {
        {0.3, 0.1, 4},  // 0.3 / 0.1 = 2.9999999999999996
        {0.7, 0.1, 8},  // 6.999999999999999
        {1.5, 0.5, 4}, {1.0, 0.5, 3}, {1.2, 0.5, 3},  {0.5, 0.5, 2},
        {0.0, 0.5, 0}, {1.0, 0.0, 0}, {-1.0, 0.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " / " + std::to_string(c.increment));
        EXPECT_EQ(GridCountForSize(c.size, c.increment), c.count);
    }
    // WholeSteps rounds a quotient that falls just short of a whole number up to it, so 0.3 / 0.1
    // counts as 3.
    EXPECT_EQ(WholeSteps(0.3, 0.1), 3);
    // A quotient near 1e600 is held at 2147483647, the largest 32-bit signed value, instead of
    // overflowing.
    EXPECT_EQ(WholeSteps(1e300, 1e-300), 2147483647);
}

// ---- the form ----------------------------------------------------------------------------

class WizardPositionFormTest : public ::testing::Test {
protected:
    // Each case calls this first, so values from an earlier case do not carry over. The surface
    // family offers the grid (see the family table below), so SetAutoGrid(true) takes effect.
    void Grid() {
        form_.Reinitialise(kFamilySurfaceStudy);
        form_.SetAutoGrid(true);
    }
    // SetText returns false when it refuses the text; the UTF-8 text goes into the failure
    // message.
    void Type(F field, const std::u16string& text) {
        ASSERT_TRUE(form_.SetText(field, text)) << U8(text);
    }

    testing::ScriptedOperator messages_;
    // Built with the wizard page's checks; any message box the form raises is recorded in
    // messages_.
    CPositionForm form_{messages_, PositionChecks::WizardPage};
};

TEST_F(WizardPositionFormTest, CountsAndIncrementsGiveTheGridSize) {
    struct Case {
        std::u16string countX, countY, incrementX, incrementY;
        std::string sizeX, sizeY;
    };
    // Increments are typed before counts, so the sizes are worked out once the second count
    // arrives. Case three: countX 1 has no step, so size 0; countY 5 at 0.1 gives 4 steps, so 0.4.
    // Case four: 11 at 0.1 gives 10 steps, so 1.
    const Case cases[] = {
        {u"4", u"3", u"0.5", u"0.5", "1.5", "1"},
        {u"2", u"2", u"0.5", u"0.5", "0.5", "0.5"},
        {u"1", u"5", u"0.5", u"0.1", "0", "0.4"},
        {u"11", u"4", u"0.1", u"0.1", "1", "0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.countX) + "x" + U8(c.countY));
        Grid();
        Type(F::IncrementX, c.incrementX);
        Type(F::IncrementY, c.incrementY);
        Type(F::CountX, c.countX);
        Type(F::CountY, c.countY);
        EXPECT_EQ(U8(form_.Text(F::SizeX)), c.sizeX);
        EXPECT_EQ(U8(form_.Text(F::SizeY)), c.sizeY);
    }
}

// Sizes are left alone while either count is zero. SizeX is still 0 from Reinitialise, and the
// typed 7 survives. Once countY is 3, changing incrementX to 2 recomputes both sizes: 3 × 2 = 6
// and 2 × 0.5 = 1.
TEST_F(WizardPositionFormTest, EditingAnIncrementResizesAndOneZeroCountKeepsTheSize) {
    Grid();
    Type(F::IncrementX, u"0.5");
    Type(F::IncrementY, u"0.5");
    Type(F::CountX, u"4");
    Type(F::SizeY, u"7");
    Type(F::CountY, u"0");  // one count still zero: sizes stay as they are
    EXPECT_EQ(U8(form_.Text(F::SizeX)), "0");
    EXPECT_EQ(U8(form_.Text(F::SizeY)), "7");
    Type(F::CountY, u"3");
    Type(F::IncrementX, u"2");
    EXPECT_EQ(U8(form_.Text(F::SizeX)), "6");
    EXPECT_EQ(U8(form_.Text(F::SizeY)), "1");
}

TEST_F(WizardPositionFormTest, GridSizesGiveTheCounts) {
    Grid();
    Type(F::IncrementX, u"0.1");
    Type(F::IncrementY, u"0.5");
    Type(F::SizeX, u"0.3");
    EXPECT_EQ(U8(form_.Text(F::CountX)), "0");  // the other size is still 0
    Type(F::SizeY, u"1.5");
    EXPECT_EQ(U8(form_.Text(F::CountX)), "4");
    EXPECT_EQ(U8(form_.Text(F::CountY)), "4");

    // An unfinished number waits.
    Type(F::SizeY, u"3.");
    EXPECT_EQ(U8(form_.Text(F::CountY)), "4");
    Type(F::SizeY, u"3.5");
    EXPECT_EQ(U8(form_.Text(F::CountY)), "8");
    // An increment of "0." is accepted as text but does not resize, so SizeY keeps 3.5.
    Type(F::IncrementY, u"0.");
    EXPECT_EQ(U8(form_.Text(F::SizeY)), "3.5");
}

// A count takes plain digits only. A letter, a sign, a decimal point and a leading space are each
// refused, with a single Warning box, and the field keeps its previous "12". Empty text is
// accepted and reads back as zero, for counts and for increments alike.
TEST_F(WizardPositionFormTest, CountsTakeDigitsOnly) {
    Grid();
    Type(F::CountX, u"12");
    for (const std::u16string text : {u"12a", u"-3", u"1.5", u" 7"}) {
        SCOPED_TRACE(U8(text));
        // Cleared on each pass, so the count of one box holds for each refused text on its own.
        messages_.shown.clear();
        EXPECT_FALSE(form_.SetText(F::CountX, text));
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(U8(messages_.shown[0].text), "Please enter a (whole) number");
        EXPECT_EQ(U8(messages_.shown[0].caption), "INVALID INPUT!");
        EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Warning);
        EXPECT_EQ(U8(form_.Text(F::CountX)), "12");
    }
    Type(F::CountX, u"");
    EXPECT_EQ(form_.Values().countX, 0);
    Type(F::IncrementX, u"");
    EXPECT_DOUBLE_EQ(form_.Values().incrementX, 0.0);
}

// Each family allows automatic depth, grid, both or neither. Switching a disallowed mode on is
// ignored, so AutoDepth/AutoGrid read false and its fields stay disabled. The drift check allows
// both; the sample study allows neither.
TEST_F(WizardPositionFormTest, EachFamilyOffersItsAutomaticInputs) {
    struct Case {
        std::int64_t family;
        bool depth;
        bool grid;
    };
    for (const Case c :
         {Case{kFamilySampleStudy, false, false}, Case{kFamilyLinearStudy, true, false},
          Case{kFamilySurfaceStudy, false, true}, Case{kFamilyDriftCheck, true, true}}) {
        SCOPED_TRACE(c.family);
        form_.Reinitialise(c.family);
        EXPECT_EQ(form_.AutoDepthEnabled(), c.depth);
        EXPECT_EQ(form_.AutoGridEnabled(), c.grid);
        form_.SetAutoDepth(true);
        form_.SetAutoGrid(true);
        EXPECT_EQ(form_.AutoDepth(), c.depth);
        EXPECT_EQ(form_.AutoGrid(), c.grid);
        EXPECT_EQ(form_.FieldEnabled(F::DepthIncrement), c.depth);
        EXPECT_EQ(form_.FieldEnabled(F::CountX), c.grid);
    }
}

// Depth is offered by the linear study but starts off, so its fields are disabled and SetText on
// them fails. MaxDepth enables only with the interruption box. Turning depth off clears the
// interruption, and the interruption cannot be set again while depth is off.
TEST_F(WizardPositionFormTest, DepthBoxesEnableTheirFieldsAndClearingDepthClearsTheStop) {
    form_.Reinitialise(kFamilyLinearStudy);
    EXPECT_FALSE(form_.FieldEnabled(F::InitialDepth));
    EXPECT_FALSE(form_.InterruptionEnabled());
    EXPECT_FALSE(form_.SetText(F::InitialDepth, u"2"));

    form_.SetAutoDepth(true);
    EXPECT_TRUE(form_.FieldEnabled(F::InitialDepth));
    EXPECT_TRUE(form_.FieldEnabled(F::DepthIncrement));
    EXPECT_FALSE(form_.FieldEnabled(F::MaxDepth));
    form_.SetAutoDepthInterruption(true);
    EXPECT_TRUE(form_.FieldEnabled(F::MaxDepth));

    form_.SetAutoDepth(false);
    EXPECT_FALSE(form_.AutoDepthInterruption());
    EXPECT_FALSE(form_.InterruptionEnabled());
    form_.SetAutoDepthInterruption(true);
    EXPECT_FALSE(form_.AutoDepthInterruption());
}

// ---- checks ------------------------------------------------------------------------------

structPositionValues GoodGrid() {
    // A 4 × 3 grid at 0.5 in each direction, starting at the default start; the "good grid" case
    // below shows that it passes every check.
    structPositionValues v;
    v.autoGrid = true;
    v.incrementX = 0.5;
    v.incrementY = 0.5;
    v.countX = 4;
    v.countY = 3;
    return v;
}

// Depths 0 to 0.2 by 0.05 with the stop on: 4 whole steps, and no messages expected.
structPositionValues GoodDepth() {
    structPositionValues v;
    v.autoDepth = true;
    v.autoDepthInterruption = true;
    v.initialDepth = 0.0;
    v.depthIncrement = 0.05;
    v.maxDepth = 0.2;
    return v;
}

// Each case lists its boxes in order as "text|caption" for the wizard page. The settings dialog
// expects the same list without the offset message. The check returns true exactly when the
// expected list is empty.
TEST(WizardPositionChecksTest, EachFailedCheckTellsItsMessage) {
    const std::string increment =
        "The grid's X/Y increment between measurements must be larger than zero. |Invalid grid "
        "intervals!";
    const std::string offset =
        "The Min. grid offset is zero (X/Y) and Max. value must be smaller than the interval "
        "(X/Y). |Invalid grid size!";
    const std::string range =
        "The grid size must be between Min. 1x1 and Max. 500x500 |Invalid grid size!";
    const std::string depth = "The depth increment value is invalid. |Invalid depth value! ";
    const std::string stop = "The depth auto-stop value is invalid. |Invalid depth values! ";

    struct Case {
        const char* name;
        structPositionValues values;
        std::vector<std::string> shown;  // "text|caption", wizard page
    };
    std::vector<Case> cases;
    cases.push_back({"good grid", GoodGrid(), {}});
    cases.push_back({"good depth", GoodDepth(), {}});
    {
        structPositionValues v = GoodGrid();
        // The start of 0 is not smaller than an interval of 0, so the offset check fails as well.
        v.incrementY = 0.0;  // also leaves no room for the start
        cases.push_back({"zero increment", v, {increment, offset}});
    }
    {
        structPositionValues v = GoodGrid();
        // One more than the largest 32-bit signed value; only the increment message is raised.
        v.incrementX = 2147483648.0;
        cases.push_back({"huge increment", v, {increment}});
    }
    {
        structPositionValues v = GoodGrid();
        // The start must be strictly smaller than the increment, so equality fails.
        v.startX = 0.5;
        cases.push_back({"start at the increment", v, {offset}});
    }
    {
        structPositionValues v = GoodGrid();
        v.startY = -0.1;
        cases.push_back({"negative start", v, {offset}});
    }
    {
        structPositionValues v = GoodGrid();
        // 501 × 1 is only 501 cells, but one side over 500 breaks the range check.
        v.countX = 501;
        v.countY = 1;
        cases.push_back({"501 x 1", v, {range}});
    }
    {
        structPositionValues v = GoodGrid();
        // Below the 1x1 minimum.
        v.countY = 0;
        cases.push_back({"no row", v, {range}});
    }
    {
        structPositionValues v = GoodGrid();
        v.countX = 434;
        v.countY = 151;  // 65534 cells: exactly what a report holds
        cases.push_back({"434 x 151", v, {}});
    }
    {
        structPositionValues v = GoodGrid();
        // 435 × 151 = 65685, over the 65534 limit; the message includes both counts.
        v.countX = 435;
        v.countY = 151;
        cases.push_back({"435 x 151",
                         v,
                         {"The grid of 435x151 measurements is larger than a report can hold "
                          "(Max. 65534 measurements). |Invalid grid size!"}});
    }
    {
        structPositionValues v = GoodGrid();
        // Each side is inside 1..500, so only the capacity message appears: 250000 exceeds 65534.
        v.countX = 500;
        v.countY = 500;
        cases.push_back({"500 x 500",
                         v,
                         {"The grid of 500x500 measurements is larger than a report can hold "
                          "(Max. 65534 measurements). |Invalid grid size!"}});
    }
    {
        structPositionValues v = GoodDepth();
        // A zero increment also fails the stop check, since no step can reach maxDepth.
        v.depthIncrement = 0.0;
        cases.push_back({"zero depth increment", v, {depth, stop}});
    }
    {
        structPositionValues v = GoodDepth();
        // Without the interruption, the stop is not checked, so only the increment message
        // remains.
        v.autoDepthInterruption = false;
        v.depthIncrement = -1.0;
        cases.push_back({"negative increment, no stop", v, {depth}});
    }
    {
        structPositionValues v = GoodDepth();
        // (1.2 − 1.0) / 0.5 = 0.4, which is less than one whole step.
        v.initialDepth = 1.0;
        v.depthIncrement = 0.5;
        v.maxDepth = 1.2;  // not a whole step beyond the start
        cases.push_back({"stop before the first step", v, {stop}});
    }
    {
        structPositionValues v = GoodDepth();
        // 0.05 / 0.05 is exactly one step, which is enough.
        v.maxDepth = 0.05;
        v.initialDepth = 0.0;
        cases.push_back({"stop at the first step", v, {}});
    }
    {
        // Neither autoGrid nor autoDepth is set, so these bad values go unchecked.
        structPositionValues v;
        v.incrementX = -1.0;
        v.countX = 9999;
        v.depthIncrement = 0.0;
        cases.push_back({"nothing automatic", v, {}});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const PositionChecks checks :
             {PositionChecks::WizardPage, PositionChecks::SettingsDialog}) {
            testing::ScriptedOperator messages;
            std::vector<std::string> expected;
            for (const std::string& shown : c.shown)
                if (checks == PositionChecks::WizardPage || shown != offset)
                    expected.push_back(shown);
            EXPECT_EQ(CheckPositionValues(messages, c.values, checks), expected.empty());
            std::vector<std::string> shown;
            for (const auto& item : messages.shown) {
                shown.push_back(U8(item.text) + "|" + U8(item.caption));
                // Every box the checks show has only an OK button.
                EXPECT_EQ(item.buttons, MessageButtons::Ok);
            }
            EXPECT_EQ(shown, expected);
        }
    }
}

// ---- the wizard page and the settings dialog ---------------------------------------------------

TEST(WizardPositionPageTest, LeavingWritesTheSettingsAndAFamilyChangeStartsOver) {
    // The surface family allows the grid, so SetAutoGrid(true) below takes effect.
    structWizardSession session;
    session.data.reportFamily = kFamilySurfaceStudy;
    testing::ScriptedOperator messages;
    CWizardPositionPage page(session, messages);
    page.Show();
    CPositionForm& form = page.Form();
    form.SetAutoGrid(true);
    ASSERT_TRUE(form.SetText(F::StartX, u"0.1"));
    ASSERT_TRUE(form.SetText(F::IncrementX, u"0.5"));
    ASSERT_TRUE(form.SetText(F::IncrementY, u"0.25"));
    ASSERT_TRUE(form.SetText(F::CountX, u"4"));
    ASSERT_TRUE(form.SetText(F::CountY, u"3"));
    // Hide copies the form into session.data; the sizes follow from the counts: 3 × 0.5 = 1.5 and
    // 2 × 0.25 = 0.5.
    page.Hide();
    EXPECT_EQ(session.data.autoGrid, 1);
    EXPECT_DOUBLE_EQ(session.data.gridStartX, 0.1);
    EXPECT_DOUBLE_EQ(session.data.gridIncrementY, 0.25);
    EXPECT_EQ(session.data.gridCountX, 4);
    EXPECT_EQ(session.data.gridCountY, 3);
    EXPECT_DOUBLE_EQ(session.data.gridSizeX, 1.5);
    EXPECT_DOUBLE_EQ(session.data.gridSizeY, 0.5);

    // Shown again without a change of family: as left.
    page.Show();
    EXPECT_EQ(U8(page.Form().Text(F::CountX)), "4");

    // After a family change, RequestReinitialise and then ApplyPendingReinitialise reset the
    // session's grid settings and the form. The sample family offers no grid, so it stays
    // disabled.
    session.data.reportFamily = kFamilySampleStudy;
    page.RequestReinitialise();
    page.ApplyPendingReinitialise();
    EXPECT_EQ(session.data.autoGrid, 0);
    EXPECT_EQ(session.data.gridCountX, 0);
    EXPECT_FALSE(page.Form().AutoGridEnabled());
}

TEST(WizardSettingsPositionTest, ChecksWithoutTheOffsetAndShowsThePausedPosition) {
    testing::ScriptedOperator messages;
    // The comma separator is used for both the paused position text and the reset position text
    // below.
    structNumberFormat format;
    format.decimalSeparator = u",";
    CSettingsPositionModel dialog(messages, format);
    structPositionValues stored = GoodGrid();
    stored.startX = 0.75;  // beyond the increment: the dialog does not look
    stored.startY = 0.25;
    // The paused position 1.5, 2.0 is shown with the comma separator. Whole numbers show no
    // decimals, so 2.0 appears as "2".
    dialog.Fill(stored, CGreat(1.5), CGreat(2.0));
    EXPECT_EQ(U8(dialog.PositionText()), " Position is paused on: X:1,5  Y:2 ");
    EXPECT_EQ(U8(dialog.Form().Text(F::CountX)), "4");
    EXPECT_TRUE(dialog.Form().AutoGridEnabled());
    EXPECT_TRUE(dialog.Confirm());
    EXPECT_TRUE(messages.shown.empty());

    // Reset shows the stored start as the position, in a slightly different spacing, and makes it
    // the dialog's X/Y.
    dialog.Reset();
    EXPECT_EQ(U8(dialog.PositionText()), " Position is reset to: X: 0,75  Y: 0,25 ");
    EXPECT_DOUBLE_EQ(dialog.PositionX().ToDouble(), 0.75);
    EXPECT_DOUBLE_EQ(dialog.PositionY().ToDouble(), 0.25);

    // "501" is valid digits, so SetText accepts it; Confirm then fails the 500x500 range check
    // with one box.
    ASSERT_TRUE(dialog.Form().SetText(F::CountX, u"501"));
    EXPECT_FALSE(dialog.Confirm());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(U8(messages.shown[0].text),
              "The grid size must be between Min. 1x1 and Max. 500x500 ");
}

}  // namespace
}  // namespace kestrion
