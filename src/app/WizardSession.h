// What the report wizard's pages share: the new report's settings record, the meter the
// operator chose (the settings record keeps only its transport), and the way a page tells
// the wizard frame that something other pages depend on has changed.
#pragma once

#include <cstdint>
#include <string_view>

#include "acquisition/ReportCreation.h"
#include "meters/MeterInfo.h"

namespace kestrion {

// The list value of "Manual Entry" in the hardware page's media list (meters use their
// index in the meter list).
inline constexpr std::int64_t kManualEntryMedium = -2;
inline constexpr std::int64_t kNoMedium = -1;
inline constexpr std::u16string_view kManualEntryMediumText = u"Manual Entry";

struct structWizardSession {
    structWizardData data;
    // The chosen meter; model kMeterModelUnknown while none is chosen or with manual entry.
    structMeterInfo meter;

    bool ManualEntry() const { return data.mediumIndex == kManualEntryMedium; }
    // The chosen medium is a meter (not manual entry, not nothing).
    bool MeterChosen() const { return data.mediumIndex >= 0 && !data.mediumText.empty(); }
    // The chosen meter's model, kMeterModelUnknown without one.
    std::int64_t MeterKind() const { return MeterChosen() ? meter.model : kMeterModelUnknown; }
};

// What a page tells the frame; the frame asks the pages that depend on it to reinitialise
// the next time they are shown.
enum class WizardNotice {
    SelectionChanged = 1,   // family or sensor chosen on the type page
    FamilyChanged = 2,      // another family: position, graph, table and protocol start over
    MediumChanged = 3,      // parameter: meter kind << 16 | connection kind
    CorrectionChanged = 4,  // drift correction or frequency dependence switched
};

class IWizardNotify {
public:
    virtual ~IWizardNotify() = default;
    virtual void Notify(WizardNotice notice, std::int64_t parameter = 0) = 0;
};

// For pages used on their own (the settings dialogs, tests): nobody listens.
class CNoWizardNotify final : public IWizardNotify {
public:
    void Notify(WizardNotice, std::int64_t) override {}
};

}  // namespace kestrion
