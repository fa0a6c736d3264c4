/*
 * Holds the widget-free state of three wizard pages: table columns, graph options and number
 * notation. Each page rebuilds from the session on Show while its reinitialise_ flag is set, and
 * writes back into structWizardData on Hide. The table model maps check boxes to column bits. The
 * graph model keeps seven colour pickers over five colour slots and writes only the slots of the
 * chosen view. The notation model rebuilds its characteristic and unit lists whenever the meter
 * kind or the characteristic changes, and records each unit choice per characteristic in a unit
 * list.
 */
#include "app/WizardDisplayPages.h"

#include <algorithm>

#include "core/Catalogues.h"
#include "meters/MeterInfo.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

// The report's five colours: background, axis and text, plot, lowest, highest.
enum ColourSlot : std::size_t { kSlotBackground, kSlotAxis, kSlotPlot, kSlotLowest, kSlotHighest };

// The enumerator's value is used directly as the index into colours_, so the enumeration order is
// the storage order.
std::size_t PickerIndex(GraphPicker picker) {
    return static_cast<std::size_t>(picker);
}

// Pickers at or after BackgroundGrid in the enumeration belong to the grid view; the others belong
// to the 2-D view.
bool InGridGroup(GraphPicker picker) {
    return picker >= GraphPicker::BackgroundGrid;
}

// These codes fill the characteristic list and are compared with the characteristic stored in the
// wizard data.
constexpr std::int64_t kCharacteristicSusceptibility = 1;
constexpr std::int64_t kCharacteristicTimePeriod = 2;

const structCodedItem kSusceptibilityItem{u"Magnetic Susc.", kCharacteristicSusceptibility};
const structCodedItem kTimePeriodItem{u"Time Period", kCharacteristicTimePeriod};

}  // namespace

// --- table columns ------------------------------------------------------------------------

CTableColumnsModel::CTableColumnsModel(Layout layout) {
    // The box order is the check box order. Each box carries the column bits it controls.
    boxes_ = {
        {u"identifier:", kColumnSampleId},
        {u"position (x,y):", kColumnPosition},
        {u"depth (z):", kColumnDepth},
        {u"acquisition time:", kColumnTime},
        {u"acquisition date:", kColumnDate},
        {u"raw measurement:", kColumnRawValue},
        {u"corrected measurement:", kColumnValue},
        {u"Sample variable (mass,fill height,diameter...):", kColumnSampleValue},
        {u"correction factor:", kColumnFactor},
        {u"correction offset:", kColumnOffset},
    };
    // Only the settings dialog layout gets the GPS box, which carries two bits. It is added before
    // the comment box so that the comment stays last in both layouts.
    if (layout == Layout::SettingsDialog)
        boxes_.push_back({u"GPS Long && Lat:", kColumnLatitude | kColumnLongitude});
    boxes_.push_back({u"comment:", kColumnComment});
    ticked_.assign(boxes_.size(), false);
}

void CTableColumnsModel::SetTicked(std::size_t box, bool on) {
    if (box < ticked_.size())
        ticked_[box] = on;
}

// Only the low 16 bits are read. A box is ticked when any of its bits is set, so the GPS box ticks
// on latitude alone.
void CTableColumnsModel::Fill(std::int64_t mask) {
    const std::int64_t low = mask & 0xFFFF;
    for (std::size_t i = 0; i < boxes_.size(); ++i) ticked_[i] = (low & boxes_[i].bits) != 0;
}

// The mask is rebuilt from the ticked boxes alone. Any stored bit that no box carries, the high
// ones included, is dropped when Hide writes the mask back.
std::int64_t CTableColumnsModel::Mask() const {
    std::int64_t mask = 0;
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        if (ticked_[i])
            mask |= boxes_[i].bits;
    return mask;
}

CWizardTablePage::CWizardTablePage(structWizardSession& session) : session_(session) {}

void CWizardTablePage::Show() {
    if (reinitialise_)
        columns_.Fill(session_.data.columns);
    reinitialise_ = false;
}

void CWizardTablePage::Hide() {
    session_.data.columns = columns_.Mask();
}

// --- graph options ------------------------------------------------------------------------

