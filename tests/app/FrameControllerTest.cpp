// The main frame on a headless loop against second-generation meters simulated on a USB
// bus, through the real switchboard and meter threads: scans, the meter list and status
// bar, one meter window per meter (keyed by the meter, not its number), readings taken by
// the windows, meters unplugged, closing during a scan, and a run's delay step.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/FrameController.h"
#include "app/HeadlessFrame.h"
#include "meter-sim/SimEngine.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "meters/MeterMessages.h"
#include "meters/ResultWord.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/UsbSettings.h"
#include "platform/MessageProbe.h"

namespace kestrion {
namespace {

using apptest::PumpFor;
using apptest::PumpUntil;
using apptest::U8;
using metersim::CSimulatedUsbBackend;
using metersim::SimConfig;
using metersim::SimMeterModel;

// Real time for anything that should happen (a scan of the simulated bus ends in about a
// second, a reading of 100 ms takes a little more).
constexpr std::int64_t kPatienceMs = 20000;

// What the simulated meter logged, kept for the test to read.
struct EngineLog {
    std::mutex mutex;
    std::vector<std::string> lines;

    std::vector<std::string> Measures() {
        std::lock_guard lock(mutex);
        std::vector<std::string> measures;
        for (const auto& line : lines)
            if (line.rfind("measure kind", 0) == 0)
                measures.push_back(line);
        return measures;
    }
};

// The menu name of a USB meter numbered `number`, written independently of the frame.
std::u16string UsbMeterName(std::int64_t number) {
    structMeterInfo info;
    info.model = kMeterModelTQ6;
    info.transport = kMeterTransportUsb;
    info.port = -1;
    info.number = number;
    return FormatMeterDescription(info);
}

class FrameControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame_.Board().SetUsbBackend(bus_);
        frame_.Board().SetUsbIdentifiers(DefaultUsbMeterIdentifiers());
        frame_.Board().includeSerial = false;
        ASSERT_TRUE(frame_.Start(false));
        EXPECT_FALSE(Frame().Scanning());
    }

    CFrameController& Frame() { return frame_.Controller(); }

    // A second-generation meter with exact readings (nothing in the air, no drift, no
    // noise) holding `sample`, plugged into the bus.
    CSimulatedUsbBackend::DeviceId AddMeter(const std::string& serialNumber, double sample = 0) {
        SimConfig config;
        config.model = SimMeterModel::TQ6;
        config.reading.baseline = 0;
        config.reading.driftPerMinute = 0;
        config.reading.noise = 0;
        config.texts.serialNumber = serialNumber;
        const auto id = bus_->AddDevice(config, DefaultUsbMeterIdentifiers());
        auto log = std::make_shared<EngineLog>();
        bus_->Engine(id)->SetLog([log](const std::string& line) {
            std::lock_guard lock(log->mutex);
            log->lines.push_back(line);
        });
        if (sample != 0)
            bus_->Engine(id)->PlaceSample(sample);
        logs_[id] = log;
        return id;
    }

    // Scans, and waits until `count` meters are listed, each with its window informed and
    // taking input.
    void ScanFor(std::size_t count) {
        ASSERT_TRUE(frame_.Scan(kPatienceMs)) << "the scan did not end";
        ASSERT_TRUE(PumpUntil(
            loop_,
            [&] {
                if (Frame().MeterNames().size() != count || Frame().MeterWindows().size() != count)
                    return false;
                for (CMeterWindowModel* window : Frame().MeterWindows()) {
                    const auto* tq6 = dynamic_cast<CTq6MeterWindowModel*>(window);
                    if (!window->ControlsEnabled() || !tq6 || tq6->ThirdTab() == Tq6ThirdTab::None)
                        return false;
                }
                return true;
            }))
            << "listed " << Frame().MeterNames().size() << ", windows "
            << Frame().MeterWindows().size();
    }

    CTq6MeterWindowModel* WindowOfNumber(std::int64_t number) {
        for (CMeterWindowModel* window : Frame().MeterWindows())
            if (window->Number() == number)
                return dynamic_cast<CTq6MeterWindowModel*>(window);
        return nullptr;
    }

