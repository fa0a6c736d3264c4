// What a report shows, as the wizard's optional pages and the matching settings dialogs
// choose it, without widgets: the table's columns, the graph with its colours, and the
// number notation with the units.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/WizardSession.h"
#include "core/MeasureUnit.h"
#include "core/OperatorMessages.h"

namespace kestrion {

// --- table columns ------------------------------------------------------------------------

inline constexpr char16_t kTablePageCaption[] = u"Data to include in the table of measurements";
inline constexpr char16_t kTableSettingsTitle[] = u"Table Settings";

// One check box and the column bits it stands for.
struct structColumnBox {
    std::u16string text;
    std::int64_t bits = 0;
};

class CTableColumnsModel {
public:
    enum class Layout {
        WizardPage,      // eleven boxes; the GPS columns are not offered
        SettingsDialog,  // plus "GPS Long && Lat:" for both GPS columns
    };

    explicit CTableColumnsModel(Layout layout);

    const std::vector<structColumnBox>& Boxes() const { return boxes_; }
    bool Ticked(std::size_t box) const { return ticked_.at(box); }
    void SetTicked(std::size_t box, bool on);

    // Ticks every box with a bit set in the low 16 bits of `mask`.
    void Fill(std::int64_t mask);
    // Exactly the bits of the ticked boxes.
    std::int64_t Mask() const;

private:
    std::vector<structColumnBox> boxes_;
    std::vector<bool> ticked_;
};

class CWizardTablePage {
public:
    explicit CWizardTablePage(structWizardSession& session);

    // The family changed (and with it the default columns): the next Show starts over.
    void RequestReinitialise() { reinitialise_ = true; }
    void Show();
    void Hide();

    CTableColumnsModel& Columns() { return columns_; }

private:
    structWizardSession& session_;
    bool reinitialise_ = true;
    CTableColumnsModel columns_{CTableColumnsModel::Layout::WizardPage};
};

// --- graph options ------------------------------------------------------------------------

// The colour pickers: three in the 2D group, four in the grid group.
enum class GraphPicker { Background2D, Axis2D, Plot, BackgroundGrid, AxisGrid, Lowest, Highest };
inline constexpr std::size_t kGraphPickerCount = 7;

inline constexpr char16_t kView2DCaption[] = u"View 2D Graph in the report:";
inline constexpr char16_t kViewGridCaption[] = u"View Grid in the report:";
std::u16string GraphPickerCaption(GraphPicker picker);

// Where each graph kind keeps its colours in the report's five (background, axis and
// text, plot, lowest value, highest value).
using GraphColours = std::array<std::uint32_t, 5>;

// The colours a new report starts with: what the graph page shows before the operator
// changes anything (white, black, red, blue, red).
GraphColours DefaultGraphColours();

class CGraphOptionsModel {
public:
    CGraphOptionsModel();

    // The family decides what the report can show: a sample study may have a 2D graph, a
    // core survey has one, a surface survey a grid, a drift check either (2D ticked).
    void Reinitialise(std::int64_t family);
    // Fills from a report: the box of its graph kind ticked, the pickers from its colours,
    // both boxes taking input.
    void Fill(std::int64_t graphKind, const GraphColours& colours);

    bool View2D() const { return view2D_; }
    bool ViewGrid() const { return viewGrid_; }
    bool View2DEnabled() const { return view2DEnabled_; }
    bool ViewGridEnabled() const { return viewGridEnabled_; }
    // Ticking one box clears the other.
    void SetView2D(bool on);
    void SetViewGrid(bool on);

    bool PickerEnabled(GraphPicker picker) const;
    std::uint32_t Colour(GraphPicker picker) const;
    // The picker's entry in kColourChoices; nothing for a colour it does not offer.
    std::optional<std::size_t> ColourIndex(GraphPicker picker) const;
    void ChooseColour(GraphPicker picker, std::size_t choice);

    // The graph kind of the ticked box (0 without one) and, for that kind, its group's
    // colours written over `colours`.
    std::int64_t GraphKind() const;
    void ApplyTo(std::int64_t& graphKind, GraphColours& colours) const;

private:
    bool view2D_ = false;
    bool viewGrid_ = false;
    bool view2DEnabled_ = false;
    bool viewGridEnabled_ = false;
    std::array<std::uint32_t, kGraphPickerCount> colours_{};
};

class CWizardGraphPage {
public:
    explicit CWizardGraphPage(structWizardSession& session);

    void RequestReinitialise() { reinitialise_ = true; }
    void Show();
    // Leaving: the graph kind, and the colours of the chosen graph.
    void Hide();

