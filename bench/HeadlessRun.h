// One measurement run exactly as `kestrion-cli acquire` makes it: the app layer's main frame
// on a headless loop, the command line's report view and a sequencer, against one simulated
// TQ6 that answers without latency of its own (on the simulated USB bus, or served on a
// pseudo-terminal as COM port kBenchSerialPort), with an operator who answers every prompt
// "proceed" at once. The run benchmarks measure it, and the desktop's run benchmark holds
// the report window's run against it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliFrame.h"
#include "acquisition/AcquisitionOperator.h"
#include "acquisition/Sequencer.h"
#include "acquisition/SwitchBoardLink.h"
#include "app/HeadlessFrame.h"
#include "meter-sim/SimEngine.h"
#include "meter-sim/SimPtyServer.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "meters/MeterMessages.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/UsbSettings.h"
#include "report/Command.h"
#include "report/DocumentJournal.h"
#include "report/ReportDocument.h"

namespace kestrion::bench {

using Clock = std::chrono::steady_clock;

// A scan, or a run, that has not ended by then has failed.
constexpr std::int64_t kScanGiveUpMs = 30000;
// A run gets its minimum plus this much; its watchdog would have ended a stuck step long
// before.
constexpr std::int64_t kRunGiveUpExtraMs = 60000;

constexpr std::int64_t kBlankReadings = 1;

// Where the simulated TQ6 is: on the simulated USB bus, or on a pseudo-terminal mapped to
// COM kBenchSerialPort (the only port the scan probes).
enum class BenchTransport { Usb, Serial };
constexpr int kBenchSerialPort = 7;

// A simulated TQ6 served on a pseudo-terminal by the simulator's own server, on a thread of
// its own, and mapped to COM kBenchSerialPort for its lifetime.
class CSerialSimMeter {
public:
    explicit CSerialSimMeter(const metersim::SimConfig& config)
        : engine_(config), server_(engine_), previousPorts_(ActivePortMap()) {
        std::string error;
        ok_ = server_.Open(error);
        if (!ok_)
            return;
        CPortMap ports;
        ports.Set(kBenchSerialPort, server_.DevicePath());
        SetActivePortMap(ports);
        serving_ = std::thread([this] { server_.Serve(-1, notices_); });
    }
    ~CSerialSimMeter() {
        if (serving_.joinable()) {
            server_.Stop();
            serving_.join();
        }
        SetActivePortMap(previousPorts_);
    }
    CSerialSimMeter(const CSerialSimMeter&) = delete;
    CSerialSimMeter& operator=(const CSerialSimMeter&) = delete;

    bool Ok() const { return ok_; }

private:
    metersim::CSimEngine engine_;
    metersim::CSimPtyServer server_;
    CPortMap previousPorts_;
    std::ostringstream notices_;
    bool ok_ = false;
    std::thread serving_;
};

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

struct structRunFigures {
    double runMs = -1;  // -1: the run could not be started or did not end
    std::int64_t records = 0;
    std::string error;
};

// The app layer's main frame on a headless loop, and one report view with its sequencer,
// whose window hears the switchboard's notices and whose timers run on the loop.
class CBenchSession final : public IWindowHandler {
public:
    // `journal`: whether the run's records go to the run journal (its file is made either
    // way, in the working folder, and removed after the run).
    CBenchSession(std::int64_t samples, float periodMs,
                  BenchTransport transport = BenchTransport::Usb, bool journal = true)
        : journal_(journal),
          bus_(std::make_shared<metersim::CSimulatedUsbBackend>()),
          frame_(loop_, operator_),
          link_(frame_.Board()),
          view_(loop_, *this),
          sequencer_(document_, operator_, link_, view_) {
        view_.OnTimer([this](int id) { sequencer_.OnTimer(id); });
        metersim::SimConfig config;
        config.model = metersim::SimMeterModel::TQ6;
        // Whatever the meter itself takes to answer is not the program's overhead.
        config.timing.ackDelayMs = 0;
        CSwitchBoard& board = frame_.Board();
        if (transport == BenchTransport::Serial) {
            serial_ = std::make_unique<CSerialSimMeter>(config);
            board.includeUsb = false;
            board.secondGeneration = true;
            board.portLimit = kBenchSerialPort;
        } else {
            bus_->AddDevice(config, DefaultUsbMeterIdentifiers());
            board.includeSerial = false;
        }
        board.SetUsbBackend(bus_);
        board.SetUsbIdentifiers(DefaultUsbMeterIdentifiers());

        document_.meterIndex = 0;
        document_.protocol.commands = {structCommand{CMD_BLANK, kBlankReadings, periodMs},
                                       structCommand{CMD_SAMPLE, samples, periodMs}};
        document_.protocol.cycles = 1;
        document_.protocol.totalMeasurements =
            ComputeTotalMeasurements(document_.protocol.commands, document_.protocol.cycles);
    }
    ~CBenchSession() override {
        // Every thread ends before the windows it answers go.
        frame_.Controller().Exit();
    }
    CBenchSession(const CBenchSession&) = delete;
    CBenchSession& operator=(const CBenchSession&) = delete;