    // Pumps until `window` has answered its request: new reading lines, or a failure.
    bool AwaitAnswer(const CTq6MeterWindowModel& window,
                     const std::vector<std::u16string>& before) {
        return PumpUntil(loop_, [&] {
            return window.LastReadings() != before || window.ValueText() == u".....";
        });
    }

    apptest::CScopedSerialPorts ports_;
    std::shared_ptr<CSimulatedUsbBackend> bus_ = std::make_shared<CSimulatedUsbBackend>();
    std::map<CSimulatedUsbBackend::DeviceId, std::shared_ptr<EngineLog>> logs_;
    CHeadlessLoop loop_;
    testing::ScriptedOperator operator_;
    CHeadlessFrame frame_{loop_, operator_};
};

TEST_F(FrameControllerTest, ScanListsTheMetersAndGivesEachItsWindow) {
    AddMeter("0017");
    AddMeter("0042");
    ScanFor(2);

    std::vector<std::string> names = U8(Frame().MeterNames());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{U8(UsbMeterName(17)), U8(UsbMeterName(42))}));
    for (const auto& name : names)
        EXPECT_EQ(name.rfind("Multi-Susceptibility Meter Via USB ", 0), 0u) << name;
    EXPECT_FALSE(Frame().Scanning());
    EXPECT_TRUE(Frame().PortNames().empty()) << "no serial port takes part";
    EXPECT_EQ(Frame().StatusBar().Colour(), IndicatorColour::Green);
    EXPECT_EQ(U8(Frame().StatusBar().Text()), "2 Meters Detected");

    // The list and the windows name the same meters, by their identity.
    ASSERT_EQ(Frame().LastList().size(), 2u);
    std::set<std::int64_t> numbers;
    for (const structMeterInfo& info : Frame().LastList()) {
        SCOPED_TRACE(info.number);
        numbers.insert(info.number);
        EXPECT_NE(info.identity, 0u);
        EXPECT_EQ(info.state, kMeterStateStandby);
        CMeterWindowModel* window = Frame().FindMeterWindow(info.identity);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Number(), info.number);
        EXPECT_EQ(window->Model(), kMeterModelTQ6);
        EXPECT_EQ(U8(window->Title()),
                  "Multi-Susceptibility USB Meter: " + std::to_string(info.number));
        const auto* tq6 = dynamic_cast<CTq6MeterWindowModel*>(window);
        ASSERT_NE(tq6, nullptr);
        EXPECT_EQ(U8(tq6->InfoHeader()), "TQ6 Meter (simulated)");
        EXPECT_EQ(tq6->ThirdTab(), Tq6ThirdTab::Rs232Setting) << "a configured meter";
        EXPECT_EQ(U8(tq6->Status()), " Standby");
    }
    EXPECT_EQ(numbers, (std::set<std::int64_t>{17, 42}));
    EXPECT_EQ(Frame().FindMeterWindow(0), nullptr);
}

TEST_F(FrameControllerTest, StatusBarAndWindowsFollowTheConditionsTheMetersReport) {
    const auto a = AddMeter("0017");
    const auto b = AddMeter("0042");
    ScanFor(2);
    CTq6MeterWindowModel* windowA = WindowOfNumber(17);
    ASSERT_NE(windowA, nullptr);

    // Errors (low two bits) outweigh warnings; red only when no meter is ready.
    struct Case {
        std::uint8_t a;
        std::uint8_t b;
        IndicatorColour colour;
        const char* windowAStatus;
    };
    const Case cases[] = {
        {0x04, 0x00, IndicatorColour::Yellow, " hardware warning"},
        {0x04, 0x01, IndicatorColour::Red, " hardware warning"},
        {0x00, 0x01, IndicatorColour::Yellow, " Standby"},
        {0x08, 0x08, IndicatorColour::Yellow, " software warning"},
        {0x00, 0x00, IndicatorColour::Green, " Standby"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "/" + std::to_string(c.b));
        bus_->Engine(a)->SetStatusFlags(c.a);
        bus_->Engine(b)->SetStatusFlags(c.b);
        // The next status polls bring the conditions into the list.
        ASSERT_TRUE(PumpUntil(loop_, [&] {
            const auto& list = Frame().LastList();
            return list.size() == 2 &&
                   std::all_of(list.begin(), list.end(),
                               [&](const structMeterInfo& info) {
                                   return info.state == (info.number == 17 ? c.a : c.b);
                               }) &&
                   U8(windowA->Status()) == c.windowAStatus;
        })) << U8(windowA->Status());
        EXPECT_EQ(Frame().StatusBar().Colour(), c.colour);
        EXPECT_EQ(U8(Frame().StatusBar().Text()), "2 Meters Detected");
        EXPECT_EQ(windowA->ControlsEnabled(), c.a == 0) << "a meter with a condition measures not";
    }
}

