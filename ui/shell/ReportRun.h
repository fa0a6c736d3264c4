// CReportRun: the measurement run of one report window. It gives the run its window (the
// switchboard's state notices and the meter's answers arrive there), its timers (QTimer),
// the view's buttons and progress bars, and the dialogs the run opens. The window is bound
// to its report's meter by the meter's description whenever the switchboard announces a
// list, so a new scan that orders the meters differently binds the same meter again.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "acquisition/AcquisitionHost.h"
#include "acquisition/AcquisitionOperator.h"
#include "acquisition/Sequencer.h"
#include "app/WindowDispatcher.h"
#include "meters/SwitchBoard.h"

class QTimer;
class QWidget;

namespace kestrion {

class CKestrionDoc;
class CKestrionView;
class IWizardMeters;

class CReportRun final : public QObject, public IAcquisitionView, public IWindowHandler {
    Q_OBJECT
public:
    // What the window does for the run besides the view: the meter selection ("Select
    // Meter" on the start button) and the position settings a grid walk asks for; each
    // returns true when the report changed.
    struct structCommands {
        std::function<bool()> selectMeter;
        std::function<bool()> positionSettings;
    };

    // `meters` null: no meter can be reached (the start button serves a manual report only).
    CReportRun(CKestrionDoc& document, CKestrionView& view, IAcquisitionOperator& operatorUi,
               IWizardMeters* meters, QWidget* owner);
    ~CReportRun() override;
    CReportRun(const CReportRun&) = delete;
    CReportRun& operator=(const CReportRun&) = delete;

    void SetCommands(structCommands commands) { commands_ = std::move(commands); }

    CAcquisitionSequencer& Sequencer() { return *sequencer_; }
    bool Running() const { return sequencer_->RunState().acquiring; }

    // The window goes: a run still on is stopped the Stop way at once (the cycle's records
    // are processed and kept), the meter is released, and the window leaves the switchboard.
    // Nothing reaches the run afterwards, and the run no longer touches the view.
    void Detach();

    // The start, single-cycle and stop buttons.
    void OnButton(int commandId);
    // "Meter Window": the bound meter's window is shown. False when no meter is bound.
    bool ShowMeterWindow();
    bool MeterBound() const { return sequencer_->RunState().selectedMeterIndex >= 0; }

    // IAcquisitionView
    EndpointId Window() const override { return window_; }
    void SetTimer(int id, std::int64_t milliseconds) override;
    void KillTimer(int id) override;
    void Refresh() override;
    void ControlsChanged() override;
    void RunManualEntry() override;
    bool OpenPositionSettings() override;

    // IWindowHandler
    void OnWindowMessage(EndpointId self, Message& message) override;

Q_SIGNALS:
    // Records were added or the report changed under the run (the caption's " *").
    void reportChanged();
    // The run started or ended (the frame's commands that would disturb a run follow it).
    void runningChanged(bool running);

private:
    // The switchboard announced `list` in `state`: the report finds its meter in it and the
    // run binds what it finds.
    void ApplyList(int state, const MeterDescriptions* list);

    CKestrionDoc& document_;
    CKestrionView& view_;
    QWidget* owner_;
    CWindowDispatcher* dispatcher_ = nullptr;
    EndpointId window_ = 0;
    std::unique_ptr<IMeterLink> idleLink_;
    std::unique_ptr<IMeterLink> windowLink_;
    IMeterLink* link_ = nullptr;
    std::unique_ptr<CAcquisitionSequencer> sequencer_;
    std::map<int, QTimer*> timers_;
    structCommands commands_;
    bool wasRunning_ = false;
    bool detached_ = false;
    // A list announced while the run was on, applied when it ends.
    std::optional<MeterDescriptions> deferredList_;
    int deferredState_ = 0;
};

}  // namespace kestrion
