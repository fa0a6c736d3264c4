/*
 * Builds the report-type tree and the two widget-free wizard page models that write into the
 * shared session. The type page turns a tree value into a family and a sensor, fills the session
 * data from them and tells the frame. The hardware page builds on CMediaList, which turns the last
 * meter list and the scan state into the lines shown. The page keeps the session's chosen meter,
 * medium text, index and transport in step with that list. After each change of medium it tells
 * the frame, passing the meter's model and transport packed into one parameter.
 */
#include "app/WizardTypePages.h"

#include "core/Catalogues.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

// A tree value packs family and sensor as family * 256 + sensor, so a sensor index must stay below
// 256 for Select to split it again; for example family 3 with sensor 5 gives 773, and 773 / 256 =
// 3, 773 - 768 = 5.
constexpr std::int64_t kFamilyStride = 256;

// The family item itself carries sensor 0 (value family * 256), and each child adds its sensor
// index to that base.
structTypeTreeItem FamilyItem(std::int64_t family) {
    structTypeTreeItem item{GetFamilyName(family), family * kFamilyStride, {}};
    for (const std::int64_t sensor : GetFamilySensors(family))
        item.children.push_back({GetSensorCode(sensor), family * kFamilyStride + sensor, {}});
    return item;
}

// Walks both levels of the tree; Select uses it to refuse a value the tree does not hold.
bool TreeHolds(std::int64_t value) {
    for (const auto& family : ReportTypeTree()) {
        if (family.value == value)
            return true;
        for (const auto& sensor : family.children)
            if (sensor.value == value)
                return true;
    }
    return false;
}

// A meter's state bits that make its problem a warning rather than an error.
constexpr std::int64_t kWarningStateBits = 0x4 | 0x8;

}  // namespace

// --- type page ----------------------------------------------------------------------------

const std::vector<structTypeTreeItem>& ReportTypeTree() {
    // Built once, on the first call, as a function-local static; the order of the FamilyItem calls
    // is the order of the tree.
    static const std::vector<structTypeTreeItem> tree = {
        FamilyItem(kFamilySampleStudy), FamilyItem(kFamilyLinearStudy),
        FamilyItem(kFamilySurfaceStudy), FamilyItem(kFamilyDriftCheck)};
    return tree;
}

CWizardTypePage::CWizardTypePage(structWizardSession& session, IWizardNotify& frame)
    : session_(session), frame_(frame) {}

void CWizardTypePage::Show() {
    // Only the first Show selects the drift check's family item (sensor 0); later shows keep
    // whatever the operator selected.
    if (!selected_)
        Select(kFamilyDriftCheck * kFamilyStride);
}

bool CWizardTypePage::Select(std::int64_t value) {
    if (!TreeHolds(value))
        return false;
    selected_ = value;
    structWizardData& data = session_.data;
    // Integer division recovers the family and the subtraction below recovers the sensor, both
    // relying on the 256 stride.
    const std::int64_t family = value / kFamilyStride;
    // The graph kind and the default columns are reset, and FamilyChanged sent, only when the
    // family actually differs, so picking another sensor of the same family leaves them alone.
    if (family != data.reportFamily) {
        data.reportFamily = family;
        data.graphKind = GetFamilyGraphKind(family);
        data.columns = GetFamilyDefaultColumns(family);
        frame_.Notify(WizardNotice::FamilyChanged);
    }
    const std::int64_t sensor = value - family * kFamilyStride;
    if (sensor != 0)
        data.sensorIndex = sensor;
    else
        // A family item names no sensor, except for the drift check, which works with any.
        data.sensorIndex = family == kFamilyDriftCheck ? 0 : -1;
    // SelectionChanged goes out on every accepted selection, even a repeat of the current value.
    frame_.Notify(WizardNotice::SelectionChanged);
    return true;
}