TEST_F(FrameControllerTest, WindowZeroThenMeasureShowsWhatTheReadingLinesCompute) {
    const auto meter = AddMeter("0042", 1e-5);
    ScanFor(1);
    CTq6MeterWindowModel* window = WindowOfNumber(42);
    ASSERT_NE(window, nullptr);
    window->ChoosePeriod(0);  // 100 ms

    window->Zero();
    ASSERT_TRUE(AwaitAnswer(*window, {}));
    EXPECT_EQ(U8(window->LastReadings()), (std::vector<std::string>{"0.0000 SI"}));
    EXPECT_EQ(U8(window->Status()), " Standby");

    bus_->Engine(meter)->PlaceSample(3e-3);
    window->Measure();
    ASSERT_TRUE(AwaitAnswer(*window, {u"0.0000 SI"}));
    // The command line computes the same lines from the same two readings: (3e-3 - 1e-5) /
    // 1.5121357037e-4 = 19.77335759...
    CTq6ReadingScale scale;
    structMeterRequest zero;
    zero.kind = kRequestKindZero;
    zero.results.resize(1);
    zero.results[0].measuredValue = CGreat(1e-5);
    structMeterRequest reading;
    reading.kind = 1;
    reading.results.resize(1);
    reading.results[0].measuredValue = CGreat(3e-3);
    MeterReadingLines(kMeterModelTQ6, zero, scale);
    EXPECT_EQ(window->LastReadings(), MeterReadingLines(kMeterModelTQ6, reading, scale));
    EXPECT_EQ(U8(window->LastReadings()), (std::vector<std::string>{"19.7733 SI"}));
    EXPECT_EQ(U8(window->ValueText()), " 19.7733 SI\n");
    EXPECT_EQ(U8(window->Status()), " Standby");
    EXPECT_FALSE(window->Busy());

    // The meter was asked exactly what the window chose.
    EXPECT_EQ(
        logs_[meter]->Measures(),
        (std::vector<std::string>{"measure kind 100, 100 ms, count 1, words 4294967295 26, LF",
                                  "measure kind 1, 100 ms, count 1, words 4294967295 26, LF"}));
}

TEST_F(FrameControllerTest, TwoMetersWithTheSameNumberEachHaveAWindowThatMeasuresItsOwnMeter) {
    // Two unconfigured meters: serial text "0000" numbers both 9999.
    const auto low = AddMeter("0000", 1e-3);  // 1e-3 / f = 6.61316307...
    // 5e-2 / f = 330.65815374..., written 0.3306e3 (engineering form keeps the mantissa
    // below 100 for values of 1 and above).
    const auto high = AddMeter("0000", 5e-2);
    ScanFor(2);
    EXPECT_EQ(U8(Frame().MeterNames()),
              (std::vector<std::string>(2, U8(UsbMeterName(kMeterNumberNotNumeric)))));

    const std::vector<CMeterWindowModel*> windows = Frame().MeterWindows();
    ASSERT_EQ(windows.size(), 2u);
    ASSERT_NE(windows[0], windows[1]);
    EXPECT_NE(windows[0]->Identity(), windows[1]->Identity());
    EXPECT_NE(windows[0]->Window(), windows[1]->Window());
    auto* first = dynamic_cast<CTq6MeterWindowModel*>(windows[0]);
    auto* second = dynamic_cast<CTq6MeterWindowModel*>(windows[1]);
    ASSERT_TRUE(first && second);
    for (auto* window : {first, second}) {
        EXPECT_EQ(window->Number(), kMeterNumberNotNumeric);
        EXPECT_EQ(window->ThirdTab(), Tq6ThirdTab::DeviceSetting) << "unconfigured";
    }

    // Both measure at once, each with its own period, so that each meter's log shows
    // which window asked it.
    first->ChoosePeriod(0);   // 100 ms
    second->ChoosePeriod(1);  // 500 ms
    first->Measure();
    second->Measure();
    ASSERT_TRUE(PumpUntil(
        loop_, [&] { return !first->LastReadings().empty() && !second->LastReadings().empty(); }))
        << U8(first->Status()) << " / " << U8(second->Status());

    const std::map<std::string, std::string> expected = {
        {"measure kind 1, 100 ms, count 1, words 4294967295 26, LF", U8(first->LastReadings()[0])},
        {"measure kind 1, 500 ms, count 1, words 4294967295 26, LF",
         U8(second->LastReadings()[0])}};
    const std::map<CSimulatedUsbBackend::DeviceId, std::string> sampleLines = {
        {low, "6.6131 SI"}, {high, "0.3306e3 SI"}};
    std::set<std::string> shown;
    for (const auto& [meter, line] : sampleLines) {
        SCOPED_TRACE(line);
        const auto measures = logs_[meter]->Measures();
        ASSERT_EQ(measures.size(), 1u) << "each meter measured once";
        ASSERT_EQ(expected.count(measures[0]), 1u) << measures[0];
        // The window that asked this meter shows this meter's sample.
        EXPECT_EQ(expected.at(measures[0]), line);
        shown.insert(expected.at(measures[0]));
    }
    EXPECT_EQ(shown.size(), 2u) << "the two windows reached different meters";
}

