// The hardware settings dialog without widgets: the media list of a report that exists,
// which preselects the report's own meter (or "Manual Entry") and keeps a report on the
// meter model it was made with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsCommands.h"
#include "app/WizardTypePages.h"
#include "core/OperatorMessages.h"
#include "meters/SwitchBoard.h"

namespace kestrion {

inline constexpr char kIncompatibleModelFormat[] =
    "The current hardware is '%s' type. The '%s' device type can not be selected at this "
    "stage.";

// The meter model named at the start of a report's meter description (FormatMeterDescription):
// kMeterModelNone for "Manual Entry", nothing for an empty or unknown description.
std::optional<std::int64_t> ReportMeterModel(std::u16string_view meterDescription);

class CSettingsHardwareModel final : public CMediaList {
public:
    // `meterDescription` is the report's stored meter description.
    CSettingsHardwareModel(std::u16string meterDescription, IOperatorMessages& messages);

    // A meter list arrived. A line the operator chose stays chosen while it is listed;
    // otherwise the report's own meter (found by its description) or "Manual Entry" for a
    // manual entry report is chosen, and nothing when the report's meter is not listed.
    void OnMeterList(const MeterDescriptions& meters);

    std::optional<std::size_t> SelectedItem() const override;
    // A meter of another model than the report's, or one that is in use or reports a
    // problem, is refused with a message ("INCOMPATIBLE HARDWARE!") and the choice before
    // it stands.
    bool Choose(std::size_t item) override;

    // What OK hands to ApplyMeterSelection: value -2 for "Manual Entry", the meter's position
    // in the list, or -1 when nothing is chosen.
    structMeterChoice Choice() const;

private:
    const std::u16string meterDescription_;
    // The model a meter must have; nothing for a report without one (manual entry).
    const std::optional<std::int64_t> reportModel_;
    IOperatorMessages& messages_;
    bool operatorChose_ = false;
    // kManualEntryMedium, the current meter's list position, or kNoMedium.
    std::int64_t chosen_ = kNoMedium;
    structMeterInfo current_;
};

}  // namespace kestrion
