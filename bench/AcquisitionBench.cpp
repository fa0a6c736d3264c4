// How much a measurement run adds to each reading beyond the waits the meter protocol
// prescribes: one report view runs the protocol Blank x1, Sample x N (one cycle) against one
// simulated TQ6 meter on the simulated USB bus, with an operator who answers every prompt
// "proceed" at once. Measured is the wall time from the start command to the run being idle
// again; the switchboard is ticked every 300 ms and the view's timers run meanwhile, as in
// the desktop program.
//
// The least such a run can take: a TQ6 on USB takes one measure transaction per reading,
// and the only wait the protocol prescribes for it is the measuring period (the transaction
// job waits for events, not for fixed pauses; the fixed pauses of the meter side belong to
// connecting, to serial transports and to frequency changes, none of which a run on USB
// without frequency dependence meets). The blank is measured with the same period as the
// samples, so
//     minimum = (1 blank + N samples) x period.
// The simulated meter is given no answering latency of its own, so whatever the run takes
// beyond that is the program's: prompts, records, message round trips through the
// switchboard and meter threads, the USB transaction job, and the processing of the cycle at
// its end. `to_minimum` is the measured time over the minimum; `overhead_per_reading_ms`
// spreads the difference over the readings. Real time; compare within one run only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TimerWheel.h"
#include "acquisition/AcquisitionHost.h"
#include "acquisition/AcquisitionOperator.h"
#include "acquisition/Sequencer.h"
#include "acquisition/SwitchBoardLink.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "meters/MeterMessages.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/UsbSettings.h"
#include "platform/MessageProbe.h"
#include "report/Command.h"
#include "report/ReportDocument.h"

namespace kestrion {
namespace {

using Clock = std::chrono::steady_clock;

// The main frame's switchboard tick.
constexpr std::int64_t kTickMs = 300;
// A scan, or a run, that has not ended by then has failed.
constexpr std::int64_t kScanGiveUpMs = 30000;
// A run gets its minimum plus this much; its watchdog would have ended a stuck step long
// before.
constexpr std::int64_t kRunGiveUpExtraMs = 60000;

constexpr std::int64_t kBlankReadings = 1;

// Milliseconds since an arbitrary start on the steady clock.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// An operator with nothing to decide: every prompt proceeds, every message box is
// confirmed. It keeps the captions of the boxes shown, so that a run ended by an error
// is not taken for a finished one.
class CProceedOperator final : public IAcquisitionOperator {
public:
    MessageAnswer ShowMessage(std::u16string_view, std::u16string_view caption, MessageIcon,
                              MessageButtons buttons) override {
        captions.emplace_back(caption);
        return buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel
                   ? MessageAnswer::Yes
                   : MessageAnswer::Ok;
    }
    bool AskText(structTextQuestion&) override {
        ++unexpected;
        return false;
    }
    bool AskValue(structValueQuestion&) override {
        ++unexpected;
        return false;
    }
    void PromptNextMeasurement(structPromptNextMeas& prompt) override {
        prompt.result = kPromptProceed;
    }
    void PromptNextMeasurementRepeat(structPromptNextMeasRepeat& prompt) override {
        prompt.result = kPromptProceed;
    }
    MeasurementChoice SelectMeasurement(const std::vector<MeasurementChoice>&,
                                        std::u16string_view) override {
        ++unexpected;
        return {-1, u""};
    }
    bool ResolveRepeatsNotice(std::u16string_view, bool) override {
        ++unexpected;
        return true;
    }
    void StabilisingDelay(std::u16string_view, std::u16string_view, int, int) override {
        ++unexpected;
    }

