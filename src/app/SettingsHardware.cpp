/*
 * Models the hardware settings dialog's media list for a report that already exists. The report's
 * description fixes, once at construction, the meter model that any new pick must match.
 * OnMeterList rebuilds the items through the base list, then tries to keep the operator's earlier
 * pick by finding the same meter in the new list, and otherwise falls back to the report's own
 * meter. Choose screens each pick, and Choice packs the result for ApplyMeterSelection. chosen_
 * and current_ are always set together, so the stored meter belongs to the chosen position.
 */
#include "app/SettingsHardware.h"

#include "acquisition/Sequencer.h"
#include "core/Catalogues.h"
#include "platform/Text.h"

namespace kestrion {

std::optional<std::int64_t> ReportMeterModel(std::u16string_view meterDescription) {
    if (meterDescription == kManualEntryMeterText)
        return kMeterModelNone;
    // The model is read from the description's prefix, the kind name followed by " Via ". Only
    // these two models are tried, so a description of any other model gives none.
    for (const std::int64_t model : {kMeterModelTQ4, kMeterModelTQ6}) {
        const std::u16string prefix = GetMeterKindName(model) + u" Via ";
        if (meterDescription.starts_with(prefix))
            return model;
    }
    return std::nullopt;
}

CSettingsHardwareModel::CSettingsHardwareModel(std::u16string meterDescription,
                                               IOperatorMessages& messages)
    : meterDescription_(std::move(meterDescription)),
      reportModel_(ReportMeterModel(meterDescription_)),
      messages_(messages) {}

void CSettingsHardwareModel::OnMeterList(const MeterDescriptions& meters) {
    TakeList(meters);
    std::optional<std::size_t> keep;
    // An operator pick survives a rescan only while it is still listed. Manual entry always is; a
    // meter is kept only when Find locates current_ in the new list. For example, a meter that
    // moved from position 3 to position 0 stays chosen, now as item 1.
    if (operatorChose_ && chosen_ == kManualEntryMedium)
        keep = 0;
    else if (operatorChose_ && chosen_ >= 0)
        if (const auto index = Find(current_))
            keep = *index + 1;
    // Otherwise the operator's pick is forgotten and the report's own meter is preselected, and
    // that may also find nothing.
    if (!keep) {
        operatorChose_ = false;
        keep = PreselectedMediumItem(meterDescription_, meters);
    }
    chosen_ = kNoMedium;
    current_ = structMeterInfo{};
    // The item's value, not its item number, becomes chosen_; a non-negative value is a list
    // position and is used to read current_ from meters.
    if (keep && *keep < Items().size()) {
        chosen_ = Items()[*keep].value;
        if (chosen_ >= 0)
            current_ = meters[static_cast<std::size_t>(chosen_)];
    }
}

std::optional<std::size_t> CSettingsHardwareModel::SelectedItem() const {
    if (!ListEnabled() || chosen_ == kNoMedium)
        return std::nullopt;
    for (std::size_t i = 0; i < Items().size(); ++i)
        if (Items()[i].value == chosen_)
            return i;
    return std::nullopt;
}

bool CSettingsHardwareModel::Choose(std::size_t item) {
    if (!ListEnabled() || item >= Items().size())
        return false;
    const std::int64_t value = Items()[item].value;
    if (value == kManualEntryMedium) {
        chosen_ = kManualEntryMedium;
        current_ = structMeterInfo{};
        operatorChose_ = true;
        return true;
    }
    const structMeterInfo& meter = Meters()[static_cast<std::size_t>(value)];
    // With no known model (an empty or unknown description) or a manual entry report, any model is
    // accepted.
    if (reportModel_ && *reportModel_ != kMeterModelNone && meter.model != *reportModel_) {
        const std::string current = ToUtf8(GetMeterKindName(*reportModel_));
        const std::string chosen = ToUtf8(GetMeterKindName(meter.model));
        messages_.ShowMessage(Sprintf(kIncompatibleModelFormat, current.c_str(), chosen.c_str()),
                              kIncompatibleHardwareCaption, MessageIcon::Information,
                              MessageButtons::Ok);
        return false;
    }
    if (MeterHasProblem(meter) || MeterInUse(meter)) {
        messages_.ShowMessage(kHardwareProblemText, kIncompatibleHardwareCaption,
                              MessageIcon::Information, MessageButtons::Ok);
        return false;
    }
    chosen_ = value;
    current_ = meter;
    operatorChose_ = true;
    return true;
}

structMeterChoice CSettingsHardwareModel::Choice() const {
    structMeterChoice choice;
    // kNoMedium becomes kMeterIndexNone, and the meter is filled in only for a real list position,
    // so manual entry hands over an empty description.
    choice.value = chosen_ == kNoMedium ? kMeterIndexNone : chosen_;
    if (chosen_ >= 0)
        choice.meter = current_;
    return choice;
}

}  // namespace kestrion