TEST_F(FrameControllerTest, UnpluggedMeterLeavesTheListAndItsWindowIsGreyedUntilTheNextScan) {
    const auto gone = AddMeter("0017");
    AddMeter("0042");
    ScanFor(2);
    CTq6MeterWindowModel* goneWindow = WindowOfNumber(17);
    CTq6MeterWindowModel* keptWindow = WindowOfNumber(42);
    ASSERT_TRUE(goneWindow && keptWindow);

    bus_->Unplug(gone);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return Frame().MeterNames().size() == 1; }));
    EXPECT_EQ(U8(Frame().MeterNames()), (std::vector<std::string>{U8(UsbMeterName(42))}));
    EXPECT_EQ(U8(Frame().StatusBar().Text()), "1 Meter Detected");
    ASSERT_EQ(Frame().MeterWindows().size(), 2u) << "the window stays until the next scan";
    EXPECT_TRUE(goneWindow->Lost());
    EXPECT_FALSE(goneWindow->ControlsEnabled());
    EXPECT_NE(U8(goneWindow->Status()).find("Find Meters"), std::string::npos)
        << U8(goneWindow->Status());
    EXPECT_FALSE(keptWindow->Lost());
    EXPECT_TRUE(keptWindow->ControlsEnabled());

    // The meter that stayed still measures.
    keptWindow->ChoosePeriod(0);
    keptWindow->Measure();
    ASSERT_TRUE(AwaitAnswer(*keptWindow, {}));
    EXPECT_EQ(U8(keptWindow->LastReadings()), (std::vector<std::string>{"0.0000 SI"}));

    // The next scan replaces the windows.
    ScanFor(1);
    ASSERT_EQ(Frame().MeterWindows().size(), 1u);
    EXPECT_EQ(Frame().MeterWindows()[0]->Number(), 42);
    EXPECT_FALSE(Frame().MeterWindows()[0]->Lost());
}

TEST_F(FrameControllerTest, DeviceSettingsSavedByTheWindowRenumberTheMeterAfterTheRescan) {
    const auto meter = AddMeter("0000");
    ScanFor(1);
    auto* window = WindowOfNumber(kMeterNumberNotNumeric);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->ThirdTab(), Tq6ThirdTab::DeviceSetting);

    structTq6ConfigTexts texts = window->ConfigTexts();
    texts.serialNumber = u"00017";
    texts.hardwareVersion = u"2.2.0.0";
    texts.technician = u"Jane Doe";
    ASSERT_TRUE(window->SaveConfig(texts));
    // The frame tells the operator, then scans again: the meter comes back as number 17.
    ASSERT_TRUE(PumpUntil(loop_,
                          [&] {
                              return Frame().MeterNames() ==
                                         std::vector<std::u16string>{UsbMeterName(17)} &&
                                     Frame().MeterWindows().size() == 1 &&
                                     Frame().MeterWindows()[0]->Number() == 17 &&
                                     Frame().MeterWindows()[0]->ControlsEnabled();
                          }))
        << Frame().MeterNames().size() << " meters";
    const auto boxes = apptest::BoxesWithCaption(operator_, u"USB DEVICE CONFIG.");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text), " Device updated, click OK to refresh...");
    const auto stored = bus_->Engine(meter)->DeviceTexts();
    EXPECT_EQ(stored.serialNumber, "00017");
    EXPECT_EQ(stored.hardwareVersion, "2.2.0.0");
    EXPECT_EQ(stored.technicianName, "Jane Doe");
    EXPECT_EQ(stored.loaderVersion, U8(texts.loaderInfo));
    auto* renumbered = dynamic_cast<CTq6MeterWindowModel*>(Frame().MeterWindows()[0]);
    ASSERT_NE(renumbered, nullptr);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return renumbered->ThirdTab() != Tq6ThirdTab::None; }));
    EXPECT_EQ(renumbered->ThirdTab(), Tq6ThirdTab::Rs232Setting) << "configured now";
}

