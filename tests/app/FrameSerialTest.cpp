// The main frame's serial side against meters simulated on pseudo-terminals: the port
// search options, the RS232 connection dialog's test of a port (success, failure, the
// refused 7 data bits, the time-out and the progress bar) and a scan that finds a
// second-generation meter on a COM port.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/FrameController.h"
#include "app/HeadlessFrame.h"
#include "meter-sim/SimEngine.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/UsbSettings.h"
#include "support/SimOnPty.h"

namespace kestrion {
namespace {

using apptest::PumpUntil;
using apptest::U8;
using metersim::SimConfig;
using metersim::SimMeterModel;

// The COM number the pseudo-terminal meter is mapped to through ports_.Map; the captions the tests
// expect ("COM4...", the search option "COM4") follow from it.
constexpr int kPort = 4;

// Zero baseline, drift and noise, so that a reading of the simulated meter is exactly the sample
// placed in it, for either generation.
SimConfig QuietConfig(SimMeterModel model) {
    SimConfig config;
    config.model = model;
    config.reading.baseline = 0;
    config.reading.driftPerMinute = 0;
    config.reading.noise = 0;
    return config;
}

// Expected list name of a serial meter, formatted from a record of its own rather than taken from
// the frame; the tests pass -1 for the number after a connection test, and the meter's number
// after a scan.
std::u16string SerialMeterName(std::int64_t model, std::int64_t port, std::int64_t number) {
    structMeterInfo info;
    info.model = model;
    info.transport = kMeterTransportSerial;
    info.port = port;
    info.number = number;
    return FormatMeterDescription(info);
}

// Joins the dialog's current choice in the four lists with "/", for example "9600/8/None/2"; an
// index past the end of a list shows "?", so a bad index fails the comparison instead of reading
// outside the entries.
std::string Shown(const CRs232DialogModel& dialog) {
    std::string text;
    for (const Rs232List list :
         {Rs232List::Baud, Rs232List::DataBits, Rs232List::Parity, Rs232List::StopBits}) {
        const auto& entries = Rs232Entries(list);
        const std::size_t index = dialog.Index(list);
        text += (text.empty() ? "" : "/") +
                (index < entries.size() ? ToUtf8(entries[index].text) : std::string("?"));
    }
    return text;
}

class FrameSerialTest : public ::testing::Test {
protected:
    // Unlike the USB tests, serial stays as the switchboard starts it; each test sets the options
    // it needs.
    void SetUp() override {
        // An empty simulated bus keeps the machine's USB devices out.
        frame_.Board().SetUsbBackend(std::make_shared<metersim::CSimulatedUsbBackend>());
        frame_.Board().SetUsbIdentifiers(DefaultUsbMeterIdentifiers());
        ASSERT_TRUE(frame_.Start(false));
    }

    CFrameController& Frame() { return frame_.Controller(); }

    // The search options with RS232 on and the given generation, then "Settings" of `port`.
    void OpenSettingsOf(int port, bool tq6) {
        // The generation is chosen before the port's settings are opened; the settings and preset
        // that the dialog then shows follow it (TQ6 gives preset C, TQ4 preset A in the cases
        // below).
        Frame().OpenSearchOptions();
        Frame().PortSearch().SetIncludeSerial(true);
        Frame().PortSearch().ChooseTq6(tq6);
        Frame().OpenPortSettings(port);
    }

    // Tests the connection and pumps until the frame has the answer (or the time-out).
    void TestAndAwait() {
        // In these tests the dialog's message index reads 0 before a test, 1 while trying, 2 after
        // the time-out, 3 on success and 4 on failure; the wait ends on any change away from 1.
        Frame().TestConnection();
        ASSERT_EQ(Frame().Rs232().MessageIndex(), 1) << "trying to connect";
        ASSERT_TRUE(PumpUntil(loop_, [&] { return Frame().Rs232().MessageIndex() != 1; }));
    }