std::u16string GraphPickerCaption(GraphPicker picker) {
    switch (picker) {
        case GraphPicker::Background2D:
        case GraphPicker::BackgroundGrid:
            return u"Select background color:";
        case GraphPicker::Axis2D:
        case GraphPicker::AxisGrid:
            return u"Select axis and text color:";
        case GraphPicker::Plot:
            return u"Select plot color:";
        case GraphPicker::Lowest:
            return u"Select color of the lowest measurement:";
        case GraphPicker::Highest:
            return u"Select color of the highest measurement:";
    }
    // Reached only for a value outside the enumeration.
    return {};
}

// Takes the colours a default-constructed structWizardData holds.
GraphColours DefaultGraphColours() {
    return structWizardData().graphColours;
}

// The background and axis slots seed both the 2-D and the grid pickers, so the two views start
// alike.
CGraphOptionsModel::CGraphOptionsModel() {
    const GraphColours defaults = DefaultGraphColours();
    colours_[PickerIndex(GraphPicker::Background2D)] = defaults[kSlotBackground];
    colours_[PickerIndex(GraphPicker::Axis2D)] = defaults[kSlotAxis];
    colours_[PickerIndex(GraphPicker::Plot)] = defaults[kSlotPlot];
    colours_[PickerIndex(GraphPicker::BackgroundGrid)] = defaults[kSlotBackground];
    colours_[PickerIndex(GraphPicker::AxisGrid)] = defaults[kSlotAxis];
    colours_[PickerIndex(GraphPicker::Lowest)] = defaults[kSlotLowest];
    colours_[PickerIndex(GraphPicker::Highest)] = defaults[kSlotHighest];
}

// A drift check enables both views and ticks the 2-D one. A sample study enables the 2-D view but
// ticks nothing. A linear study enables and ticks the 2-D view, a surface study only the grid.
// Other families enable neither view. Colours are left as they were.
void CGraphOptionsModel::Reinitialise(std::int64_t family) {
    view2DEnabled_ =
        family == kFamilySampleStudy || family == kFamilyLinearStudy || family == kFamilyDriftCheck;
    viewGridEnabled_ = family == kFamilySurfaceStudy || family == kFamilyDriftCheck;
    view2D_ = family == kFamilyLinearStudy || family == kFamilyDriftCheck;
    viewGrid_ = family == kFamilySurfaceStudy;
}

// Unlike Reinitialise, both views are enabled whatever the family; only the ticks come from
// graphKind.
void CGraphOptionsModel::Fill(std::int64_t graphKind, const GraphColours& colours) {
    view2DEnabled_ = true;
    viewGridEnabled_ = true;
    view2D_ = graphKind == kGraph2D;
    viewGrid_ = graphKind == kGraphGrid;
    colours_[PickerIndex(GraphPicker::Background2D)] = colours[kSlotBackground];
    colours_[PickerIndex(GraphPicker::Axis2D)] = colours[kSlotAxis];
    colours_[PickerIndex(GraphPicker::Plot)] = colours[kSlotPlot];
    colours_[PickerIndex(GraphPicker::BackgroundGrid)] = colours[kSlotBackground];
    colours_[PickerIndex(GraphPicker::AxisGrid)] = colours[kSlotAxis];
    colours_[PickerIndex(GraphPicker::Lowest)] = colours[kSlotLowest];
    colours_[PickerIndex(GraphPicker::Highest)] = colours[kSlotHighest];
}

// The two views exclude each other: ticking one clears the other, and unticking leaves neither
// ticked.
void CGraphOptionsModel::SetView2D(bool on) {
    if (!view2DEnabled_)
        return;
    view2D_ = on;
    if (on)
        viewGrid_ = false;
}

void CGraphOptionsModel::SetViewGrid(bool on) {
    if (!viewGridEnabled_)
        return;
    viewGrid_ = on;
    if (on)
        view2D_ = false;
}

// A picker takes input only while its view is both enabled and ticked.
bool CGraphOptionsModel::PickerEnabled(GraphPicker picker) const {
    return InGridGroup(picker) ? viewGridEnabled_ && viewGrid_ : view2DEnabled_ && view2D_;
}

std::uint32_t CGraphOptionsModel::Colour(GraphPicker picker) const {
    return colours_[PickerIndex(picker)];
}

