// The wizard's table, graph and number-notation pages and the matching settings dialogs:
// column boxes and the GPS columns, the graph boxes and colours, notation, units and the
// exponent check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/WizardDisplayPages.h"
#include "core/Catalogues.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using apptest::U8;

// ---- table -------------------------------------------------------------------------------

std::vector<std::pair<std::string, std::int64_t>> BoxList(const CTableColumnsModel& model) {
    // Flattens the boxes into text and bit pairs, in display order, so a whole layout compares in
    // one expectation.
    std::vector<std::pair<std::string, std::int64_t>> boxes;
    for (const auto& box : model.Boxes()) boxes.emplace_back(U8(box.text), box.bits);
    return boxes;
}

// Finds a box by its UTF-8 text. On a miss it records a test failure and returns Boxes().size() as
// the not-found index.
std::size_t BoxOf(const CTableColumnsModel& model, const std::string& text) {
    for (std::size_t i = 0; i < model.Boxes().size(); ++i)
        if (U8(model.Boxes()[i].text) == text)
            return i;
    ADD_FAILURE() << "no box " << text;
    return model.Boxes().size();
}

// Each box carries the column bits it stands for. The settings dialog adds one extra box just
// before "comment:", whose 0x0C00 covers both GPS bits. The wizard page does not offer that box.
TEST(WizardTableColumnsTest, BoxesAndTheirBitsPerLayout) {
    std::vector<std::pair<std::string, std::int64_t>> wizard = {
        {"identifier:", 0x0001},
        {"position (x,y):", 0x0002},
        {"depth (z):", 0x0004},
        {"acquisition time:", 0x0008},
        {"acquisition date:", 0x0010},
        {"raw measurement:", 0x0020},
        {"corrected measurement:", 0x0040},
        {"Sample variable (mass,fill height,diameter...):", 0x0080},
        {"correction factor:", 0x0100},
        {"correction offset:", 0x0200},
        {"comment:", 0x1000},
    };
    EXPECT_EQ(BoxList(CTableColumnsModel(CTableColumnsModel::Layout::WizardPage)), wizard);
    auto settings = wizard;
    settings.insert(settings.end() - 1, {"GPS Long && Lat:", 0x0C00});
    EXPECT_EQ(BoxList(CTableColumnsModel(CTableColumnsModel::Layout::SettingsDialog)), settings);
}

TEST(WizardTableColumnsTest, TheWizardPageDropsTheGpsColumns) {
    structWizardSession session;
    // The stored mask holds the two GPS bits and 0x10000 on top of 0x1049, which is identifier,
    // acquisition time, corrected measurement and comment. Leaving the page writes back only
    // 0x1049.
    session.data.columns = 0x1049 | 0x0400 | 0x0800 | 0x10000;
    CWizardTablePage page(session);
    page.Show();
    CTableColumnsModel& columns = page.Columns();
    EXPECT_TRUE(columns.Ticked(BoxOf(columns, "identifier:")));
    EXPECT_TRUE(columns.Ticked(BoxOf(columns, "acquisition time:")));
    EXPECT_FALSE(columns.Ticked(BoxOf(columns, "depth (z):")));
    page.Hide();
    EXPECT_EQ(session.data.columns, 0x1049);

    // Unticking every box and leaving writes a mask of 0.
    for (std::size_t i = 0; i < columns.Boxes().size(); ++i) columns.SetTicked(i, false);
    page.Hide();
    EXPECT_EQ(session.data.columns, 0);

    // Shown again without a change of family: the boxes as left; after one: the new default.
    columns.SetTicked(BoxOf(columns, "raw measurement:"), true);
    page.Hide();
    page.Show();
    EXPECT_EQ(columns.Mask(), 0x0020);
    // The session mask changes here, but the boxes keep what was left (only raw measurement,
    // 0x0020) until the reinitialise request makes the next Show reload 0x1045.
    session.data.columns = 0x1045;
    page.RequestReinitialise();
    page.Show();
    EXPECT_EQ(columns.Mask(), 0x1045);
}