    // Maps COM numbers to pseudo-terminal paths for the test. The loop and the operator are
    // declared before the frame because the frame is built with references to both, and members
    // are initialised in declaration order.
    apptest::CScopedSerialPorts ports_;
    CHeadlessLoop loop_;
    testing::ScriptedOperator operator_;
    CHeadlessFrame frame_{loop_, operator_};
};

TEST_F(FrameSerialTest, SearchOptionsReachTheSwitchboardOnlyWithOk) {
    frame_.Board().includeSerial = false;
    Frame().OpenSearchOptions();
    EXPECT_FALSE(Frame().PortSearch().Choice().includeSerial);
    EXPECT_TRUE(Frame().PortSearch().Choice().includeUsb);
    Frame().PortSearch().SetIncludeSerial(true);
    Frame().PortSearch().ChooseTq6(true);
    Frame().PortSearch().SetIncludeUsb(false);
    // false is Cancel: the three choices made above must not reach the switchboard.
    Frame().CloseSearchOptions(false);
    EXPECT_FALSE(frame_.Board().includeSerial.load()) << "Cancel keeps the options";
    EXPECT_TRUE(frame_.Board().includeUsb.load());
    EXPECT_FALSE(frame_.Board().secondGeneration.load());

    // Opening again starts from the switchboard's options, not the cancelled choice.
    Frame().OpenSearchOptions();
    EXPECT_FALSE(Frame().PortSearch().Choice().includeSerial);
    EXPECT_FALSE(Frame().PortSearch().Tq6Checked());
    Frame().PortSearch().SetIncludeSerial(true);
    Frame().PortSearch().ChooseTq6(true);
    Frame().PortSearch().SetIncludeUsb(false);
    Frame().CloseSearchOptions(true);
    EXPECT_TRUE(frame_.Board().includeSerial.load());
    EXPECT_TRUE(frame_.Board().secondGeneration.load());
    EXPECT_FALSE(frame_.Board().includeUsb.load());
    EXPECT_EQ(frame_.Board().portLimit.load(), 0);
}

TEST_F(FrameSerialTest, ConnectionTestFindsTheMeterOnThePortWithTheDialogsSettings) {
    struct Case {
        const char* name;
        SimMeterModel meter;
        bool tq6;
        const char* shown;
        Rs232Preset preset;
    };
    const Case cases[] = {
        // A second-generation meter's serial defaults: preset C.
        {"TQ6", SimMeterModel::TQ6, true, "9600/8/None/2", Rs232Preset::C},
        // A first-generation meter nothing is known of: the record's defaults, preset A.
        {"TQ4", SimMeterModel::TQ4, false, "1200/7/None/2", Rs232Preset::A},
    };
    // Each case opens its own pseudo-terminal meter and maps port 4 to it before the dialog is
    // opened.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CSimOnPty meter(QuietConfig(c.meter));
        ASSERT_TRUE(meter.Ok());
        ports_.Map(kPort, meter.DevicePath());

        OpenSettingsOf(kPort, c.tq6);
        const std::int64_t model = c.tq6 ? kMeterModelTQ6 : kMeterModelTQ4;
        EXPECT_EQ(frame_.Board().secondGeneration.load(), c.tq6) << "the options go to the board";
        EXPECT_EQ(U8(Frame().Rs232().Caption()), "COM4...");
        EXPECT_EQ(Shown(Frame().Rs232()), c.shown);
        EXPECT_EQ(Frame().Rs232().Preset(), c.preset);
        EXPECT_EQ(Frame().Rs232().MessageIndex(), 0);
        EXPECT_FALSE(Frame().Rs232().ProgressVisible());
        EXPECT_EQ(Frame().CurrentRs232Record().model, model);
        EXPECT_EQ(Frame().CurrentRs232Record().port, kPort);
        EXPECT_EQ(Frame().CurrentRs232Record().transport, kMeterTransportSerial);

        // Starting a test drops the listed meters and marks a rescan; the progress bar starts
        // visible at 0.
        Frame().TestConnection();
        EXPECT_EQ(Frame().Rs232().MessageIndex(), 1);
        EXPECT_TRUE(Frame().Rs232().ProgressVisible());
        EXPECT_EQ(Frame().Rs232().Progress(), 0);
        EXPECT_TRUE(Frame().RescanPending()) << "the meters are gone: a scan must follow";
        EXPECT_TRUE(Frame().MeterNames().empty());
        ASSERT_TRUE(PumpUntil(loop_, [&] { return Frame().Rs232().MessageIndex() != 1; }));

        // Success also renames the dialog to the meter's description; the number is still -1 at
        // this point.
        EXPECT_EQ(Frame().Rs232().MessageIndex(), 3) << meter.LogText();
        EXPECT_TRUE(Frame().TestSucceeded());
        EXPECT_FALSE(Frame().Rs232().ProgressVisible());
        EXPECT_EQ(U8(Frame().Rs232().Caption()), U8(SerialMeterName(model, kPort, -1)));
        EXPECT_TRUE(operator_.shown.empty());
    }
}

TEST_F(FrameSerialTest, ConnectionTestOfAPortWithoutAMeterFails) {
    for (const bool tq6 : {true, false}) {
        SCOPED_TRACE(tq6 ? "TQ6" : "TQ4");
        OpenSettingsOf(9, tq6);  // COM9 does not exist
        EXPECT_EQ(U8(Frame().Rs232().Caption()), "COM9...");
        TestAndAwait();
        EXPECT_EQ(Frame().Rs232().MessageIndex(), 4);
        EXPECT_FALSE(Frame().TestSucceeded());
        EXPECT_EQ(U8(Frame().Rs232().Caption()), "COM9...");
        EXPECT_FALSE(Frame().Rs232().ProgressVisible());
    }
}

TEST_F(FrameSerialTest, SevenDataBitsAreRefusedForASecondGenerationMeter) {
    OpenSettingsOf(kPort, true);
    // Entry 0 of the data-bit list is 7 bits, which the frame refuses for a TQ6 before any test
    // starts. So the message stays at 0 and no rescan is marked.
    Frame().Rs232().Choose(Rs232List::DataBits, 0);  // "7"
    ASSERT_EQ(Frame().Rs232().DataBitsCode(), DATABITS_7);
    Frame().TestConnection();
    const auto boxes = apptest::BoxesWithCaption(operator_, u"ERROR");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text), "RS232 data size for TQ6 device can not be 7 bits!");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(Frame().Rs232().MessageIndex(), 0) << "no test was started";
    EXPECT_FALSE(Frame().Rs232().ProgressVisible());
    EXPECT_FALSE(Frame().RescanPending());
}