// Nothing when the stored colour is not one of the choices, which GetColourIndex reports as
// negative.
std::optional<std::size_t> CGraphOptionsModel::ColourIndex(GraphPicker picker) const {
    const std::int64_t index = GetColourIndex(Colour(picker));
    if (index < 0)
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

void CGraphOptionsModel::ChooseColour(GraphPicker picker, std::size_t choice) {
    if (!PickerEnabled(picker) || choice >= kColourChoices.size())
        return;
    colours_[PickerIndex(picker)] = static_cast<std::uint32_t>(kColourChoices[choice].value);
}

// Grid wins if both flags are somehow set; with neither ticked the kind is kGraphNone.
std::int64_t CGraphOptionsModel::GraphKind() const {
    if (viewGrid_)
        return kGraphGrid;
    if (view2D_)
        return kGraph2D;
    return kGraphNone;
}

// Only the chosen view's slots are written: the grid writes background, axis, lowest and highest;
// the 2-D view writes background, axis and plot; kGraphNone leaves the colours untouched. The two
// views share the background and axis slots, so the other view's picks for those slots are not
// kept.
void CGraphOptionsModel::ApplyTo(std::int64_t& graphKind, GraphColours& colours) const {
    graphKind = GraphKind();
    if (graphKind == kGraphGrid) {
        colours[kSlotBackground] = Colour(GraphPicker::BackgroundGrid);
        colours[kSlotAxis] = Colour(GraphPicker::AxisGrid);
        colours[kSlotLowest] = Colour(GraphPicker::Lowest);
        colours[kSlotHighest] = Colour(GraphPicker::Highest);
    } else if (graphKind == kGraph2D) {
        colours[kSlotBackground] = Colour(GraphPicker::Background2D);
        colours[kSlotAxis] = Colour(GraphPicker::Axis2D);
        colours[kSlotPlot] = Colour(GraphPicker::Plot);
    }
}

CWizardGraphPage::CWizardGraphPage(structWizardSession& session) : session_(session) {}

void CWizardGraphPage::Show() {
    if (reinitialise_)
        options_.Reinitialise(session_.data.reportFamily);
    reinitialise_ = false;
}

void CWizardGraphPage::Hide() {
    options_.ApplyTo(session_.data.graphKind, session_.data.graphColours);
}

// --- number notation ----------------------------------------------------------------------

CNumberNotationModel::CNumberNotationModel(IOperatorMessages& messages) : messages_(messages) {
    // Items '0' to '9'; an item's index equals its digit count, which ChooseDigits relies on.
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) digitItems_.push_back({digit});
    RebuildCharacteristics(kCharacteristicSusceptibility);
}

// A changed meter kind resets the choice to susceptibility, because the characteristic list
// depends on the meter. The same kind keeps the current choice.
void CNumberNotationModel::SetMeterKind(std::int64_t meterKind) {
    if (meterKind == meterKind_)
        return;
    meterKind_ = meterKind;
    RebuildCharacteristics(kCharacteristicSusceptibility);
}

void CNumberNotationModel::Fill(std::int64_t notationKind, std::int64_t fixedExponent,
                                std::int64_t digits, const std::vector<structMeasureUnit>& units,
                                std::int64_t characteristic, std::int64_t meterKind) {
    notationKind_ = notationKind;
    // The exponent is kept as text so that the operator can type freely; TypedExponent parses it
    // when needed.
    exponentText_ = Sprintf("%lld", static_cast<long long>(fixedExponent));
    digits_ = digits;
    unitList_ = units;
    meterKind_ = meterKind;
    RebuildCharacteristics(characteristic);
}

void CNumberNotationModel::ChooseNotationKind(std::int64_t kind) {
    // Kinds outside the range from engineering to fixed exponent are ignored.
    if (kind >= kNotationEngineering && kind <= kNotationFixedExponent)
        notationKind_ = kind;
}

void CNumberNotationModel::SetExponentText(std::u16string text) {
    if (ExponentEnabled())
        exponentText_ = std::move(text);
}

void CNumberNotationModel::ChooseDigits(std::size_t item) {
    if (item < digitItems_.size())
        digits_ = static_cast<std::int64_t>(item);
}

std::int64_t CNumberNotationModel::Characteristic() const {
    return characteristics_[selectedCharacteristic_].code;
}

void CNumberNotationModel::ChooseCharacteristic(std::size_t item) {
    if (item >= characteristics_.size())
        return;
    selectedCharacteristic_ = item;
    RebuildUnits();
}