TEST(WizardTableColumnsTest, TheSettingsDialogsGpsBoxStandsForBothGpsColumns) {
    // One stored mask loaded with Fill, whether the GPS box ends up ticked, and the mask read back
    // from the boxes.
    struct Case {
        std::int64_t stored;
        bool gpsTicked;
        std::int64_t confirmed;
    };
    // Either GPS bit alone ticks the box, and reading back sets both bits (0x0400 gives 0x0C00,
    // 0x0801 gives 0x0C01). Bits with no box, such as 0x20000, are dropped.
    const Case cases[] = {
        {0x0400, true, 0x0C00},  {0x0800 | 0x0001, true, 0x0C01},   {0x0C00 | 0x1000, true, 0x1C00},
        {0x1049, false, 0x1049}, {0x20000 | 0x0002, false, 0x0002},  // bits above the low 16 are
                                                                     // not columns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CTableColumnsModel dialog(CTableColumnsModel::Layout::SettingsDialog);
        dialog.Fill(c.stored);
        EXPECT_EQ(dialog.Ticked(BoxOf(dialog, "GPS Long && Lat:")), c.gpsTicked);
        EXPECT_EQ(dialog.Mask(), c.confirmed);
    }
    // Unticking the GPS box clears both GPS bits together, so 0x0C01 becomes 0x0001.
    CTableColumnsModel dialog(CTableColumnsModel::Layout::SettingsDialog);
    dialog.Fill(0x0C01);
    dialog.SetTicked(BoxOf(dialog, "GPS Long && Lat:"), false);
    EXPECT_EQ(dialog.Mask(), 0x0001);
}

// ---- graph -------------------------------------------------------------------------------