    std::vector<std::u16string> captions;
    int unexpected = 0;
};

class CBenchView final : public IAcquisitionView {
public:
    CBenchView(EndpointId window, CTimerWheel& timers) : window_(window), timers_(timers) {}
    EndpointId Window() const override { return window_; }
    void SetTimer(int id, std::int64_t milliseconds) override {
        timers_.Set(id, milliseconds, NowMs());
    }
    void KillTimer(int id) override { timers_.Kill(id); }

private:
    EndpointId window_;
    CTimerWheel& timers_;
};

struct structRunFigures {
    double runMs = -1;  // -1: the run could not be started or did not end
    std::int64_t records = 0;
    std::string error;
};

// One switchboard playing the main frame's part, one report view with its sequencer.
class CBenchSession {
public:
    CBenchSession(std::int64_t samples, float periodMs)
        : bus_(std::make_shared<metersim::CSimulatedUsbBackend>()),
          board_(window_.Id()),
          link_(board_),
          view_(window_.Id(), timers_),
          sequencer_(document_, operator_, link_, view_) {
        metersim::SimConfig config;
        config.model = metersim::SimMeterModel::TQ6;
        // Whatever the meter itself takes to answer is not the program's overhead.
        config.timing.ackDelayMs = 0;
        bus_->AddDevice(config, DefaultUsbMeterIdentifiers());
        board_.includeSerial = false;
        board_.SetUsbBackend(bus_);
        board_.SetUsbIdentifiers(DefaultUsbMeterIdentifiers());

        document_.meterIndex = 0;
        document_.protocol.commands = {structCommand{CMD_BLANK, kBlankReadings, periodMs},
                                       structCommand{CMD_SAMPLE, samples, periodMs}};
        document_.protocol.cycles = 1;
        document_.protocol.totalMeasurements =
            ComputeTotalMeasurements(document_.protocol.commands, document_.protocol.cycles);
    }
    ~CBenchSession() { board_.Exit(); }
    CBenchSession(const CBenchSession&) = delete;
    CBenchSession& operator=(const CBenchSession&) = delete;

    // Scans, binds the report to the meter found and runs the protocol once.
    structRunFigures Run() {
        structRunFigures figures;
        if (!board_.Start()) {
            figures.error = "the switchboard did not start";
            return figures;
        }
        nextTickMs_ = NowMs() + kTickMs;
        if (!Scan()) {
            figures.error = "the scan did not end";
            return figures;
        }
        if (sequencer_.controls.startCaption != u"Start Measurement") {
            figures.error = "the report is not bound to a ready meter";
            return figures;
        }

        std::int64_t prescribedMs = 0;
        for (const structCommand& command : document_.protocol.commands)
            prescribedMs += command.iterations * static_cast<std::int64_t>(command.period);
        const std::int64_t giveUp = NowMs() + prescribedMs + kRunGiveUpExtraMs;
        const auto start = Clock::now();
        sequencer_.StartCommand();
        while (sequencer_.acquiring || sequencer_.position.state != RUN_IDLE) {
            if (NowMs() >= giveUp) {
                sequencer_.StopNow();
                figures.error = "the run did not end";
                return figures;
            }
            PumpOnce(giveUp);
        }
        figures.runMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        figures.records = document_.store.Count();
        for (const std::u16string& caption : operator_.captions) {
            if (caption == u"HARDWARE ERROR" || caption == u"ACQUISITION ERROR!" ||
                caption == u"MEASUREMENT PROTOCOL ERROR:")
                figures.error = "the run ended with an error message";
        }
        if (operator_.unexpected > 0)
            figures.error = "the run asked a question this protocol never asks";
        return figures;
    }

private:
    bool Scan() {
        bool scanning = false;
        PostThreadMessage(board_.ThreadId(), WM_SB_SCAN, 0,
                          static_cast<std::int64_t>(window_.Id()));
        const std::int64_t giveUp = NowMs() + kScanGiveUpMs;
        while (NowMs() < giveUp) {
            std::optional<Message> message = WaitNext(giveUp);
            if (!message)
                continue;
            if (message->id == WM_SB_STATE) {
                if (message->wParam == CSwitchBoard::kStateScanning)
                    scanning = true;
                NameTheMeter(*message);
                sequencer_.HandleMessage(*message);
            } else if (message->id == WM_SB_LIST && scanning &&
                       message->wParam == CSwitchBoard::kStateReady) {
                return true;
            } else {
                sequencer_.HandleMessage(*message);
            }
        }
        return false;
    }

