// CWizardModel: the report wizard's frame without widgets. It owns the wizard data and
// the page models, keeps the page tree with its conditional items, moves between pages
// with the checks that send the operator back to what needs attention, keeps the summary
// and the status line, and decides when "Finish" may close the wizard. The Qt wizard shows
// the tree, the summary and the current page's model, and forwards the buttons here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/OnceOnlyNotes.h"
#include "app/ReportViewLayout.h"
#include "app/WizardCorrectionPage.h"
#include "app/WizardDisplayPages.h"
#include "app/WizardPositions.h"
#include "app/WizardProtocol.h"
#include "app/WizardSession.h"
#include "app/WizardTypePages.h"
#include "core/OperatorMessages.h"

namespace kestrion {

enum class WizardPage {
    BasicSettings,     // general page, basic variant
    Type,              // "Report type selection"
    Hardware,          // "Hardware & text"
    Correction,        // "Correction Selection"
    Measuring,         // "Measuring protocol": only with a meter
    OptionalSettings,  // general page, optional variant
    Table,             // "Table content"
    Notation,          // "Number format"
    Position,          // "Position assignation": only for a family other than 1
    Graph,             // "Graph options": likewise
};

struct structWizardTreeItem {
    WizardPage page;
    std::u16string text;
    int level = 0;  // 0 group, 1 page of the group
};

inline constexpr char16_t kNoSensorStatus[] = u"No Sensor!";
inline constexpr char16_t kInvalidProtocolStatus[] = u"Invalid Protocol!";
inline constexpr char16_t kNoDeviceTypeCaption[] = u"NO DEVICE TYPE!";
inline constexpr char16_t kNoSensorText[] =
    u"No Sensor is selected! Please connect a sensor and select it from the 'Hardware' list.";
inline constexpr char16_t kManualEntryNotice[] = u"The report will be based on Manual Entry.";
inline constexpr char16_t kSelectDeviceTypeText[] =
    u"Please select a device type or 'Drift Check' from the 'Report type' list.";
inline constexpr char16_t kSummaryNotSet[] = u"Not Set";

// The texts of the two general pages.
inline constexpr char16_t kBasicSettingsTitle[] = u"Report basic settings";
inline constexpr char16_t kOptionalSettingsTitle[] = u"Report optional settings";
inline constexpr char16_t kBasicSettingsText[] =
    u"\b  Click on the 'Next' and 'back' buttons or on the summary\n      to navigate through "
    u"the different windows.\n\n\b  Click on the 'Finish' button in order to create the "
    u"Report.\n     This button will be enabled as soon as the compulsory\n     settings are "
    u"validated.\n\n\b  Click on the 'Cancel' button at any time in order to abort\n      the "
    u"report creation.";
inline constexpr char16_t kOptionalSettingsText[] =
    u"\b  All optional settings are already set with default values.\n\n\b  All optional "
    u"settings can be set once the report assistant\n      has been closed, by selecting "
    u"'Settings' from the menu.\n\n\b  If all basic settings have been set successfuly,\n     "
    u"the button 'finish' is available to you.";

class CWizardModel final : private IWizardNotify {
public:
    // `notes` are the once-per-program notices of the protocol rules.
    explicit CWizardModel(IOperatorMessages& messages,
                          structOnceOnlyNotes& notes = ProcessOnceOnlyNotes());
    CWizardModel(const CWizardModel&) = delete;
    CWizardModel& operator=(const CWizardModel&) = delete;

    // The visible tree, in order.
    const std::vector<structWizardTreeItem>& Tree() const { return tree_; }
    WizardPage Current() const { return current_; }

    // The operator selects a tree item (or presses a button that does). Returns the page
    // that is current afterwards, which the checks may have chosen instead.
    WizardPage SelectPage(WizardPage page);
    WizardPage Next();
    WizardPage Back();
    bool BackEnabled() const;
    bool NextEnabled() const;

    bool FinishEnabled() const;
    // "Finish": true when the wizard closes with OK; Data() then holds the new report.
    bool Finish();
    bool Finished() const { return finished_; }

    const std::u16string& StatusText() const { return status_; }
    // The summary's label/value lines, as the report view's summary panel has them.
    const std::vector<structSummaryLine>& Summary() const { return summary_; }

    const structWizardData& Data() const { return session_.data; }
    const structMeterInfo& ChosenMeter() const { return session_.meter; }

    CWizardTypePage& TypePage() { return type_; }
    CWizardHardwarePage& HardwarePage() { return hardware_; }
    CWizardCorrectionPage& CorrectionPage() { return correction_; }
    CWizardMeasuringPage& MeasuringPage() { return measuring_; }
    CWizardPositionPage& PositionPage() { return position_; }
    CWizardTablePage& TablePage() { return table_; }
    CWizardGraphPage& GraphPage() { return graph_; }
    CWizardNotationPage& NotationPage() { return notation_; }

private:
    void Notify(WizardNotice notice, std::int64_t parameter) override;

    // Whether the conditional items are in the tree.
    bool MeasuringListed() const;
    bool FamilyPagesListed() const;
    void RefreshTree();
    void RefreshSummary();
    std::optional<std::size_t> TreeIndex(WizardPage page) const;
    // The checks before a change of page; the page to go to instead, or nothing to stay.
    std::optional<WizardPage> CheckLeaving(WizardPage target);
    void ValidateLeft(WizardPage left);
    void ShowPage(WizardPage page);
    void HidePage(WizardPage page);
    bool FlushProtocol();

    IOperatorMessages& messages_;
    structOnceOnlyNotes& notes_;
    structWizardSession session_;
    CWizardTypePage type_;
    CWizardHardwarePage hardware_;
    CWizardCorrectionPage correction_;
    CWizardMeasuringPage measuring_;
    CWizardPositionPage position_;
    CWizardTablePage table_;
    CWizardGraphPage graph_;
    CWizardNotationPage notation_;

    WizardPage current_ = WizardPage::BasicSettings;
    std::vector<structWizardTreeItem> tree_;
    std::vector<structSummaryLine> summary_;
    std::u16string status_;
    bool finished_ = false;
};

}  // namespace kestrion