std::u16string CWizardTypePage::HelpText() const {
    const structWizardData& data = session_.data;
    if (!selected_ || data.reportFamily <= kFamilyNone)
        return kTypeHelpNoFamily;
    const std::string family = ToUtf8(GetFamilyName(data.reportFamily));
    if (data.reportFamily == kFamilyDriftCheck)
        return Sprintf("%s  for any sensor ", family.c_str());
    // A negative sensor index means a family item other than the drift check is selected, so the
    // text asks for an instrument.
    if (data.sensorIndex < 0)
        return GetFamilyGraphCaption(data.reportFamily) + u" Please select your instrument.";
    return Sprintf("%s using the %s", family.c_str(),
                   ToUtf8(GetSensorDescription(data.sensorIndex)).c_str());
}

void CWizardTypePage::Hide() {
    structWizardData& data = session_.data;
    // With index -1 (a family item other than the drift check) the previous identification texts
    // stay as they were; the drift check's index 0 is looked up like any sensor.
    if (data.sensorIndex >= 0) {
        data.meterIdentification = GetSensorDescription(data.sensorIndex);
        data.meterConnection = GetSensorCode(data.sensorIndex);
    }
}

// --- hardware page ------------------------------------------------------------------------

bool MeterHasProblem(const structMeterInfo& meter) {
    return meter.state != kMeterStateStandby;
}

bool MeterInUse(const structMeterInfo& meter) {
    return meter.owner != 0;
}

std::u16string MediumItemText(const structMeterInfo& meter) {
    std::u16string text = FormatMeterDescription(meter);
    if (MeterHasProblem(meter))
        text += Sprintf(" (%s)", (meter.state & kWarningStateBits) != 0 ? "hardware warning"
                                                                        : "hardware error ");
    else if (MeterInUse(meter))
        text += u" (In use)";
    return text;
}

std::vector<structMediumItem> MediaItems(const MeterDescriptions& meters) {
    std::vector<structMediumItem> items;
    items.reserve(meters.size() + 1);
    // "Manual Entry" is always item 0, so meter i of the list is item i + 1; because each item
    // carries its meter index as its value, SelectedItem looks items up by value rather than by
    // position.
    items.push_back({std::u16string(kManualEntryMediumText), kManualEntryMedium});
    for (std::size_t i = 0; i < meters.size(); ++i)
        items.push_back({MediumItemText(meters[i]), static_cast<std::int64_t>(i)});
    return items;
}

bool SameMeter(const structMeterInfo& chosen, const structMeterInfo& listed) {
    // A non-zero identity decides alone; only a record without one is compared field by field.
    if (chosen.identity != 0)
        return listed.identity == chosen.identity;
    return listed.model == chosen.model && listed.transport == chosen.transport &&
           listed.port == chosen.port && listed.number == chosen.number;
}

CMediaList::CMediaList() {
    Rebuild();
}

void CMediaList::OnScanState(bool scanning) {
    scanning_ = scanning;
    Rebuild();
}

void CMediaList::Refresh() {
    listReceived_ = false;
    Rebuild();
}

void CMediaList::TakeList(const MeterDescriptions& meters) {
    meters_ = meters;
    listReceived_ = true;
    scanning_ = false;
    Rebuild();
}

std::optional<std::size_t> CMediaList::Find(const structMeterInfo& meter) const {
    for (std::size_t i = 0; i < meters_.size(); ++i)
        if (SameMeter(meter, meters_[i]))
            return i;
    return std::nullopt;
}

void CMediaList::Rebuild() {
    // The list is enabled only once a list has arrived and no scan runs; TakeList clears
    // scanning_, so an arriving list always replaces the seeking line.
    listEnabled_ = listReceived_ && !scanning_;
    if (listEnabled_)
        items_ = MediaItems(meters_);
    else
        items_ = {{kSeekingDevicesText, kNoMedium}};
}

CWizardHardwarePage::CWizardHardwarePage(structWizardSession& session, IWizardNotify& frame,
                                         IOperatorMessages& messages)
    : session_(session), frame_(frame), messages_(messages) {}