TEST(WizardGraphOptionsTest, FamilyDecidesWhichGraphIsOfferedAndTicked) {
    // One family's expected state after Reinitialise: which of the 2D and grid boxes are enabled
    // and ticked, and the graph kind that results.
    struct Case {
        std::int64_t family;
        bool view2DEnabled, view2D, gridEnabled, grid;
        std::int64_t kind;
    };
    // A sample study enables 2D without ticking it. A linear study ticks 2D. A surface study
    // offers and ticks only the grid. A drift check offers both but ticks 2D. No family offers
    // neither box.
    const Case cases[] = {
        {kFamilySampleStudy, true, false, false, false, kGraphNone},
        {kFamilyLinearStudy, true, true, false, false, kGraph2D},
        {kFamilySurfaceStudy, false, false, true, true, kGraphGrid},
        {kFamilyDriftCheck, true, true, true, false, kGraph2D},
        {kFamilyNone, false, false, false, false, kGraphNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        CGraphOptionsModel options;
        options.Reinitialise(c.family);
        EXPECT_EQ(options.View2DEnabled(), c.view2DEnabled);
        EXPECT_EQ(options.View2D(), c.view2D);
        EXPECT_EQ(options.ViewGridEnabled(), c.gridEnabled);
        EXPECT_EQ(options.ViewGrid(), c.grid);
        EXPECT_EQ(options.GraphKind(), c.kind);
        // The Plot picker is enabled only while the 2D box is ticked, and the Lowest picker only
        // while the grid box is ticked.
        EXPECT_EQ(options.PickerEnabled(GraphPicker::Plot), c.view2D);
        EXPECT_EQ(options.PickerEnabled(GraphPicker::Lowest), c.grid);
    }
}

// Ticking one box unticks the other, and the kind follows whichever box is ticked; unticking the
// last one gives no graph.
TEST(WizardGraphOptionsTest, BoxesExcludeEachOther) {
    CGraphOptionsModel options;
    options.Reinitialise(kFamilyDriftCheck);
    options.SetViewGrid(true);
    EXPECT_FALSE(options.View2D());
    EXPECT_EQ(options.GraphKind(), kGraphGrid);
    options.SetView2D(true);
    EXPECT_FALSE(options.ViewGrid());
    EXPECT_EQ(options.GraphKind(), kGraph2D);
    options.SetView2D(false);
    EXPECT_EQ(options.GraphKind(), kGraphNone);

    options.Reinitialise(kFamilyLinearStudy);
    // A linear study leaves the grid box disabled, so the request is ignored and 2D stays ticked.
    options.SetViewGrid(true);  // not offered to a core survey
    EXPECT_TRUE(options.View2D());
    EXPECT_EQ(options.GraphKind(), kGraph2D);
}

TEST(WizardGraphOptionsTest, PickersStartAtTheirDefaultsAndTakeOnlyOfferedColours) {
    CGraphOptionsModel options;
    const std::pair<GraphPicker, std::int64_t> defaults[] = {
        {GraphPicker::Background2D, kColourWhite}, {GraphPicker::Axis2D, kColourBlack},
        {GraphPicker::Plot, kColourRed},           {GraphPicker::BackgroundGrid, kColourWhite},
        {GraphPicker::AxisGrid, kColourBlack},     {GraphPicker::Lowest, kColourBlue},
        {GraphPicker::Highest, kColourRed},
    };
    for (const auto& [picker, colour] : defaults)
        EXPECT_EQ(options.Colour(picker), static_cast<std::uint32_t>(colour));
    // Index 5 is the palette position of the default Blue. The picks below use index 0 for Black,
    // 3 for Yellow and 4 for Green.
    EXPECT_EQ(options.ColourIndex(GraphPicker::Lowest), 5u);

    // A surface study shows only the grid, so the 2D Plot picker keeps its red while the Lowest
    // picker accepts index 4.
    options.Reinitialise(kFamilySurfaceStudy);
    options.ChooseColour(GraphPicker::Plot, 4);  // the 2D group takes no input
    EXPECT_EQ(options.Colour(GraphPicker::Plot), static_cast<std::uint32_t>(kColourRed));
    options.ChooseColour(GraphPicker::Lowest, 4);
    EXPECT_EQ(options.Colour(GraphPicker::Lowest), static_cast<std::uint32_t>(kColourGreen));
    options.ChooseColour(GraphPicker::Lowest, 6);  // no seventh colour
    EXPECT_EQ(options.Colour(GraphPicker::Lowest), static_cast<std::uint32_t>(kColourGreen));

    EXPECT_EQ(U8(GraphPickerCaption(GraphPicker::Lowest)),
              "Select color of the lowest measurement:");
    EXPECT_EQ(U8(GraphPickerCaption(GraphPicker::Highest)),
              "Select color of the highest measurement:");
}

TEST(WizardGraphOptionsTest, HidingWritesTheKindAndTheColoursOfThatGraph) {
    struct Case {
        const char* name;
        std::int64_t family;
        bool grid;  // tick the grid box (drift check offers both)
        GraphColours expected;
        std::int64_t kind;
    };
    // Start values outside the palette show which of the five slots the page overwrites and which
    // it keeps.
    const GraphColours start = {1, 2, 3, 4, 5};
    // With 2D, slots 0 and 1 become Black, slot 2 takes the Plot pick, and slots 3 and 4 keep
    // their start values. With the grid, slot 2 is kept and slots 3 and 4 take the Lowest and
    // Highest picks. With no graph, all five keep their start values.
    const Case cases[] = {
        {"2D",
         kFamilyLinearStudy,
         false,
         {static_cast<std::uint32_t>(kColourBlack), static_cast<std::uint32_t>(kColourBlack),
          static_cast<std::uint32_t>(kColourYellow), 4, 5},
         kGraph2D},
        {"grid",
         kFamilyDriftCheck,
         true,
         {static_cast<std::uint32_t>(kColourBlack), static_cast<std::uint32_t>(kColourBlack), 3,
          static_cast<std::uint32_t>(kColourGreen), static_cast<std::uint32_t>(kColourYellow)},
         kGraphGrid},
        {"none", kFamilySampleStudy, false, start, kGraphNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        structWizardSession session;
        session.data.reportFamily = c.family;
        session.data.graphColours = start;
        CWizardGraphPage page(session);
        page.Show();
        CGraphOptionsModel& options = page.Options();
        if (c.grid)
            options.SetViewGrid(true);
        // Both background pickers are set, but only the one in the enabled group accepts the pick.
        for (const GraphPicker picker : {GraphPicker::Background2D, GraphPicker::BackgroundGrid})
            options.ChooseColour(picker, 0);            // Black
        options.ChooseColour(GraphPicker::Plot, 3);     // Yellow
        options.ChooseColour(GraphPicker::Lowest, 4);   // Green
        options.ChooseColour(GraphPicker::Highest, 3);  // Yellow
        page.Hide();
        EXPECT_EQ(session.data.graphKind, c.kind);
        EXPECT_EQ(session.data.graphColours, c.expected);
    }
}

// Fill takes the kind and the five stored colours. A colour outside the palette, such as 0x808080,
// is kept and comes back unchanged through ApplyTo along with the kind. The 2D box stays enabled
// even though the grid is shown.
TEST(WizardGraphOptionsTest, TheSettingsDialogFillsFromTheReport) {
    CGraphOptionsModel options;
    options.Fill(kGraphGrid, {0x808080, static_cast<std::uint32_t>(kColourWhite),
                              static_cast<std::uint32_t>(kColourGreen),
                              static_cast<std::uint32_t>(kColourYellow),
                              static_cast<std::uint32_t>(kColourBlack)});
    EXPECT_TRUE(options.ViewGrid());
    EXPECT_FALSE(options.View2D());
    EXPECT_TRUE(options.View2DEnabled());
    EXPECT_FALSE(options.ColourIndex(GraphPicker::BackgroundGrid));
    EXPECT_EQ(options.ColourIndex(GraphPicker::Plot), 4u);
    EXPECT_EQ(options.ColourIndex(GraphPicker::Lowest), 3u);
    std::int64_t kind = -1;
    GraphColours colours{};
    options.ApplyTo(kind, colours);
    EXPECT_EQ(kind, kGraphGrid);
    EXPECT_EQ(colours[0], 0x808080u);
    EXPECT_EQ(colours[4], static_cast<std::uint32_t>(kColourBlack));
}

// ---- number notation ---------------------------------------------------------------------

std::vector<std::string> ItemTexts(const std::vector<structCodedItem>& items) {
    // Collects the UTF-8 texts of coded items in list order.
    std::vector<std::string> texts;
    for (const auto& item : items) texts.push_back(U8(item.text));
    return texts;
}

// A fresh model uses engineering notation, with the exponent field disabled and showing -4. It
// offers a digit list from 0 to 9 with 4 chosen, and shows magnetic susceptibility in SI.
TEST(WizardNumberNotationTest, StartsWithEngineeringFourDigitsAndSusceptibilityInSI) {
    testing::ScriptedOperator messages;
    CNumberNotationModel notation(messages);
    EXPECT_EQ(notation.NotationKind(), kNotationEngineering);
    EXPECT_FALSE(notation.ExponentEnabled());
    EXPECT_EQ(U8(notation.ExponentText()), "-4");
    EXPECT_EQ(U8(notation.DigitItems()),
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(notation.Digits(), 4);
    EXPECT_EQ(ItemTexts(notation.Characteristics()),
              (std::vector<std::string>{"Magnetic Susc.", "Time Period"}));
    EXPECT_EQ(ItemTexts(notation.Units()), (std::vector<std::string>{"SI", "CGS"}));
    EXPECT_EQ(U8(notation.InfoText()), " Selected unit for:  'Magnetic Susc.'  is:  'SI'");
    EXPECT_EQ(notation.FixedExponent(), -4);
}

// The exponent text takes input only while fixed-exponent notation is chosen. Choosing another
// kind makes FixedExponent report -4 again.
TEST(WizardNumberNotationTest, KindsAndTheExponentField) {
    testing::ScriptedOperator messages;
    CNumberNotationModel notation(messages);
    notation.SetExponentText(u"7");  // field disabled
    EXPECT_EQ(U8(notation.ExponentText()), "-4");
    notation.ChooseNotationKind(kNotationFixedExponent);
    EXPECT_TRUE(notation.ExponentEnabled());
    notation.SetExponentText(u"7");
    EXPECT_EQ(notation.FixedExponent(), 7);
    notation.ChooseNotationKind(kNotationScientific);
    EXPECT_FALSE(notation.ExponentEnabled());
    EXPECT_EQ(notation.FixedExponent(), -4);
    notation.ChooseDigits(9);
    EXPECT_EQ(notation.Digits(), 9);
}

TEST(WizardNumberNotationTest, ExponentMustBeWholeWithinFifteenOnlyForFixedExponent) {
    struct Case {
        std::int64_t kind;
        std::u16string exponent;
        bool passes;
    };
    // Under fixed exponent, 16 and -16 fail while the bounds -15 and 15 pass, a leading + is
    // accepted, and "1.5", empty text and "e3" fail. The other kinds pass with the same text, and
    // each failure shows one message with an OK button.
    const Case cases[] = {
        {kNotationFixedExponent, u"16", false}, {kNotationScientific, u"16", true},
        {kNotationEngineering, u"16", true},    {kNotationFixedExponent, u"15", true},
        {kNotationFixedExponent, u"-15", true}, {kNotationFixedExponent, u"-16", false},
        {kNotationFixedExponent, u"+7", true},  {kNotationFixedExponent, u"1.5", false},
        {kNotationFixedExponent, u"", false},   {kNotationFixedExponent, u"e3", false},
        {kNotationFixedExponent, u"0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.exponent) + " kind " + std::to_string(c.kind));
        testing::ScriptedOperator messages;
        CNumberNotationModel notation(messages);
        // The text is entered under fixed exponent because the field ignores input otherwise; the
        // case's kind is chosen only afterwards.
        notation.ChooseNotationKind(kNotationFixedExponent);
        notation.SetExponentText(c.exponent);
        notation.ChooseNotationKind(c.kind);
        EXPECT_EQ(notation.Check(), c.passes);
        if (c.passes) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(U8(messages.shown[0].text),
                      "The exponent value must be between -15 to +15, inclusive. ");
            EXPECT_EQ(U8(messages.shown[0].caption), "Invalid exponent!");
            EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Ok);
        }
    }
}

// With a TQ6 meter, item 1 selects characteristic 2, time period, which offers only milliseconds.
// Switching to a TQ4 removes time period and falls back to characteristic 1, with SI and CGS.
TEST(WizardNumberNotationTest, TimePeriodIsInMillisecondsAndNotOfferedByAFirstGenerationMeter) {
    testing::ScriptedOperator messages;
    CNumberNotationModel notation(messages);
    notation.SetMeterKind(kMeterModelTQ6);
    notation.ChooseCharacteristic(1);
    EXPECT_EQ(notation.Characteristic(), 2);
    EXPECT_EQ(ItemTexts(notation.Units()), std::vector<std::string>{"ms"});
    EXPECT_EQ(U8(notation.InfoText()), " Time in milliseconds");

    notation.SetMeterKind(kMeterModelTQ4);
    EXPECT_EQ(ItemTexts(notation.Characteristics()), std::vector<std::string>{"Magnetic Susc."});
    EXPECT_EQ(notation.Characteristic(), 1);
    EXPECT_EQ(ItemTexts(notation.Units()), (std::vector<std::string>{"SI", "CGS"}));
}

// Choosing CGS stores it in the unit list for susceptibility, while the list keeps milliseconds
// for time period. Only a TQ4 meter triggers the reminder about the meter's unit switch.
TEST(WizardNumberNotationTest, ChoosingAUnitStoresItAndRemindsOfTheFirstGenerationSwitch) {
    struct Case {
        std::int64_t meterKind;
        bool warned;
    };
    for (const Case c : {Case{kMeterModelTQ4, true}, Case{kMeterModelTQ6, false},
                         Case{kMeterModelUnknown, false}}) {
        SCOPED_TRACE(c.meterKind);
        testing::ScriptedOperator messages;
        CNumberNotationModel notation(messages);
        notation.SetMeterKind(c.meterKind);
        notation.ChooseUnit(1);
        EXPECT_EQ(notation.SelectedUnit(), 1u);
        EXPECT_EQ(U8(notation.InfoText()), " Selected unit for:  'Magnetic Susc.'  is:  'CGS'");
        ASSERT_EQ(notation.UnitList().size(), 2u);
        EXPECT_EQ(notation.UnitList()[0].characteristic, 1);
        EXPECT_EQ(notation.UnitList()[0].unit, kUnitCgs);
        EXPECT_EQ(notation.UnitList()[1].unit, kUnitMillisecond);
        if (c.warned) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(U8(messages.shown[0].text),
                      "Please make sure that the switch\non the right of the meter is set to cgs");
            EXPECT_EQ(U8(messages.shown[0].caption), "UNIT SETTING WARNING:");
            EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
        } else {
            EXPECT_TRUE(messages.shown.empty());
        }
    }
}

TEST(WizardNumberNotationTest, SettingsDialogShowsTheReportsChoices) {
    testing::ScriptedOperator messages;
    CNumberNotationModel notation(messages);
    // Fill loads the report's notation kind, exponent, digits, unit list, selected unit and meter.
    // A fixed exponent of -6 enables the field and passes Check.
    notation.Fill(kNotationFixedExponent, -6, 2, {{1, kUnitCgs}, {2, kUnitMillisecond}}, 1,
                  kMeterModelTQ6);
    EXPECT_TRUE(notation.ExponentEnabled());
    EXPECT_EQ(U8(notation.ExponentText()), "-6");
    EXPECT_EQ(notation.Digits(), 2);
    EXPECT_EQ(notation.SelectedUnit(), 1u);
    EXPECT_EQ(notation.FixedExponent(), -6);
    EXPECT_TRUE(notation.Check());
}

// Hide writes the characteristic, notation kind, exponent and digits into the wizard data. After
// the meter changes to a TQ4 and the page reinitialises, time period is no longer offered, so
// characteristic 1 is written.
TEST(WizardNumberNotationTest, ThePageFollowsTheChosenMeterAndWritesTheWizardData) {
    structWizardSession session;
    session.meter.model = kMeterModelTQ6;
    session.data.mediumText = u"a meter";
    session.data.mediumIndex = 0;
    testing::ScriptedOperator messages;
    CWizardNotationPage page(session, messages);
    page.Show();
    page.Notation().ChooseCharacteristic(1);
    page.Notation().ChooseNotationKind(kNotationFixedExponent);
    page.Notation().SetExponentText(u"-9");
    page.Notation().ChooseDigits(6);
    page.Hide();
    EXPECT_EQ(session.data.displayedCharacteristic, 2);
    EXPECT_EQ(session.data.notationKind, kNotationFixedExponent);
    EXPECT_EQ(session.data.fixedExponent, -9);
    EXPECT_EQ(session.data.digits, 6);

    session.meter.model = kMeterModelTQ4;
    page.RequestReinitialise();
    page.Show();
    page.Hide();
    EXPECT_EQ(session.data.displayedCharacteristic, 1);
}

}  // namespace
}  // namespace kestrion