    // Scans, binds the report to the meter found and runs the protocol once.
    structRunFigures Run() {
        structRunFigures figures;
        if (serial_ && !serial_->Ok()) {
            figures.error = "the simulated meter has no pseudo-terminal";
            return figures;
        }
        if (!frame_.Start()) {
            figures.error = "the switchboard did not start";
            return figures;
        }
        view_.Subscribe(frame_.Board());
        if (!frame_.Scan(kScanGiveUpMs)) {
            figures.error = "the scan did not end";
            return figures;
        }
        if (sequencer_.RunState().controls.startCaption != u"Start Measurement") {
            figures.error = "the report is not bound to a ready meter";
            return figures;
        }

        std::int64_t prescribedMs = 0;
        for (const structCommand& command : document_.protocol.commands)
            prescribedMs += command.iterations * static_cast<std::int64_t>(command.period);
        const std::int64_t giveUp = CHeadlessLoop::NowMs() + prescribedMs + kRunGiveUpExtraMs;
        // On the disk the program works on, not a memory file system: a flush must cost
        // what it costs in the field.
        std::string journalError;
        if (!document_.Journal().Begin(
                journalError,
                std::filesystem::current_path() /
                    ("kestrion-bench-" + std::to_string(::getpid()) + ".ksr.journal"))) {
            figures.error = journalError;
            return figures;
        }
        if (!journal_)
            document_.store.SetObserver(nullptr);
        const auto start = Clock::now();
        sequencer_.StartCommand();
        while (sequencer_.RunState().acquiring ||
               sequencer_.RunState().position.state != RUN_IDLE) {
            if (CHeadlessLoop::NowMs() >= giveUp) {
                sequencer_.StopNow();
                figures.error = "the run did not end";
                return figures;
            }
            loop_.PumpOnce(giveUp);
        }
        figures.runMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        document_.Journal().Discard();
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

    // The view's window.
    void OnWindowMessage(EndpointId, Message& message) override {
        if (message.id == WM_SB_STATE)
            NameTheMeter(message);
        sequencer_.HandleMessage(message);
    }

private:
    // The report was made with the meter the scan found: it carries that meter's
    // description, without which the view binds to no meter.
    void NameTheMeter(const Message& message) {
        const auto* list = message.payload.Get<MeterDescriptions>();
        if (message.wParam != CSwitchBoard::kStateReady || list == nullptr || list->empty())
            return;
        document_.meterDescription = FormatMeterDescription(list->front());
        document_.meterTransport = list->front().transport;
    }

    CHeadlessLoop loop_;
    bool journal_;
    std::shared_ptr<metersim::CSimulatedUsbBackend> bus_;
    // Declared before the frame, so that the meter is served until the frame has stopped.
    std::unique_ptr<CSerialSimMeter> serial_;
    CProceedOperator operator_;
    CKestrionDoc document_;
    CHeadlessFrame frame_;
    CSwitchBoardLink link_;
    CLoopReportView view_;
    CAcquisitionSequencer sequencer_;
};

}  // namespace kestrion::bench