void CWizardHardwarePage::OnMeterList(const MeterDescriptions& meters) {
    TakeList(meters);
    if (session_.MeterChosen()) {
        // The old choice is matched against the new list with SameMeter, and its record and index
        // are refreshed from the new list without notifying the frame.
        if (const auto index = Find(session_.meter)) {
            // The same meter, perhaps at another place or with a new state: it stays chosen.
            session_.meter = meters[*index];
            session_.data.mediumIndex = static_cast<std::int64_t>(*index);
        } else {
            // The chosen meter has left the list: the first free, sound meter replaces it, or the
            // choice is cleared, and either way the medium has changed, so the frame is told.
            if (!AutoSelect())
                ClearChoice();
            NotifyMedium();
        }
    } else if (!session_.ManualEntry() && AutoSelect()) {
        NotifyMedium();
    }
}

std::optional<std::size_t> CWizardHardwarePage::SelectedItem() const {
    // Nothing is highlighted while the seeking line shows or no medium is chosen.
    if (!ListEnabled() || (!session_.ManualEntry() && !session_.MeterChosen()))
        return std::nullopt;
    for (std::size_t i = 0; i < Items().size(); ++i)
        if (Items()[i].value == session_.data.mediumIndex)
            return i;
    return std::nullopt;
}

bool CWizardHardwarePage::Choose(std::size_t item) {
    if (!ListEnabled() || item >= Items().size())
        return false;
    const std::int64_t value = Items()[item].value;
    if (value == kManualEntryMedium) {
        ChooseManualEntry();
        NotifyMedium();
        return true;
    }
    // The list is enabled and the item is not manual entry, so its value is a meter index into
    // Meters().
    const auto index = static_cast<std::size_t>(value);
    if (MeterHasProblem(Meters()[index]) || MeterInUse(Meters()[index])) {
        messages_.ShowMessage(kHardwareProblemText, kIncompatibleHardwareCaption,
                              MessageIcon::Information, MessageButtons::Ok);
        // The choice made before stands; without one the automatic choice is made.
        if (!session_.ManualEntry() && !session_.MeterChosen() && AutoSelect())
            NotifyMedium();
        return false;
    }
    ChooseMeter(index);
    NotifyMedium();
    return true;
}

void CWizardHardwarePage::Hide() {
    session_.data.author = author;
    session_.data.note = note;
}

void CWizardHardwarePage::ChooseManualEntry() {
    session_.meter = structMeterInfo{};
    session_.data.mediumText = std::u16string(kManualEntryMediumText);
    session_.data.mediumIndex = kManualEntryMedium;
    session_.data.meterTransport = kMeterTransportUnknown;
}

void CWizardHardwarePage::ChooseMeter(std::size_t index) {
    const structMeterInfo& meter = Meters()[index];
    session_.meter = meter;
    session_.data.mediumText = FormatMeterDescription(meter);
    session_.data.mediumIndex = static_cast<std::int64_t>(index);
    session_.data.meterTransport = meter.transport;
}

void CWizardHardwarePage::ClearChoice() {
    session_.meter = structMeterInfo{};
    session_.data.mediumText.clear();
    session_.data.mediumIndex = kNoMedium;
    session_.data.meterTransport = kMeterTransportUnknown;
}

bool CWizardHardwarePage::AutoSelect() {
    for (std::size_t i = 0; i < Meters().size(); ++i) {
        if (!MeterHasProblem(Meters()[i]) && !MeterInUse(Meters()[i])) {
            ChooseMeter(i);
            return true;
        }
    }
    return false;
}

void CWizardHardwarePage::NotifyMedium() {
    const std::int64_t parameter =
        ((session_.meter.model & 0xFFFF) << 16) | (session_.meter.transport & 0xFFFF);
    frame_.Notify(WizardNotice::MediumChanged, parameter);
}

}  // namespace kestrion