    CGraphOptionsModel& Options() { return options_; }

private:
    structWizardSession& session_;
    bool reinitialise_ = true;
    CGraphOptionsModel options_;
};

// --- number notation ----------------------------------------------------------------------

inline constexpr char16_t kInvalidExponentMessage[] =
    u"The exponent value must be between -15 to +15, inclusive. ";
inline constexpr char16_t kInvalidExponentCaption[] = u"Invalid exponent!";
inline constexpr char16_t kUnitSwitchWarning[] =
    u"Please make sure that the switch\non the right of the meter is set to ";
inline constexpr char16_t kUnitSettingCaption[] = u"UNIT SETTING WARNING:";
// The fixed exponents the operator may type (the formatters take far more).
inline constexpr std::int64_t kLowestTypedExponent = -15;
inline constexpr std::int64_t kHighestTypedExponent = 15;

// Notation kinds offered by the radio buttons.
inline constexpr std::int64_t kNotationEngineering = 0;
inline constexpr std::int64_t kNotationScientific = 1;
inline constexpr std::int64_t kNotationFixedExponent = 2;

// One entry of the characteristic or unit list: its text and its code.
struct structCodedItem {
    std::u16string text;
    std::int64_t code = 0;

    bool operator==(const structCodedItem&) const = default;
};

class CNumberNotationModel {
public:
    explicit CNumberNotationModel(IOperatorMessages& messages);

    // The chosen meter's kind: a first-generation meter measures no time period. A change
    // rebuilds the characteristic list with its first entry chosen.
    void SetMeterKind(std::int64_t meterKind);
    // Fills from a report's settings.
    void Fill(std::int64_t notationKind, std::int64_t fixedExponent, std::int64_t digits,
              const std::vector<structMeasureUnit>& units, std::int64_t characteristic,
              std::int64_t meterKind);

    std::int64_t NotationKind() const { return notationKind_; }
    void ChooseNotationKind(std::int64_t kind);
    bool ExponentEnabled() const { return notationKind_ == kNotationFixedExponent; }
    const std::u16string& ExponentText() const { return exponentText_; }
    // The exponent as typed: a whole number with an optional sign and blanks around it;
    // none for any other text.
    std::optional<std::int64_t> TypedExponent() const;
    void SetExponentText(std::u16string text);

    // "0" to "9".
    const std::vector<std::u16string>& DigitItems() const { return digitItems_; }
    std::int64_t Digits() const { return digits_; }
    void ChooseDigits(std::size_t item);

    const std::vector<structCodedItem>& Characteristics() const { return characteristics_; }
    std::size_t SelectedCharacteristic() const { return selectedCharacteristic_; }
    std::int64_t Characteristic() const;
    void ChooseCharacteristic(std::size_t item);

    const std::vector<structCodedItem>& Units() const { return units_; }
    std::size_t SelectedUnit() const { return selectedUnit_; }
    // Stores the unit for the chosen characteristic; with a first-generation meter the
    // operator is reminded to set the meter's unit switch.
    void ChooseUnit(std::size_t item);
    const std::vector<structMeasureUnit>& UnitList() const { return unitList_; }

    std::u16string InfoText() const;

    // With "Fixed exponent", the exponent must be a whole number from -15 to +15; a refusal
    // is told to the operator.
    bool Check() const;
    // The exponent the report takes: the typed one with "Fixed exponent", else -4.
    std::int64_t FixedExponent() const;

private:
    void RebuildCharacteristics(std::int64_t characteristic);
    void RebuildUnits();

    IOperatorMessages& messages_;
    std::int64_t meterKind_ = -1;
    std::int64_t notationKind_ = kNotationEngineering;
    std::u16string exponentText_ = u"-4";
    std::vector<std::u16string> digitItems_;
    std::int64_t digits_ = 4;
    std::vector<structCodedItem> characteristics_;
    std::size_t selectedCharacteristic_ = 0;
    std::vector<structCodedItem> units_;
    std::size_t selectedUnit_ = 0;
    std::vector<structMeasureUnit> unitList_ = NewMeasureUnitList();
};

class CWizardNotationPage {
public:
    CWizardNotationPage(structWizardSession& session, IOperatorMessages& messages);

    // The medium changed: the next Show offers the characteristics of the new meter.
    void RequestReinitialise() { reinitialise_ = true; }
    void Show();
    void Hide();

    CNumberNotationModel& Notation() { return notation_; }
    const CNumberNotationModel& Notation() const { return notation_; }
    // Kind, digits, unit list, displayed characteristic and exponent into the wizard data.
    void ApplyTo(structWizardData& data) const;

private:
    structWizardSession& session_;
    bool reinitialise_ = true;
    CNumberNotationModel notation_;
};

}  // namespace kestrion
