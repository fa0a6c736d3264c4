#include "ui/shell/ReportRun.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "app/SettingsCommands.h"
#include "meters/MeterMessages.h"
#include "meters/SwitchBoard.h"
#include "report/ReportDocument.h"
#include "ui/dialogs/ManualEntryDlg.h"
#include "ui/view/KestrionView.h"
#include "ui/wizard/WizardMeters.h"

namespace kestrion {

namespace {

// The meter side of a window that reaches no switchboard: nothing is listed, nothing posted.
class CNoMeterLink final : public IMeterLink {
public:
    int SwitchboardState() const override { return 0; }
    std::int64_t MeterCount() const override { return 0; }
    std::optional<structMeterInfo> DescriptionAt(std::int64_t) const override {
        return std::nullopt;
    }
    bool PostToSwitchboard(Message) override { return false; }
    bool WaitMeterReady(std::int64_t) override { return false; }
};

// The frame's switchboard as a window's run sees it. The one call that blocks its caller --
// waiting for a meter to settle after a frequency change, up to about five seconds -- waits
// on a thread of its own while the window keeps painting and its timers keep running;
// the operator's input waits with the run.
class CWindowMeterLink final : public IMeterLink {
public:
    explicit CWindowMeterLink(IMeterLink& link) : link_(link) {}

    int SwitchboardState() const override { return link_.SwitchboardState(); }
    std::int64_t MeterCount() const override { return link_.MeterCount(); }
    std::optional<structMeterInfo> DescriptionAt(std::int64_t index) const override {
        return link_.DescriptionAt(index);
    }
    bool PostToSwitchboard(Message message) override {
        return link_.PostToSwitchboard(std::move(message));
    }
    bool WaitMeterReady(std::int64_t index) override {
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto ready = std::make_shared<std::atomic<bool>>(false);
        std::thread waiter([this, index, done, ready] {
            ready->store(link_.WaitMeterReady(index));
            done->store(true);
        });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done->load())
                loop.quit();
        });
        poll.start(10);
        if (!done->load())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        waiter.join();
        return ready->load();
    }

private:
    IMeterLink& link_;
};

}  // namespace

CReportRun::CReportRun(CKestrionDoc& document, CKestrionView& view,
                       IAcquisitionOperator& operatorUi, IWizardMeters* meters, QWidget* owner)
    : document_(document), view_(view), owner_(owner) {
    if (meters != nullptr && meters->Link() != nullptr && meters->Dispatcher() != nullptr) {
        dispatcher_ = meters->Dispatcher();
        windowLink_ = std::make_unique<CWindowMeterLink>(*meters->Link());
        link_ = windowLink_.get();
    } else {
        idleLink_ = std::make_unique<CNoMeterLink>();
        link_ = idleLink_.get();
    }
    sequencer_ = std::make_unique<CAcquisitionSequencer>(document_, operatorUi, *link_, *this);
    sequencer_->RebuildRepeatGroups();
    sequencer_->ResumeGridWalk();

    view_.SetPendingProvider([this] {
        std::vector<std::int64_t> ids;
        for (const CMeasurement& record : sequencer_->RunState().pendingGroup)
            if (record.recordId >= 0)
                ids.push_back(record.recordId);
        return ids;
    });
    view_.SetRepeatGroupsProvider([this] { return !sequencer_->RunState().repeatGroups.empty(); });
    view_.SetGroupValueProvider(
        [this](const CMeasurement& record) { return sequencer_->GroupValue(record); });
    view_.SetRunHandler([this](int commandId) { OnButton(commandId); });

    // Until the switchboard answers: "Enter Measurement" for a manual report, else "Select
    // Meter".
    UpdateReportMeterIndex(document_, nullptr);
    sequencer_->OnSwitchboardState(0, nullptr);
    if (dispatcher_ != nullptr) {
        window_ = dispatcher_->Open(*this);
        // The switchboard answers with its state and list, and keeps the window informed.
        link_->PostToSwitchboard(
            MakeMessage(WM_SB_REGISTER, 0, static_cast<std::int64_t>(window_)));
    }
}

CReportRun::~CReportRun() {
    Detach();
}

void CReportRun::Detach() {
    if (detached_)
        return;
    detached_ = true;
    if (sequencer_->RunState().acquiring) {
        // As the Stop button would end it, without waiting for a reading on its way: the
        // cycle's records are corrected and named, and the meter is released.
        sequencer_->StopNow();
    }
    for (auto& [id, timer] : timers_) delete timer;
    timers_.clear();
    if (dispatcher_ != nullptr && window_ != 0)
        dispatcher_->Close(window_);
    window_ = 0;
    dispatcher_ = nullptr;
    // The sequencer keeps its reference to the link it was made with; nothing reaches it
    // any more, as the window is closed and its timers are gone.
    view_.SetRunHandler({});
    if (wasRunning_) {
        wasRunning_ = false;
        Q_EMIT runningChanged(false);
    }
}