TEST_F(FrameSerialTest, ProgressTimerAnimatesAndTheTimeOutEndsTheTest) {
    OpenSettingsOf(9, true);
    Frame().TestConnection();
    ASSERT_EQ(Frame().Rs232().MessageIndex(), 1);
    // The frame's timers as the host fires them (the answer has not been handled yet).
    Frame().OnTimer(kFrameTestProgressTimer);
    // Each progress tick advances the bar by 2: 0, then 2, then 4.
    EXPECT_EQ(Frame().Rs232().Progress(), 2);
    Frame().OnTimer(kFrameTestProgressTimer);
    EXPECT_EQ(Frame().Rs232().Progress(), 4);
    // The time-out timer ends the test with index 2 even though the answer from COM9 is still
    // unhandled.
    Frame().OnTimer(kFrameTestTimeoutTimer);
    EXPECT_EQ(Frame().Rs232().MessageIndex(), 2);
    EXPECT_FALSE(Frame().Rs232().ProgressVisible());
    EXPECT_FALSE(Frame().TestSucceeded());
}

TEST_F(FrameSerialTest, ScanFindsASecondGenerationMeterOnAComPort) {
    test::CSimOnPty meter(QuietConfig(SimMeterModel::TQ6));
    ASSERT_TRUE(meter.Ok());
    ports_.Map(kPort, meter.DevicePath());
    // USB off and the second generation on, so the scan looks only at serial ports, for TQ6
    // meters.
    frame_.Board().includeUsb = false;
    frame_.Board().secondGeneration = true;

    // Waits up to 20 s for the scan; the pseudo-terminal's log is printed if it does not end.
    ASSERT_TRUE(frame_.Scan(20000)) << meter.LogText();
    ASSERT_TRUE(PumpUntil(loop_, [&] {
        return Frame().MeterNames().size() == 1 && Frame().MeterWindows().size() == 1 &&
               Frame().MeterWindows()[0]->ControlsEnabled();
    })) << meter.LogText();
    EXPECT_EQ(U8(Frame().MeterNames()),
              (std::vector<std::string>{U8(SerialMeterName(kMeterModelTQ6, kPort, 42))}));
    // The port that opened is offered by the search options.
    EXPECT_EQ(U8(Frame().PortNames()), (std::vector<std::string>{"COM4..."}));
    // Once a port has opened in a scan, the port list of the search options offers it after "All
    // ports".
    Frame().OpenSearchOptions();
    EXPECT_EQ(U8(Frame().PortSearch().PortItems()),
              (std::vector<std::string>{"All ports", "COM4"}));

    // The meter window takes a reading over the serial line.
    auto* window = dynamic_cast<CTq6MeterWindowModel*>(Frame().MeterWindows()[0]);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Number(), 42);
    // No zero has been taken: 4e-5 / 1.5121357037e-4 = 0.26452645..., shown below as 264.5265e-3.
    meter.Engine().PlaceSample(4e-5);
    window->ChoosePeriod(0);
    window->Measure();
    // Waits for reading lines or for the "....." failure text, so a failed reading ends the wait
    // at once. The next check then prints the status and the meter's log.
    ASSERT_TRUE(PumpUntil(
        loop_, [&] { return !window->LastReadings().empty() || window->ValueText() == u"....."; }));
    EXPECT_EQ(U8(window->LastReadings()), (std::vector<std::string>{"264.5265e-3 SI"}))
        << U8(window->Status()) << meter.LogText();
}

}  // namespace
}  // namespace kestrion
