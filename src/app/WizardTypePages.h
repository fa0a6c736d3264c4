// The report wizard's type page (which study, with which sensor) and hardware page (which
// meter, or manual entry, plus author and note), without widgets. The Qt pages show these
// models' lists and texts and hand the operator's choices to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/WizardSession.h"
#include "core/OperatorMessages.h"
#include "meters/SwitchBoard.h"

namespace kestrion {

// --- type page ----------------------------------------------------------------------------

inline constexpr char16_t kTypePageCaption[] =
    u"Select the type of report to display and the instrument used :";
inline constexpr char16_t kTypeHelpNoFamily[] =
    u"Please select the type of report for more information";

// One item of the report-type tree: value = family × 256 + sensor index (the family items
// themselves carry sensor 0).
struct structTypeTreeItem {
    std::u16string text;
    std::int64_t value = 0;
    std::vector<structTypeTreeItem> children;
};

// The four families with the sensors each is offered with, in the tree's order.
const std::vector<structTypeTreeItem>& ReportTypeTree();

class CWizardTypePage {
public:
    CWizardTypePage(structWizardSession& session, IWizardNotify& frame);

    // The page is shown: the first time, "Drift Check" is selected.
    void Show();
    // Leaving: the identification texts join the family, sensor, graph kind and columns,
    // which every selection has already written.
    void Hide();

    // The operator selects a tree item by its value; false for a value the tree lacks.
    bool Select(std::int64_t value);
    // The selected item's value; nothing before the first selection.
    std::optional<std::int64_t> Selected() const { return selected_; }
    std::u16string HelpText() const;

private:
    structWizardSession& session_;
    IWizardNotify& frame_;
    std::optional<std::int64_t> selected_;
};

// --- hardware page ------------------------------------------------------------------------

inline constexpr char16_t kHardwarePageCaption[] =
    u"Select communication medium with the sensor interface:";
inline constexpr char16_t kSeekingDevicesText[] = u"Seeking Devices, Please Wait...";
inline constexpr char16_t kHardwareProblemText[] =
    u"The selected device seems to have a hardware problem. Please choose a different device.";
inline constexpr char16_t kIncompatibleHardwareCaption[] = u"INCOMPATIBLE HARDWARE!";

// One line of the media list: its text and its value (kManualEntryMedium or the meter's
// index in the meter list; kNoMedium for the seeking line).
struct structMediumItem {
    std::u16string text;
    std::int64_t value = kNoMedium;

    bool operator==(const structMediumItem&) const = default;
};

// A meter with a problem (any state but standby) cannot be chosen; nor can one another
// window has reserved.
bool MeterHasProblem(const structMeterInfo& meter);
bool MeterInUse(const structMeterInfo& meter);
// The media list line of a meter: its description with " (hardware warning)",
// " (hardware error )" or " (In use)" when it cannot be chosen.
std::u16string MediumItemText(const structMeterInfo& meter);

// The media list's lines: "Manual Entry", then each meter's line in the list's order.
std::vector<structMediumItem> MediaItems(const MeterDescriptions& meters);
// Whether `listed` is the meter `chosen` describes: a running meter is known by its thread's
// identity, which is never reused; a record without one by its model, transport, port and
// number.
bool SameMeter(const structMeterInfo& chosen, const structMeterInfo& listed);

// The media list as the list widget shows and drives it, on the wizard's hardware page and
// in the hardware settings dialog: the meters of the last list and the lines shown for them.
// Which line is chosen, and which choices are refused, is the owner's.
class CMediaList {
public:
    virtual ~CMediaList() = default;

    // The switchboard reported its scan state: while it scans only the seeking line shows
    // and the list and the refresh button take no input.
    void OnScanState(bool scanning);
    // "Refresh list of media": the list goes back to the seeking line until the new list
    // arrives; the Qt page asks the main frame for a scan.
    void Refresh();

    const std::vector<structMediumItem>& Items() const { return items_; }
    // False while the seeking line shows.
    bool ListEnabled() const { return listEnabled_; }
    // The highlighted line; nothing when no line is chosen.
    virtual std::optional<std::size_t> SelectedItem() const = 0;
    // The operator picks a line; false when it is refused (the previous choice stands).
    virtual bool Choose(std::size_t item) = 0;

protected:
    CMediaList();
    // A meter list arrived: its lines replace the seeking line.
    void TakeList(const MeterDescriptions& meters);
    const MeterDescriptions& Meters() const { return meters_; }
    // Where `meter` is in the list (SameMeter); nothing once it has left it.
    std::optional<std::size_t> Find(const structMeterInfo& meter) const;

private:
    void Rebuild();

    MeterDescriptions meters_;
    bool listReceived_ = false;
    bool scanning_ = false;
    bool listEnabled_ = false;
    std::vector<structMediumItem> items_;
};

class CWizardHardwarePage final : public CMediaList {
public:
    // The page asks for the meter list as it is made: it shows the seeking line until the
    // list arrives (the Qt page asks the main frame for it).
    CWizardHardwarePage(structWizardSession& session, IWizardNotify& frame,
                        IOperatorMessages& messages);

    // A meter list arrived (after a scan or a status change). A medium still listed stays
    // chosen; the first free, sound meter is chosen only when nothing is chosen yet or the
    // chosen meter has left the list.
    void OnMeterList(const MeterDescriptions& meters);

    std::optional<std::size_t> SelectedItem() const override;

    // The operator picks a line. A meter that is in use or reports a problem is refused
    // with a message, and the previous choice (or, without one, the automatic one) returns;
    // false then.
    bool Choose(std::size_t item) override;

    std::u16string author;
    std::u16string note;  // "Extra Information:"

    // Leaving: author, note and the medium go into the wizard data (the medium is written
    // with every choice already).
    void Hide();

private:
    void ChooseManualEntry();
    void ChooseMeter(std::size_t index);
    void ClearChoice();
    // The first listed meter that can be chosen; false when none.
    bool AutoSelect();
    void NotifyMedium();

    structWizardSession& session_;
    IWizardNotify& frame_;
    IOperatorMessages& messages_;
};

}  // namespace kestrion
