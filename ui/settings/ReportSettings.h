// The settings commands of a report window: each opens its settings dialog filled from the
// report and, when the dialog ends with OK, applies it through SettingsCommands.h to the
// report and its window's run. Every command is refused while that run is on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/SettingsCommands.h"
#include "app/WizardPositions.h"

class QWidget;

namespace kestrion {

class CAcquisitionSequencer;
class CKestrionDoc;
class CSettingsDlg;
class IWizardMeters;

enum class SettingsCommand { MeterSelection, Protocol, Table, Graph, NumberFormat, Position };

struct structSettingsMenuItem {
    SettingsCommand command;
    const char16_t* text;
};

// The items of the report's "Settings" menu, in menu order.
inline constexpr std::array<structSettingsMenuItem, 6> kSettingsMenuItems = {{
    {SettingsCommand::MeterSelection, u"&Meter Selection..."},
    {SettingsCommand::Protocol, u"Meas. &Protocol..."},
    {SettingsCommand::Table, u"&Table Settings..."},
    {SettingsCommand::Graph, u"&Graph Settings..."},
    {SettingsCommand::NumberFormat, u"&Number Format..."},
    {SettingsCommand::Position, u"&Position Settings..."},
}};

class CReportSettings {
public:
    // `run` is the window's run, which outlives the commands.
    CReportSettings(CKestrionDoc& document, IOperatorMessages& messages,
                    CAcquisitionSequencer& run);
    ~CReportSettings();
    CReportSettings(const CReportSettings&) = delete;
    CReportSettings& operator=(const CReportSettings&) = delete;

    // The frame's meters, which the meter selection lists; without them it offers
    // "Manual Entry" alone.
    void SetMeters(IWizardMeters* meters) { meters_ = meters; }

    // Runs `command` with its dialog owned by `owner`; true when the report changed.
    bool Run(SettingsCommand command, QWidget* owner);

    CAcquisitionSequencer& Sequencer();

private:
    // Shows the dialog until it is cancelled or `apply` takes its values; a refusal of the
    // values shows the dialog again as the operator left it.
    template <typename Apply>
    bool ShowUntilApplied(CSettingsDlg& dialog, Apply&& apply);
    // Tells the operator why a command changed nothing.
    void Show(const structSettingsRefusal& refusal);

    CKestrionDoc& document_;
    IOperatorMessages& messages_;
    CAcquisitionSequencer& run_;
    IWizardMeters* meters_ = nullptr;
};

}  // namespace kestrion
