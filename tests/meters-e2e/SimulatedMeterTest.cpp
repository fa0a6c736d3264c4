// The meter threads against the meter simulator, which was written apart from them: a
// misreading of the protocol on either side shows up here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "meter-sim/SimEngine.h"
#include "meter-sim/SimPtyServer.h"
#include "meters/MeterMessages.h"
#include "meters/MeterTestSupport.h"
#include "meters/ResultWord.h"
#include "meters/TQ4Meter.h"
#include "meters/TQ6Meter.h"
#include "meters/transport/ConnectionErrors.h"
#include "meters/transport/PseudoTerminal.h"
#include "meters/transport/Rs232Connection.h"

namespace kestrion {
namespace {

using metersim::CSimEngine;
using metersim::SimConfig;
using metersim::SimFault;
using metersim::SimMeterModel;
using testing::CPseudoTerminal;
using testing::CScopedPortMap;
using testing::kAnswerPatienceMs;
using testing::RequestOf;

// The fixture maps kPort to the pseudo-terminal, so a meter that opens this port reaches the pump.
// kNumber must reappear in every result word.
constexpr int kPort = 4;
constexpr std::int64_t kNumber = 3;

// Baseline, drift and noise are zeroed so that a reading equals the sample the test placed, which
// lets the results be compared exactly.
SimConfig QuietMeter(SimMeterModel model) {
    SimConfig config;
    config.model = model;
    config.reading.baseline = 0;
    config.reading.driftPerMinute = 0;
    config.reading.noise = 0;
    return config;
}

// Carries bytes between the pseudo-terminal and the simulated meter, on the test's manual
// clock, and moves the clock on whenever the host waits and no bytes are on their way: to
// the meter's next answer when one is due, otherwise (a silent meter) to the host's next
// time-out.
class CSimulatorPump {
public:
    // The thread starts in the initializer list. Because thread_ is declared last, engine_, pty_,
    // clock_ and stop_ are all set before Run begins.
    CSimulatorPump(CSimEngine& engine, CPseudoTerminal& pty, CManualClock& clock)
        : engine_(engine), pty_(pty), clock_(clock), thread_([this] { Run(); }) {}
    // Setting stop_ ends Run within one pass. The join keeps the engine and the pseudo-terminal
    // alive until the thread has left them.
    ~CSimulatorPump() {
        stop_.store(true);
        thread_.join();
    }
    CSimulatorPump(const CSimulatorPump&) = delete;
    CSimulatorPump& operator=(const CSimulatorPump&) = delete;

private:
    void Run() {
        auto lastTraffic = std::chrono::steady_clock::now();
        while (!stop_.load()) {
            bool traffic = false;
            std::uint8_t buffer[600];
            // Everything the host has written is handed to the engine in pieces of up to 600
            // bytes. The loop stops as soon as read returns zero or less.
            for (;;) {
                const ssize_t n = ::read(pty_.MasterFd(), buffer, sizeof buffer);
                if (n <= 0)
                    break;
                engine_.Write({buffer, static_cast<std::size_t>(n)});
                traffic = true;
            }
            const auto out = engine_.Read();
            if (!out.empty()) {
                pty_.Write(out);
                traffic = true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (traffic)
                lastTraffic = now;
            // Quiet time is measured on the real steady clock, not the manual one, because it
            // judges when the byte traffic has settled.
            const auto quiet = now - lastTraffic;
            // The manual clock moves only while some thread waits on it. A host that is busy is
            // never pushed past its own time-outs.
            if (clock_.Waiters() > 0) {
                const auto due = engine_.NextOutputDueMs();
                // Once an answer is due and 3 ms have passed with no bytes, the clock jumps
                // straight to the due time so the engine releases the answer. With nothing due, 20
                // ms of quiet count as a silent meter and the clock goes to the host's next
                // deadline.
                if (due && quiet > std::chrono::milliseconds(3)) {
                    clock_.AdvanceTo(static_cast<std::int64_t>(*due));
                } else if (!due && quiet > std::chrono::milliseconds(20)) {
                    clock_.AdvanceToNextDeadline();
                    // Restarting the quiet period makes the next deadline wait another 20 ms. The
                    // host can react to one time-out before a second one fires.
                    lastTraffic = now;  // one time-out at a time
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    CSimEngine& engine_;
    CPseudoTerminal& pty_;
    CManualClock& clock_;
    // stop_ is atomic because the test thread writes it while the pump thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SimulatedMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without an open pseudo-terminal there is no slave path to map, so the test stops here.
        ASSERT_TRUE(pty_.Ok());
        ports_.Map(kPort, pty_.SlavePath());
    }

    std::unique_ptr<structMeterRequest> Request(std::int64_t kind, std::int64_t duration,
                                                std::int64_t count) {
        auto request = std::make_unique<structMeterRequest>();
        // The result is posted to this window, which is why Measure waits on view_.
        request->window = view_.Id();
        request->kind = kind;
        request->duration = duration;
        request->count = count;
        return request;
    }

    // Posts the request to `meter` and returns the result, letting time-outs pass.
    std::optional<ProbeMessage> Measure(CMeter& meter,
                                        std::unique_ptr<structMeterRequest> request) {
        // The request is moved into the message. Its results come back inside the result message
        // and are read with RequestOf.
        EXPECT_TRUE(PostThreadMessage(meter.ThreadId(), WM_METER_MEASURE, 0, 0,
                                      Payload::Owned(std::move(request))));
        auto result = view_.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
        // EXPECT is used here, not ASSERT, because ASSERT macros can only be used in functions
        // that return void. Callers assert on the returned optional instead.
        EXPECT_TRUE(result);
        return result;
    }

    std::shared_ptr<CManualClock> clock_ = std::make_shared<CManualClock>(true, 1000);
    // Members are built in declaration order, so the clock exists before it is installed and
    // before pty_, ports_ and the probes.
    ScopedClock installed_{clock_};
    CPseudoTerminal pty_;
    CScopedPortMap ports_;
    // switchboard_ receives the connect, status and config replies; view_ receives measurement
    // results and the port-letter reply.
    CMessageProbe switchboard_{EndpointKind::Thread};
    CMessageProbe view_;
};

TEST_F(SimulatedMeterTest, FirstGenerationReadingsZeroAndFaults) {
    // The engine reads time from the same manual clock as the meter, so due times and time-outs
    // are compared on one time base.
    CSimEngine engine(QuietMeter(SimMeterModel::TQ4),
                      [clock = clock_] { return static_cast<std::uint64_t>(clock->NowMs()); });
    engine.PlaceSample(1.23e-3);
    // The pump is declared after the engine and before the meter. Destruction runs in reverse: the
    // meter goes first, then the pump's thread stops, and only then the engine.
    CSimulatorPump pump(engine, pty_, *clock_);
    CTQ4Meter meter(clock_);
    meter.SetMeterNumber(kNumber);
    ASSERT_TRUE(meter.StartThread());
    // Here the message carries the port number in lParam, unlike the second-generation test, which
    // sends 0 because its connection already holds the port.
    ASSERT_TRUE(PostThreadMessage(meter.ThreadId(), WM_METER_CONNECT, switchboard_.Id(), kPort));
    const auto connected = switchboard_.WaitFor(WM_METER_CONNECTED, kAnswerPatienceMs);
    ASSERT_TRUE(connected);
    ASSERT_EQ(connected->message.lParam, 1);
    EXPECT_EQ(meter.GetInfo().state, kMeterStateStandby);

    // The 1 s and the 10 s period report the same sample; the host puts back the decimal
    // point of the long period.
    for (const auto& [period, duration] : {std::pair{1000u, 1000}, std::pair{10000u, 10000}}) {
        SCOPED_TRACE(period);
        engine.SetTq4Period(period);
        // Asking for two records checks that each one carries the sample, split as mantissa 1.23
        // and exponent -3 for 1.23e-3.
        const auto result = Measure(meter, Request(1, duration, 2));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
        ASSERT_EQ(RequestOf(*result)->results.size(), 2u);
        for (const CMeasurement& record : RequestOf(*result)->results) {
            EXPECT_DOUBLE_EQ(record.measuredValue.mantissa, 1.23);
            EXPECT_EQ(record.measuredValue.exponent, -3);
        }
    }

    // Zeroing makes the sample the new zero.
    engine.SetTq4Period(1000);
    auto result = Measure(meter, Request(kRequestKindZero, 1000, 1));
    ASSERT_TRUE(result);
    EXPECT_EQ(ResultCode(result->message.wParam), 0);
    result = Measure(meter, Request(1, 1000, 1));
    ASSERT_TRUE(result);
    ASSERT_EQ(RequestOf(*result)->results.size(), 1u);
    EXPECT_DOUBLE_EQ(RequestOf(*result)->results[0].measuredValue.ToDouble(), 0.0);

    // With the first-generation meter, every malformed reply gives kErrorReceivedBuffer and only
    // silence gives kErrorNotResponding. Each faulty measure must also leave the results empty.
    const struct {
        SimFault fault;
        std::uint16_t code;
    } tq4Faults[] = {
        {SimFault::BadReading, kErrorReceivedBuffer},
        {SimFault::WrongAck, kErrorReceivedBuffer},
        {SimFault::ShortReply, kErrorReceivedBuffer},
        {SimFault::Silence, kErrorNotResponding},
    };
    for (const auto& [fault, code] : tq4Faults) {
        SCOPED_TRACE(metersim::SimFaultName(fault));
        engine.SetFault(fault, 1);
        result = Measure(meter, Request(1, 1000, 1));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, code));
        EXPECT_TRUE(RequestOf(*result)->results.empty());
        result = Measure(meter, Request(1, 1000, 1));  // the meter is usable again
        ASSERT_TRUE(result);
        EXPECT_EQ(ResultCode(result->message.wParam), 0);
        EXPECT_EQ(RequestOf(*result)->results.size(), 1u);
    }
}

TEST_F(SimulatedMeterTest, SecondGenerationConnectMeasureSettingsAndFaults) {
    CSimEngine engine(QuietMeter(SimMeterModel::TQ6),
                      [clock = clock_] { return static_cast<std::uint64_t>(clock->NowMs()); });
    CSimulatorPump pump(engine, pty_, *clock_);
    // The test builds the serial connection and starts it, then hands it to the meter. Opening the
    // link is left to the connect message.
    auto connection = std::make_unique<CRs232Connection>(clock_);
    connection->SetPortSettings(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20);
    ASSERT_EQ(connection->Start(), kConnectionSuccess);
    CTQ6Meter meter(std::move(connection), clock_);
    meter.SetMeterNumber(kNumber);
    structMeterInfo info = meter.GetInfo();
    info.transport = kMeterTransportSerial;
    info.port = kPort;
    // Transport and port are written into the meter's info before its thread starts.
    meter.SetInfo(info);
    ASSERT_TRUE(meter.StartThread());

    ASSERT_TRUE(PostThreadMessage(meter.ThreadId(), WM_METER_CONNECT, switchboard_.Id(), 0));
    const auto connected = switchboard_.WaitFor(WM_METER_CONNECTED, kAnswerPatienceMs);
    ASSERT_TRUE(connected);
    ASSERT_EQ(connected->message.lParam, 1);
    info = meter.GetInfo();
    EXPECT_EQ(info.texts[kMeterTextModel], u"TQ6 Meter (simulated)");
    EXPECT_EQ(info.texts[kMeterTextSerialNumber], u"0042");
    EXPECT_EQ(info.texts[kMeterTextHardwareVersion], u"2.1.0.0");
    EXPECT_EQ(info.texts[kMeterTextSoftwareVersion], u"3.0.2.0");
    EXPECT_EQ(info.texts[kMeterTextTechnician], u"Kestrion simulator");
    EXPECT_EQ(info.texts[kMeterTextLoaderVersion], u"4.2.1.1");
    EXPECT_EQ(meter.GetPortSetting().letter, 'C');
    EXPECT_TRUE(meter.IsReady());

    // The samples include a negative value and three exponents. Each must come back within a
    // relative error of 1e-12.
    for (const double sample : {2.5e-4, -3.75e-6, 1.5e-2}) {
        SCOPED_TRACE(sample);
        engine.PlaceSample(sample);
        const auto result = Measure(meter, Request(1, 1000, 1));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
        ASSERT_EQ(RequestOf(*result)->results.size(), 1u);
        EXPECT_NEAR(RequestOf(*result)->results[0].measuredValue.ToDouble(), sample,
                    std::abs(sample) * 1e-12);
    }

    // Each row gives the code in the result word, the request's status and the record count. A bad
    // reading is the one fault that still gives code 0, with kStatusMeterFlagged as its status.
    const struct {
        SimFault fault;
        std::uint16_t code;
        std::int64_t status;
        std::size_t records;
    } faults[] = {
        {SimFault::BadChecksum, kErrorReceivedBuffer, kErrorReceivedBuffer, 0},
        {SimFault::BadReading, 0, kStatusMeterFlagged, 0},
        {SimFault::WrongAck, kErrorReceivedBuffer, kErrorReceivedBuffer, 0},
        {SimFault::ShortReply, kErrorReceivedBuffer, kErrorReceivedBuffer, 0},
        {SimFault::Silence, kErrorNotResponding, kErrorNotResponding, 0},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(metersim::SimFaultName(f.fault));
        // The count is taken before the fault, so the bad-checksum case can wait for it to rise by
        // exactly one.
        const auto badAcks = engine.HostAcksBad();
        engine.SetFault(f.fault, 1);
        auto result = Measure(meter, Request(1, 1000, 1));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, f.code));
        EXPECT_EQ(RequestOf(*result)->status, f.status);
        EXPECT_EQ(RequestOf(*result)->results.size(), f.records);
        if (f.fault == SimFault::BadChecksum) {
            // The host's acknowledgement went out before the result; the pump carries it.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // The acknowledgement travels through the pump's thread on its own schedule. The loop
            // polls for up to 2 s of real time.
            while (engine.HostAcksBad() == badAcks && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(engine.HostAcksBad(), badAcks + 1) << "the host reported the bad packet";
        }
        result = Measure(meter, Request(1, 1000, 1));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
        // A good measure after any fault must give code 0 and status -1, so no fault outlasts its
        // one measure.
        EXPECT_EQ(RequestOf(*result)->status, -1);
    }

    // The meter's status flags reach the meter's state.
    engine.SetStatusFlags(0x21);
    ASSERT_TRUE(PostThreadMessage(meter.ThreadId(), WM_METER_STATUS, switchboard_.Id(), 0));
    const auto status = switchboard_.WaitFor(WM_METER_STATUS_INFO, kAnswerPatienceMs);
    ASSERT_TRUE(status);
    EXPECT_EQ(CodeFromParam(status->message.wParam), kStatusMeterFlagged);
    EXPECT_EQ(status->message.payload.Get<structMeterInfo>()->state, 0x21);
    // The flags are cleared so that the steps after this one see a meter with no status set.
    engine.SetStatusFlags(0);

    // Device texts and the port letter written to the meter.
    auto settings = std::make_unique<structDeviceSettings>();
    settings->serialNumber = u"0777";
    settings->hardwareVersion = u"2.2.0.0";
    settings->loaderVersion = u"4.3.0.0";
    settings->technicianName = u"Field service";
    ASSERT_TRUE(PostThreadMessage(meter.ThreadId(), WM_METER_WRITE_CONFIG, switchboard_.Id(), 0,
                                  Payload::Owned(std::move(settings))));
    const auto written = switchboard_.WaitFor(WM_METER_CONFIG_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->message.lParam, kConfigWritten);
    // The model was not in the settings, so the simulator keeps its own model text.
    EXPECT_EQ(engine.DeviceTexts().serialNumber, "0777");
    EXPECT_EQ(engine.DeviceTexts().technicianName, "Field service");
    EXPECT_EQ(engine.DeviceTexts().model, "TQ6 Meter (simulated)");

    ASSERT_TRUE(PostThreadMessage(meter.ThreadId(), WM_METER_SET_UART, 'A',
                                  static_cast<std::int64_t>(view_.Id())));
    const auto letter = view_.WaitFor(WM_METER_UART_SET, kAnswerPatienceMs);
    ASSERT_TRUE(letter);
    EXPECT_EQ(engine.PortLetter(), 'A');
}

// The real pseudo-terminal server and real timings: one short measure.
TEST(SimulatedMeterRealTime, SecondGenerationMeasureThroughThePtyServer) {
    // No time source is passed here, so unlike the manual-clock tests the engine runs on its own
    // clock.
    CSimEngine engine(QuietMeter(SimMeterModel::TQ6));
    engine.PlaceSample(4.0e-5);
    metersim::CSimPtyServer server(engine);
    std::string error;
    ASSERT_TRUE(server.Open(error)) << error;
    std::ostringstream log;
    // Serve runs on its own thread and writes its log into the stream.
    std::thread serving([&] { server.Serve(-1, log); });
    CScopedPortMap ports;
    ports.Map(kPort, server.DevicePath());
    CMessageProbe view;
    {
        auto clock = std::make_shared<CSystemClock>();
        ScopedClock installed(clock);
        auto connection = std::make_unique<CRs232Connection>(clock);
        connection->SetPortSettings(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20);
        ASSERT_EQ(connection->Start(), kConnectionSuccess);
        ASSERT_EQ(connection->Connect(), kConnectionSuccess);
        CTQ6Meter meter(std::move(connection), clock);
        meter.SetMeterNumber(kNumber);
        ASSERT_TRUE(meter.StartThread());
        auto request = std::make_unique<structMeterRequest>();
        request->window = view.Id();
        request->kind = 1;
        // A 100 ms duration keeps the measure short with real timings.
        request->duration = 100;
        request->count = 1;
        ASSERT_TRUE(PostThreadMessage(meter.ThreadId(), WM_METER_MEASURE, 0, 0,
                                      Payload::Owned(std::move(request))));
        const auto result = view.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
        ASSERT_EQ(RequestOf(*result)->results.size(), 1u);
        EXPECT_NEAR(RequestOf(*result)->results[0].measuredValue.ToDouble(), 4.0e-5, 1e-17);
    }
    // Stop is called before the join, and only after the meter's block has closed.
    server.Stop();
    serving.join();
}

}  // namespace
}  // namespace kestrion
