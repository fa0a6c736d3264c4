#include "ui/settings/ReportSettings.h"

#include "acquisition/AcquisitionHost.h"
#include "acquisition/AcquisitionOperator.h"
#include "acquisition/Sequencer.h"
#include "report/ReportDocument.h"
#include "ui/settings/SettingsDlg.h"

namespace kestrion {

// --- the run of a report window without an acquisition --------------------------------------

namespace {

// What a run asks of the operator and the meters, for a run that never starts: it asks
// nothing, finds no meter and posts nothing. Message boxes still reach the operator.
class CIdleRunSide final : public IAcquisitionOperator, public IMeterLink, public IAcquisitionView {
public:
    explicit CIdleRunSide(IOperatorMessages& messages) : messages_(messages) {}

    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override {
        return messages_.ShowMessage(text, caption, icon, buttons);
    }
    bool AskText(structTextQuestion& question) override { return messages_.AskText(question); }
    bool AskValue(structValueQuestion& question) override { return messages_.AskValue(question); }
    void PromptNextMeasurement(structPromptNextMeas& prompt) override {
        prompt.result = kPromptCancel;
    }
    void PromptNextMeasurementRepeat(structPromptNextMeasRepeat& prompt) override {
        prompt.result = kPromptCancel;
    }
    MeasurementChoice SelectMeasurement(const std::vector<MeasurementChoice>&,
                                        std::u16string_view) override {
        return {-1, u""};
    }
    bool ResolveRepeatsNotice(std::u16string_view, bool) override { return false; }
    void StabilisingDelay(std::u16string_view, std::u16string_view, int, int) override {}

    int SwitchboardState() const override { return 0; }
    std::int64_t MeterCount() const override { return 0; }
    std::optional<structMeterInfo> DescriptionAt(std::int64_t) const override {
        return std::nullopt;
    }
    bool PostToSwitchboard(Message) override { return false; }
    bool WaitMeterReady(std::int64_t) override { return false; }

    EndpointId Window() const override { return 0; }
    void SetTimer(int, std::int64_t) override {}
    void KillTimer(int) override {}

private:
    IOperatorMessages& messages_;
};

}  // namespace

struct CReportSettings::structIdleRun {
    structIdleRun(CKestrionDoc& document, IOperatorMessages& messages)
        : side(messages), sequencer(document, side, side, side) {}
    CIdleRunSide side;
    CAcquisitionSequencer sequencer;
};

CReportSettings::CReportSettings(CKestrionDoc& document, IOperatorMessages& messages)
    : document_(document),
      messages_(messages),
      run_(std::make_unique<structIdleRun>(document, messages)) {}

CReportSettings::~CReportSettings() = default;

CAcquisitionSequencer& CReportSettings::Sequencer() {
    return run_->sequencer;
}

void CReportSettings::Show(const structSettingsRefusal& refusal) {
    messages_.ShowMessage(refusal.text, refusal.caption, refusal.icon, MessageButtons::Ok);
}

template <typename Apply>
bool CReportSettings::ShowUntilApplied(CSettingsDlg& dialog, Apply&& apply) {
    while (dialog.exec() == QDialog::Accepted) {
        const SettingsResult refused = apply();
        if (!refused)
            return true;
        Show(*refused);
        if (refused->kind == SettingsRefusalKind::RunInProgress)
            return false;
    }
    return false;
}

bool CReportSettings::Run(SettingsCommand command, QWidget* owner) {
    CAcquisitionSequencer& run = run_->sequencer;
    if (const SettingsResult refused = RefuseWhileRunning(run)) {
        Show(*refused);
        return false;
    }
    // The model of the meter the view is bound to (none before the first binding).
    const std::int64_t meterKind = run.meterDescription.model;
    switch (command) {
        case SettingsCommand::MeterSelection: {
            CSettingsHardwareDlg dialog(document_, messages_, meters_, owner);
            return ShowUntilApplied(
                dialog, [&] { return ApplyMeterSelection(document_, run, dialog.Choice()); });
        }
        case SettingsCommand::Protocol: {
            CSettingsMeasuringDlg dialog(document_, messages_, meterKind, owner);
            return ShowUntilApplied(dialog, [&] {
                return ApplyProtocolSettings(document_, run, dialog.Choice());
            });
        }
        case SettingsCommand::Table: {
            CSettingsTableDlg dialog(document_, owner);
            return ShowUntilApplied(dialog, [&] {
                return ApplyTableSettings(document_, run, dialog.Columns());
            });
        }
        case SettingsCommand::Graph: {
            CSettingsGraphDlg dialog(document_, owner);
            return ShowUntilApplied(dialog, [&] {
                return ApplyGraphSettings(document_, run, dialog.Choice());
            });
        }
        case SettingsCommand::NumberFormat: {
            CSettingsNumberNotationDlg dialog(document_, messages_, meterKind, owner);
            return ShowUntilApplied(dialog, [&] {
                return ApplyNumberFormat(document_, run, dialog.Choice());
            });
        }
        case SettingsCommand::Position: {
            CSettingsPositionDlg dialog(document_, messages_, run.gridCursorX, run.gridCursorY,
                                        owner);
            return ShowUntilApplied(dialog, [&] {
                return ApplyPositionSettings(document_, run, dialog.Values(), dialog.Model().PositionX(),
                                             dialog.Model().PositionY());
            });
        }
    }
    return false;
}

}  // namespace kestrion