void CReportRun::OnButton(int commandId) {
    switch (commandId) {
        case kIdStartMeasurement: {
            const std::u16string& caption = sequencer_->RunState().controls.startCaption;
            if (caption.find(kSelectMeterText) != std::u16string::npos) {
                if (commands_.selectMeter && commands_.selectMeter())
                    Q_EMIT reportChanged();
                sequencer_->RecomputeCaptions();
                return;
            }
            sequencer_->StartCommand();
            break;
        }
        case kIdStartSingleCycle:
            sequencer_->StartSingleCycleCommand();
            break;
        case kIdStopMeasurement:
            sequencer_->StopRun();
            break;
        default:
            return;
    }
    ControlsChanged();
}

bool CReportRun::ShowMeterWindow() {
    const std::int64_t index = sequencer_->RunState().selectedMeterIndex;
    if (index < 0)
        return false;
    return link_->PostToSwitchboard(
        MakeMessage(WM_SB_SHOW_METER, static_cast<std::uint64_t>(index), 0));
}

void CReportRun::SetTimer(int id, std::int64_t milliseconds) {
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        // A coarse timer may fire up to 5 % late: on a run's step timers that is time added
        // to every reading.
        timer->setTimerType(Qt::PreciseTimer);
        // The run tells the view itself what a tick changed (ControlsChanged).
        connect(timer, &QTimer::timeout, this, [this, id] { sequencer_->OnTimer(id); });
    }
    timer->start(static_cast<int>(std::clamp<std::int64_t>(milliseconds, 0, INT32_MAX)));
}

void CReportRun::KillTimer(int id) {
    const auto found = timers_.find(id);
    if (found != timers_.end())
        found->second->stop();
}

void CReportRun::Refresh() {
    view_.RecordsAdded();
    Q_EMIT reportChanged();
}

void CReportRun::ControlsChanged() {
    std::optional<structRunProgress> progress;
    if (sequencer_->RunState().acquiring) {
        progress = structRunProgress{static_cast<double>(sequencer_->RunProgressPercent()) / 100.0,
                                     sequencer_->StepProgressFraction()};
    }
    view_.ShowRunControls(sequencer_->RunState().controls, progress);
    if (sequencer_->RunState().acquiring != wasRunning_) {
        wasRunning_ = sequencer_->RunState().acquiring;
        if (!wasRunning_ && deferredList_) {
            // Outside the run's own call, which is still on the stack.
            QTimer::singleShot(0, this, [this] {
                if (!deferredList_ || sequencer_->RunState().acquiring || detached_)
                    return;
                const MeterDescriptions list = std::move(*deferredList_);
                deferredList_.reset();
                ApplyList(deferredState_, &list);
            });
        }
        Q_EMIT runningChanged(wasRunning_);
    }
}

void CReportRun::RunManualEntry() {
    CManualEntry::Run(view_, owner_);
}

bool CReportRun::OpenPositionSettings() {
    return commands_.positionSettings && commands_.positionSettings();
}

void CReportRun::ApplyList(int state, const MeterDescriptions* list) {
    UpdateReportMeterIndex(document_, state == CSwitchBoard::kStateReady ? list : nullptr);
    sequencer_->OnSwitchboardState(state, list);
    ControlsChanged();
}

void CReportRun::OnWindowMessage(EndpointId, Message& message) {
    if (message.id == WM_SB_LIST) {
        // A meter came or went (a USB plug, a port applied). A run keeps its binding until
        // it ends -- its own requests tell it when its meter has gone -- and the window
        // binds by the latest list then.
        const auto* list = message.payload.Get<MeterDescriptions>();
        const int state = static_cast<int>(message.wParam);
        if (sequencer_->RunState().acquiring) {
            deferredList_ = list != nullptr ? std::optional<MeterDescriptions>(*list)
                                            : std::optional<MeterDescriptions>(MeterDescriptions{});
            deferredState_ = state;
        } else {
            ApplyList(state, list);
        }
        return;
    }
    if (message.id == WM_SB_STATE) {
        deferredList_.reset();
        // The report finds its meter by description in the list just announced; the run
        // then binds the index that gives.
        const auto* list = message.payload.Get<MeterDescriptions>();
        UpdateReportMeterIndex(document_,
                               message.wParam == CSwitchBoard::kStateReady ? list : nullptr);
    }
    sequencer_->HandleMessage(message);
    ControlsChanged();
}

}  // namespace kestrion
