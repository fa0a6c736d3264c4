/*
 * Drives the report wizard. Every page model shares `session_` and gets `*this` or the operator
 * message sink; some pages report changes through `Notify`, which only marks the dependent pages
 * for reinitialising on their next `Show`. `SelectPage` is the single path between pages. It runs
 * `CheckLeaving`, validates the page left, hides that page so it writes its values, rebuilds the
 * tree and summary, then shows the target or its nearest visible predecessor. `Finish` repeats the
 * compulsory checks before copying the notation and grid size into the data and locking the
 * wizard.
 */
#include "app/WizardModel.h"

#include <algorithm>

#include "acquisition/ProtocolRules.h"
#include "core/Catalogues.h"

namespace kestrion {

namespace {

// Every item the tree can hold, in its order; the conditional ones are left out while
// their condition does not hold.
const std::vector<structWizardTreeItem>& AllTreeItems() {
    // The order here is the tree's order, and `SelectPage` walks backwards through it to find a
    // replacement page. `BasicSettings` has no condition, so that walk always stops at a visible
    // item.
    static const std::vector<structWizardTreeItem> items = {
        {WizardPage::BasicSettings, u"Basic Settings", 0},
        {WizardPage::Type, u"Report type selection", 1},
        {WizardPage::Hardware, u"Hardware & text", 1},
        {WizardPage::Correction, u"Correction Selection", 1},
        {WizardPage::Measuring, u"Measuring protocol", 1},
        {WizardPage::OptionalSettings, u"Optional settings", 0},
        {WizardPage::Table, u"Table content", 1},
        {WizardPage::Notation, u"Number format", 1},
        {WizardPage::Position, u"Position assignation", 1},
        {WizardPage::Graph, u"Graph options", 1},
    };
    return items;
}

// `value` is built by the caller even when it is not shown, so it is only moved out when `set`
// holds.
std::u16string OrNotSet(bool set, std::u16string value) {
    return set ? std::move(value) : std::u16string(kSummaryNotSet);
}

}  // namespace

// Members are initialised in declaration order: `session_` comes before the page models, so they
// receive a constructed session. The initial refresh makes `Tree()` and `Summary()` usable before
// any page is selected.
CWizardModel::CWizardModel(IOperatorMessages& messages, structOnceOnlyNotes& notes)
    : messages_(messages),
      notes_(notes),
      type_(session_, *this),
      hardware_(session_, *this, messages),
      correction_(session_, *this, messages),
      measuring_(session_, messages, notes),
      position_(session_, messages),
      table_(session_),
      graph_(session_),
      notation_(session_, messages) {
    RefreshTree();
    RefreshSummary();
}

// The parameter is unused; each case only marks pages stale and leaves their contents until they
// are shown again.
void CWizardModel::Notify(WizardNotice notice, std::int64_t) {
    switch (notice) {
        case WizardNotice::SelectionChanged:
            // The correction chosen for another sensor does not carry over (a TQ4G's height
            // correction is meaningless for a TQ4D): it is unset until the page is seen again.
            correction_.RequestReinitialise();
            // -1 makes `FinishEnabled` false and the summary show "Not Set" until the correction
            // page writes a kind again.
            session_.data.correctionKind = -1;
            break;
        case WizardNotice::FamilyChanged:
            // The notation page is not reset here, because its characteristic list follows the
            // meter, not the family.
            measuring_.RequestReinitialise();
            position_.RequestReinitialise();
            table_.RequestReinitialise();
            graph_.RequestReinitialise();
            break;
        case WizardNotice::MediumChanged:
            // Another meter measures with other periods and characteristics, and manual
            // entry has no drift correction.
            correction_.RequestReinitialise();
            session_.data.correctionKind = -1;
            measuring_.RequestReinitialise();
            notation_.RequestReinitialise();
            break;
        case WizardNotice::CorrectionChanged:
            measuring_.RequestReinitialise();
            break;
    }
}

bool CWizardModel::MeasuringListed() const {
    return session_.MeterChosen();
}

// Position and Graph appear only once a family above `kFamilyNone` is chosen that is not a sample
// study.
bool CWizardModel::FamilyPagesListed() const {
    const std::int64_t family = session_.data.reportFamily;
    return family > kFamilyNone && family != kFamilySampleStudy;
}

void CWizardModel::RefreshTree() {
    tree_.clear();
    for (const structWizardTreeItem& item : AllTreeItems()) {
        if (item.page == WizardPage::Measuring && !MeasuringListed())
            continue;
        if ((item.page == WizardPage::Position || item.page == WizardPage::Graph) &&
            !FamilyPagesListed())
            continue;
        tree_.push_back(item);
    }
}

// `corrected` governs two lines, so an unset correction also hides the drift answer.
void CWizardModel::RefreshSummary() {
    const structWizardData& data = session_.data;
    const bool corrected = data.correctionKind >= 0;
    summary_ = {
        {u"Rep. Family:",
         OrNotSet(data.reportFamily > kFamilyNone, GetFamilyShortName(data.reportFamily))},
        {u"Meter ID:", OrNotSet(!data.mediumText.empty(), data.mediumText)},
        {u"Sensor Used:", OrNotSet(data.sensorIndex >= 0, GetSensorCode(data.sensorIndex))},
        {u"Cor. Type:", OrNotSet(corrected, GetCorrectionName(data.correctionKind))},
        {u"Drift Cor. :", OrNotSet(corrected, GetYesNo(data.driftCorrection))},
    };
}

std::optional<std::size_t> CWizardModel::TreeIndex(WizardPage page) const {
    for (std::size_t i = 0; i < tree_.size(); ++i)
        if (tree_[i].page == page)
            return i;
    return std::nullopt;
}

// Leaving for the Type page is always allowed, which is why `SelectPage` checks the protocol
// separately in that case. The branches run in order and only the first match applies. For
// example, going from Correction to Table with `sensorIndex` -1 in a family other than drift check
// shows the device-type message and redirects to Type.
std::optional<WizardPage> CWizardModel::CheckLeaving(WizardPage target) {
    if (target == WizardPage::Type) {
        status_.clear();
        return target;
    }
    const structWizardData& data = session_.data;
    if (current_ == WizardPage::Hardware && data.mediumText.empty()) {
        // The error box appears only the first time, but the move is refused every time the medium
        // is still empty.
        if (session_.data.noSensorNoticeShown == 0) {
            session_.data.noSensorNoticeShown = 1;
            messages_.ShowMessage(kNoSensorText, kNoDeviceTypeCaption, MessageIcon::Error,
                                  MessageButtons::OkCancel);
        }
        status_ = kNoSensorStatus;
        return std::nullopt;
    }
    // This notice is shown once and never blocks the move; while it is shown, the device-type
    // check is skipped for that move.
    if (current_ == WizardPage::Hardware && session_.ManualEntry() &&
        data.manualEntryNoticeShown == 0) {
        session_.data.manualEntryNoticeShown = 1;
        messages_.ShowMessage(kManualEntryNotice, kNoDeviceTypeCaption, MessageIcon::Warning,
                              MessageButtons::OkCancel);
    } else if (data.reportFamily != kFamilyDriftCheck && data.sensorIndex < 0) {
        messages_.ShowMessage(kSelectDeviceTypeText, kNoDeviceTypeCaption, MessageIcon::Error,
                              MessageButtons::Ok);
        target = WizardPage::Type;
    } else if (current_ == WizardPage::Measuring && !measuring_.Editor().Validate()) {
        status_ = kInvalidProtocolStatus;
        return std::nullopt;
    }
    status_.clear();
    return target;
}

// The results are ignored: `Check` tells the operator about a refusal, but the move goes ahead
// anyway.
void CWizardModel::ValidateLeft(WizardPage left) {
    switch (left) {
        case WizardPage::Position:
            position_.Form().Check();
            break;
        case WizardPage::Notation:
            notation_.Notation().Check();
            break;
        default:
            break;
    }
}

// Pages missing from the tree and any selection after `Finish` are ignored. `protocolChecked` is
// computed before `CheckLeaving` changes `status_`, and is false only when the requested page is
// Type.
WizardPage CWizardModel::SelectPage(WizardPage page) {
    if (page == current_ || !TreeIndex(page) || finished_)
        return current_;
    const WizardPage left = current_;
    const bool protocolChecked = left == WizardPage::Measuring && page != WizardPage::Type;
    const std::optional<WizardPage> target = CheckLeaving(page);
    // A redirect to Type while already on Type also ends here, with nothing hidden or shown.
    if (!target || *target == current_)
        return current_;

    ValidateLeft(left);
    if (left == WizardPage::Measuring && !protocolChecked) {
        // Going back to the type page skips the check before the move; the protocol is
        // still looked at, without undoing the move.
        if (measuring_.Editor().Validate()) {
            if (status_ == kInvalidProtocolStatus)
                status_.clear();
        } else {
            status_ = kInvalidProtocolStatus;
        }
    }
    // Hiding comes before `RefreshTree`, because the page's written values (family, medium) decide
    // which items are listed.
    HidePage(left);
    RefreshTree();
    RefreshSummary();

    // A conditional item may have gone with the page left (a medium or family chosen just
    // before): its nearest visible predecessor takes its place.
    WizardPage next = *target;
    // Example: Next from Type toward Position after the family was switched to sample study.
    // Position is no longer listed, so the walk back passes Position and Notation stops there,
    // since Notation is always listed.
    if (!TreeIndex(next)) {
        const auto& all = AllTreeItems();
        auto it = std::find_if(all.begin(), all.end(), [next](const structWizardTreeItem& item) {
            return item.page == next;
        });
        while (it != all.begin() && !TreeIndex(it->page)) --it;
        next = it->page;
    }
    current_ = next;
    ShowPage(current_);
    return current_;
}

// Indices come from the current tree, so Next and Back skip unlisted pages.
WizardPage CWizardModel::Next() {
    const std::optional<std::size_t> index = TreeIndex(current_);
    if (!index || *index + 1 >= tree_.size())
        return current_;
    return SelectPage(tree_[*index + 1].page);
}

WizardPage CWizardModel::Back() {
    const std::optional<std::size_t> index = TreeIndex(current_);
    if (!index || *index == 0)
        return current_;
    return SelectPage(tree_[*index - 1].page);
}

bool CWizardModel::BackEnabled() const {
    const std::optional<std::size_t> index = TreeIndex(current_);
    return index && *index > 0;
}

bool CWizardModel::NextEnabled() const {
    const std::optional<std::size_t> index = TreeIndex(current_);
    return index && *index + 1 < tree_.size();
}

// BasicSettings, Hardware and OptionalSettings have no model to refresh on entry; Hardware is
// still hidden on exit so it writes its values.
void CWizardModel::ShowPage(WizardPage page) {
    switch (page) {
        case WizardPage::Type:
            type_.Show();
            break;
        case WizardPage::Correction:
            correction_.Show();
            break;
        case WizardPage::Measuring:
            measuring_.Show();
            break;
        case WizardPage::Position:
            position_.Show();
            break;
        case WizardPage::Table:
            table_.Show();
            break;
        case WizardPage::Notation:
            notation_.Show();
            break;
        case WizardPage::Graph:
            graph_.Show();
            break;
        default:
            break;
    }
}

void CWizardModel::HidePage(WizardPage page) {
    switch (page) {
        case WizardPage::Type:
            type_.Hide();
            break;
        case WizardPage::Hardware:
            hardware_.Hide();
            break;
        case WizardPage::Correction:
            correction_.Hide();
            break;
        case WizardPage::Measuring:
            measuring_.Hide();
            break;
        case WizardPage::Position:
            position_.Hide();
            break;
        case WizardPage::Table:
            table_.Hide();
            break;
        case WizardPage::Notation:
            notation_.Hide();
            break;
        case WizardPage::Graph:
            graph_.Hide();
            break;
        default:
            break;
    }
}

// The correction kind and the command list come from the live controls when their page is current,
// since those values are written to `data` only on `Hide`. Manual entry needs no commands.
bool CWizardModel::FinishEnabled() const {
    if (finished_)
        return false;
    const structWizardData& data = session_.data;
    // The page on show counts with what it holds now; the others with what they wrote.
    const std::int64_t correctionKind =
        current_ == WizardPage::Correction ? correction_.Controls().kind : data.correctionKind;
    const bool hasCommands = current_ == WizardPage::Measuring
                                 ? !measuring_.Editor().EditedCommands().empty()
                                 : !data.protocol.commands.empty();
    return data.reportFamily != -1 && data.displayedCharacteristic != -1 &&
           data.sensorIndex != -1 && correctionKind != -1 &&
           (session_.ManualEntry() || hasCommands);
}

// On the Measuring page the editor validates its own commands. Elsewhere the stored protocol is
// checked against the drift and frequency flags, taken live when the correction page is current.
bool CWizardModel::FlushProtocol() {
    if (current_ == WizardPage::Measuring)
        return measuring_.Editor().Validate();
    structWizardData& data = session_.data;
    const bool drift = (current_ == WizardPage::Correction ? correction_.Controls().driftCorrection
                                                           : data.driftCorrection != 0);
    const bool frequency =
        (current_ == WizardPage::Correction ? correction_.Controls().frequencyDependent
                                            : data.frequencyDependent != 0);
    return ValidateProtocol(messages_, data.protocol, drift, frequency,
                            data.displayedCharacteristic, notes_);
}

// Checking against the live controls happens first; `HidePage` then writes the current page's
// values before anything is copied.
bool CWizardModel::Finish() {
    if (!FinishEnabled())
        return false;
    // Position settings made for a family the report no longer has are dropped first.
    position_.ApplyPendingReinitialise();
    // Both checks run as separate statements, so the operator hears about every refusal, not just
    // the first.
    const bool positionsValid = position_.Form().Check();
    const bool notationValid = notation_.Notation().Check();
    if (!positionsValid || !notationValid)
        return false;
    // Manual entry has no protocol to check.
    if (!session_.ManualEntry() && !FlushProtocol()) {
        status_ = kInvalidProtocolStatus;
        return false;
    }
    HidePage(current_);
    structWizardData& data = session_.data;
    notation_.ApplyTo(data);
    const structPositionValues positions = position_.Form().Values();
    data.gridSizeX = positions.sizeX;
    data.gridSizeY = positions.sizeY;
    // From here `SelectPage` and `FinishEnabled` refuse everything, and `Data()` holds the
    // finished report.
    finished_ = true;
    return true;
}

}  // namespace kestrion
