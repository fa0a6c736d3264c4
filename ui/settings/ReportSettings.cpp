/*
 * Runs a report's settings commands. Each command is refused at once while the run is on;
 * otherwise it opens the command's dialog and applies the values to the document and the run.
 * ShowUntilApplied loops between exec and apply. If the dialog is accepted but its values are
 * refused, the refusal is shown and the dialog opens again with the operator's entries; a
 * RunInProgress refusal instead ends the command. Run returns true only when an apply succeeds.
 */
#include "ui/settings/ReportSettings.h"

#include "acquisition/AcquisitionHost.h"
#include "acquisition/AcquisitionOperator.h"
#include "acquisition/Sequencer.h"
#include "report/ReportDocument.h"
#include "ui/settings/SettingsDlg.h"

namespace kestrion {

CReportSettings::CReportSettings(CKestrionDoc& document, IOperatorMessages& messages,
                                 CAcquisitionSequencer& run)
    : document_(document), messages_(messages), run_(run) {}

CReportSettings::~CReportSettings() = default;

CAcquisitionSequencer& CReportSettings::Sequencer() {
    return run_;
}

void CReportSettings::Show(const structSettingsRefusal& refusal) {
    messages_.ShowMessage(refusal.text, refusal.caption, refusal.icon, MessageButtons::Ok);
}

template <typename Apply>
bool CReportSettings::ShowUntilApplied(CSettingsDlg& dialog, Apply&& apply) {
    // exec reuses the same dialog object, so a second pass shows exactly what the operator left in
    // it.
    while (dialog.exec() == QDialog::Accepted) {
        const SettingsResult refused = apply();
        if (!refused)
            return true;
        Show(*refused);
        // A RunInProgress refusal ends the loop instead of reopening the dialog.
        if (refused->kind == SettingsRefusalKind::RunInProgress)
            return false;
    }
    return false;
}

bool CReportSettings::Run(SettingsCommand command, QWidget* owner) {
    CAcquisitionSequencer& run = run_;
    // Checked before any dialog is built, so no settings dialog opens while the run is on.
    if (const SettingsResult refused = RefuseWhileRunning(run)) {
        Show(*refused);
        return false;
    }
    // The model of the meter the view is bound to (none before the first binding).
    const std::int64_t meterKind = run.RunState().meterDescription.model;
    switch (command) {
        case SettingsCommand::MeterSelection: {
            CSettingsHardwareDlg dialog(document_, messages_, meters_, owner);
            // The lambdas capture dialog and run by reference; they are called only inside
            // ShowUntilApplied, while both still exist.
            return ShowUntilApplied(
                dialog, [&] { return ApplyMeterSelection(document_, run, dialog.Choice()); });
        }
        case SettingsCommand::Protocol: {
            CSettingsMeasuringDlg dialog(document_, messages_, meterKind, owner);
            return ShowUntilApplied(
                dialog, [&] { return ApplyProtocolSettings(document_, run, dialog.Choice()); });
        }
        case SettingsCommand::Table: {
            CSettingsTableDlg dialog(document_, owner);
            return ShowUntilApplied(
                dialog, [&] { return ApplyTableSettings(document_, run, dialog.Columns()); });
        }
        case SettingsCommand::Graph: {
            CSettingsGraphDlg dialog(document_, owner);
            return ShowUntilApplied(
                dialog, [&] { return ApplyGraphSettings(document_, run, dialog.Choice()); });
        }
        case SettingsCommand::NumberFormat: {
            CSettingsNumberNotationDlg dialog(document_, messages_, meterKind, owner);
            return ShowUntilApplied(
                dialog, [&] { return ApplyNumberFormat(document_, run, dialog.Choice()); });
        }
        case SettingsCommand::Position: {
            // The run's grid cursor at the start of the command is what the position dialog
            // receives as the paused position.
            CSettingsPositionDlg dialog(document_, messages_, run.RunState().gridCursorX,
                                        run.RunState().gridCursorY, owner);
            return ShowUntilApplied(dialog, [&] {
                return ApplyPositionSettings(document_, run, dialog.Values(),
                                             dialog.Model().PositionX(),
                                             dialog.Model().PositionY());
            });
        }
    }
    // Reached only for a command value outside the six enumerators.
    return false;
}

}  // namespace kestrion