// The TQ4 meter offers only susceptibility; other meters add time period. A characteristic that is
// not in the list falls back to the first item.
void CNumberNotationModel::RebuildCharacteristics(std::int64_t characteristic) {
    characteristics_ = {kSusceptibilityItem};
    if (meterKind_ != kMeterModelTQ4)
        characteristics_.push_back(kTimePeriodItem);
    selectedCharacteristic_ = 0;
    for (std::size_t i = 0; i < characteristics_.size(); ++i)
        if (characteristics_[i].code == characteristic)
            selectedCharacteristic_ = i;
    RebuildUnits();
}

void CNumberNotationModel::RebuildUnits() {
    if (Characteristic() == kCharacteristicTimePeriod)
        units_ = {{u"ms", kUnitMillisecond}};
    else
        units_ = {{u"SI", kUnitSI}, {u"CGS", kUnitCgs}};
    // The list shows the unit this characteristic is kept in, the first one when that is
    // not among them.
    const std::int64_t stored = GetDisplayUnit(unitList_, Characteristic());
    selectedUnit_ = 0;
    for (std::size_t i = 0; i < units_.size(); ++i)
        if (units_[i].code == stored)
            selectedUnit_ = i;
}

// Updates the first unit-list entry for the current characteristic, or appends one. For example,
// choosing CGS while susceptibility has no entry appends susceptibility with CGS. On a TQ4 meter a
// warning follows the change.
void CNumberNotationModel::ChooseUnit(std::size_t item) {
    if (item >= units_.size())
        return;
    selectedUnit_ = item;
    const std::int64_t unit = units_[item].code;
    bool stored = false;
    for (structMeasureUnit& pair : unitList_) {
        if (pair.characteristic == Characteristic()) {
            pair.unit = unit;
            stored = true;
            break;
        }
    }
    if (!stored)
        unitList_.push_back({Characteristic(), unit});
    if (meterKind_ == kMeterModelTQ4)
        messages_.ShowMessage(kUnitSwitchWarning + GetUnitName(unit), kUnitSettingCaption,
                              MessageIcon::Warning, MessageButtons::Ok);
}

// The characteristic and unit names are converted to UTF-8 for Sprintf's %s.
std::u16string CNumberNotationModel::InfoText() const {
    if (Characteristic() == kCharacteristicTimePeriod)
        return u" Time in milliseconds";
    return Sprintf(" Selected unit for:  '%s'  is:  '%s'",
                   ToUtf8(characteristics_[selectedCharacteristic_].text).c_str(),
                   ToUtf8(units_[selectedUnit_].text).c_str());
}

// Trims spaces, accepts one sign, then at most nine digits. Nine digits keep the value below 10^9,
// well inside int64. For example, " -12 " gives -12, while "1e3", "" or "+" give nothing.
std::optional<std::int64_t> CNumberNotationModel::TypedExponent() const {
    std::u16string_view text = exponentText_;
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

// Only fixed-exponent notation needs a valid exponent. Otherwise the check passes without a
// message.
bool CNumberNotationModel::Check() const {
    if (notationKind_ != kNotationFixedExponent)
        return true;
    const std::optional<std::int64_t> exponent = TypedExponent();
    if (exponent && *exponent >= kLowestTypedExponent && *exponent <= kHighestTypedExponent)
        return true;
    messages_.ShowMessage(kInvalidExponentMessage, kInvalidExponentCaption, MessageIcon::Error,
                          MessageButtons::Ok);
    return false;
}

std::int64_t CNumberNotationModel::FixedExponent() const {
    if (notationKind_ == kNotationFixedExponent) {
        if (const auto exponent = TypedExponent())
            return *exponent;
    }
    // Used when the notation is not fixed exponent or the typed text does not parse.
    return -4;
}

CWizardNotationPage::CWizardNotationPage(structWizardSession& session, IOperatorMessages& messages)
    : session_(session), notation_(messages) {}

// Only the meter kind is refreshed here. The other notation values keep what the model already
// holds.
void CWizardNotationPage::Show() {
    if (reinitialise_)
        notation_.SetMeterKind(session_.MeterKind());
    reinitialise_ = false;
}

void CWizardNotationPage::Hide() {
    ApplyTo(session_.data);
}

void CWizardNotationPage::ApplyTo(structWizardData& data) const {
    data.notationKind = notation_.NotationKind();
    data.digits = notation_.Digits();
    data.units = notation_.UnitList();
    data.displayedCharacteristic = notation_.Characteristic();
    data.fixedExponent = notation_.FixedExponent();
}

}  // namespace kestrion