TEST_F(FrameControllerTest, PortSettingLetterIsReadAndWrittenThroughTheFrame) {
    const auto meter = AddMeter("0042");
    ASSERT_EQ(bus_->Engine(meter)->PortLetter(), 'C');
    ScanFor(1);
    auto* window = WindowOfNumber(42);
    ASSERT_NE(window, nullptr);

    window->RefreshUart();
    EXPECT_FALSE(window->UartEnabled());
    ASSERT_TRUE(PumpUntil(loop_, [&] { return window->UartEnabled(); }));
    EXPECT_EQ(window->UartLetter(), 'C');
    // The meter was reserved for the reading; the operator's next click comes once it is
    // handed back (the switchboard refuses a meter that is not ready).
    const auto released = [&] {
        const auto info = frame_.Board().MeterInfoAt(0);
        return info && info->owner == 0 && window->ControlsEnabled();
    };
    ASSERT_TRUE(PumpUntil(loop_, released));

    window->UpdateUart('A');
    EXPECT_FALSE(window->UartEnabled());
    ASSERT_TRUE(PumpUntil(loop_, [&] {
        return window->UartEnabled() && window->UartLetter() == 'A';
    })) << window->UartLetter();
    EXPECT_EQ(bus_->Engine(meter)->PortLetter(), 'A');
    // The meter is handed back to its window afterwards.
    ASSERT_TRUE(PumpUntil(loop_, released));
}

TEST_F(FrameControllerTest, FindMetersDuringAScanStartsNoSecondScan) {
    CMessageProbe listener;
    ASSERT_TRUE(PostThreadMessage(frame_.Board().ThreadId(), WM_SB_REGISTER, 0,
                                  static_cast<std::int64_t>(listener.Id())));
    AddMeter("0042");
    Frame().FindMeters();
    EXPECT_TRUE(Frame().Scanning());
    Frame().FindMeters();
    Frame().FindMeters();
    ASSERT_TRUE(PumpUntil(loop_, [&] {
        return !Frame().Scanning() && Frame().MeterNames().size() == 1 &&
               Frame().MeterWindows().size() == 1;
    }));
    PumpFor(loop_, 600);  // two ticks: a second scan would have shown by now

    int scansStarted = 0;
    while (const auto message = listener.WaitNext(0))
        if (message->message.id == WM_SB_STATE &&
            message->message.wParam == static_cast<std::uint64_t>(CSwitchBoard::kStateScanning))
            ++scansStarted;
    EXPECT_EQ(scansStarted, 1);
    EXPECT_EQ(Frame().MeterNames().size(), 1u);
    EXPECT_TRUE(operator_.shown.empty());
}

TEST_F(FrameControllerTest, FindMetersWithoutATransportWarnsAndDoesNotScan) {
    frame_.Board().includeUsb = false;
    frame_.Board().includeSerial = false;
    operator_.messageAnswers.push_back(MessageAnswer::Ok);
    EXPECT_FALSE(frame_.Scan(kPatienceMs));
    EXPECT_FALSE(Frame().Scanning());
    const auto boxes = apptest::BoxesWithCaption(operator_, u"WARNING!");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
    EXPECT_EQ(boxes[0].buttons, MessageButtons::OkCancel);
    EXPECT_NE(U8(boxes[0].text).find("Search Options"), std::string::npos);
    PumpFor(loop_, 100);
    EXPECT_EQ(frame_.Board().State(), CSwitchBoard::kStateNeverScanned);

    // With the bus chosen again, the scan runs.
    frame_.Board().includeUsb = true;
    AddMeter("0042");
    ScanFor(1);
    EXPECT_EQ(operator_.ShownOf("message").size(), 1u);
}

TEST_F(FrameControllerTest, CloseDuringAScanAsksOnceAndClosesWhenTheScanHasEnded) {
    AddMeter("0042");
    EXPECT_TRUE(Frame().RequestClose()) << "nothing runs: close at once";
    EXPECT_TRUE(operator_.shown.empty());

    // "No": the frame stays open after the scan, and may close then.
    Frame().FindMeters();
    operator_.messageAnswers.push_back(MessageAnswer::No);
    EXPECT_FALSE(Frame().RequestClose());
    EXPECT_FALSE(Frame().ClosePending());
    ASSERT_TRUE(PumpUntil(loop_, [&] { return !Frame().Scanning(); }));
    PumpFor(loop_, 600);
    EXPECT_FALSE(frame_.Closed());
    EXPECT_TRUE(Frame().RequestClose());
    EXPECT_EQ(apptest::BoxesWithCaption(operator_, u"SCANNING IN PROGRESS...").size(), 1u);

    // "Yes": asked once, closed once the scan has ended.
    operator_.shown.clear();
    Frame().FindMeters();
    ASSERT_TRUE(Frame().Scanning());
    operator_.messageAnswers.push_back(MessageAnswer::Yes);
    EXPECT_FALSE(Frame().RequestClose());
    EXPECT_TRUE(Frame().ClosePending());
    EXPECT_FALSE(Frame().RequestClose()) << "still scanning";
    EXPECT_FALSE(frame_.Closed());
    bool scanningWhenClosed = true;
    ASSERT_TRUE(PumpUntil(loop_, [&] {
        scanningWhenClosed = Frame().Scanning();
        return frame_.Closed();
    }));
    EXPECT_FALSE(scanningWhenClosed);
    EXPECT_FALSE(Frame().ClosePending());
    const auto boxes = apptest::BoxesWithCaption(operator_, u"SCANNING IN PROGRESS...");
    ASSERT_EQ(boxes.size(), 1u) << "asked once";
    EXPECT_EQ(boxes[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(boxes[0].icon, MessageIcon::Question);
    EXPECT_EQ(operator_.shown.size(), 1u);
}

TEST_F(FrameControllerTest, RunsDelayStepIsCountedDownByTheMeterWindowAndAnsweredWhenItGoes) {
    AddMeter("0042");
    ScanFor(1);
    CMeterWindowModel* window = Frame().MeterWindows().at(0);
    CMessageProbe run;  // the report view whose run asks for the delays

    const auto delay = [&](std::int64_t ms) {
        auto request = std::make_unique<structMeterRequest>();
        request->window = run.Id();
        request->kind = kRequestKindDelay;
        request->duration = ms;
        request->count = 1;
        ASSERT_TRUE(PostThreadMessage(frame_.Board().ThreadId(), WM_METER_DELAY, 0, 0,
                                      Payload::Owned(std::move(request))));
    };

    // A short delay: the window's timer ends it and the meter answers the run.
    delay(150);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return window->DelayPending(); }));
    ASSERT_TRUE(PumpUntil(loop_, [&] { return run.Pending() > 0; }));
    EXPECT_FALSE(window->DelayPending());
    auto result = run.WaitFor(WM_METER_RESULT, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(ResultCode(result->message.wParam), kResultSuccess);
    EXPECT_EQ(ResultMeterNumber(result->message.wParam), 42);
    const auto* answered = result->message.payload.Get<structMeterRequest>();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->kind, kRequestKindDelay);

    // A long delay the frame's end cuts short: the window goes first and answers it, so
    // the meter can answer the run before the switchboard stops it.
    delay(600000);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return window->DelayPending(); }));
    Frame().Exit();
    result = run.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(result) << "the run would wait for ever";
    EXPECT_EQ(ResultCode(result->message.wParam), kResultSuccess);
    EXPECT_TRUE(Frame().MeterWindows().empty());
}

}  // namespace
}  // namespace kestrion