    // The report was made with the meter the scan found: it carries that meter's
    // description, without which the view binds to no meter.
    void NameTheMeter(const Message& message) {
        const auto* list = message.payload.Get<MeterDescriptions>();
        if (message.wParam != CSwitchBoard::kStateReady || list == nullptr || list->empty())
            return;
        document_.meterDescription = FormatMeterDescription(list->front());
        document_.meterTransport = list->front().transport;
    }

    // Ticks the switchboard when due, fires a due timer, or hands one message of the
    // view's window to the sequencer; waits for the first of them, until `limitMs` at most.
    void PumpOnce(std::int64_t limitMs) {
        const std::int64_t now = NowMs();
        if (const auto id = timers_.TakeDue(now)) {
            sequencer_.OnTimer(*id);
            return;
        }
        if (std::optional<Message> message = WaitNext(limitMs))
            sequencer_.HandleMessage(*message);
    }

    // The next message for the view's window, ticking the switchboard on the way; nothing
    // when a view timer falls due first or `limitMs` passes.
    std::optional<Message> WaitNext(std::int64_t limitMs) {
        while (true) {
            const std::int64_t now = NowMs();
            if (now >= nextTickMs_) {
                PostThreadMessage(board_.ThreadId(), WM_SB_TICK);
                nextTickMs_ = std::max(nextTickMs_ + kTickMs, now + 1);
            }
            std::int64_t wakeMs = std::min(nextTickMs_, limitMs);
            if (const auto due = timers_.NextDueMs())
                wakeMs = std::min(wakeMs, *due);
            if (auto received = window_.WaitNext(std::max<std::int64_t>(wakeMs - now, 0)))
                return std::move(received->message);
            const std::int64_t after = NowMs();
            if (after >= limitMs || (timers_.NextDueMs() && *timers_.NextDueMs() <= after))
                return std::nullopt;
        }
    }

    CMessageProbe window_;
    std::shared_ptr<metersim::CSimulatedUsbBackend> bus_;
    CSwitchBoard board_;
    CSwitchBoardLink link_;
    CKestrionDoc document_;
    CProceedOperator operator_;
    CTimerWheel timers_;
    CBenchView view_;
    CAcquisitionSequencer sequencer_;
    std::int64_t nextTickMs_ = 0;
};

void BM_RunOverheadUsbTq6(benchmark::State& state) {
    // No serial port of the machine takes part.
    const CPortMap previous = ActivePortMap();
    SetActivePortMap(CPortMap{});
    const std::int64_t samples = state.range(0);
    const std::int64_t periodMs = state.range(1);
    const std::int64_t readings = kBlankReadings + samples;
    const std::int64_t minimumMs = readings * periodMs;
    double total = 0;
    for (auto _ : state) {
        structRunFigures figures;
        {
            CBenchSession session(samples, static_cast<float>(periodMs));
            figures = session.Run();
        }
        if (!figures.error.empty() || figures.runMs < 0) {
            state.SkipWithError(figures.error.empty() ? "the run did not end"
                                                      : figures.error.c_str());
            break;
        }
        if (figures.records != samples) {
            const std::string error = "the run stored " + std::to_string(figures.records) +
                                      " records instead of " + std::to_string(samples);
            state.SkipWithError(error.c_str());
            break;
        }
        total += figures.runMs;
        state.SetIterationTime(figures.runMs / 1000.0);
    }
    SetActivePortMap(previous);
    const double mean =
        state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
    state.counters["readings"] = static_cast<double>(readings);
    state.counters["minimum_ms"] = static_cast<double>(minimumMs);
    state.counters["to_minimum"] = mean / static_cast<double>(minimumMs);
    state.counters["overhead_per_reading_ms"] =
        (mean - static_cast<double>(minimumMs)) / static_cast<double>(readings);
}
// Samples and period in milliseconds: a short period shows the overhead plainly; a long one
// shows whether it grows with the period (it should not).
BENCHMARK(BM_RunOverheadUsbTq6)
    ->Args({20, 100})
    ->Args({5, 1000})
    ->ArgNames({"samples", "period_ms"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrion
