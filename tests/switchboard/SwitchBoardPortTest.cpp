// The switchboard's serial settings: the port test, the settings remembered per port and
// used by the probes, and applying new settings to a port.
#include "switchboard/SwitchBoardTestSupport.h"

namespace kestrion {
namespace {

using namespace sbtest;

using SwitchBoardPortTest = SwitchBoardFixture;

// Builds a serial settings record with no parity and two stop bits, leaving the other fields at
// their defaults; for example, SerialRecord(kMeterModelTQ4, kPort, BAUD_2400, DATABITS_8)
// describes a TQ4 on kPort at 2400 baud with 8 data bits.
structMeterInfo SerialRecord(std::int64_t model, std::int64_t port, std::uint32_t baud,
                             std::uint16_t dataBits) {
    structMeterInfo record;
    record.model = model;
    record.transport = kMeterTransportSerial;
    record.port = port;
    record.baud = baud;
    record.dataBits = dataBits;
    record.parity = PARITY_NONE;
    record.stopBits = STOPBITS_20;
    return record;
}

// Each case puts either a simulated meter or nothing on kPort. It then scans one TQ4 on kPort + 1,
// so the list holds a meter, and posts a port test for kPort. The answer is 1 only when a meter
// replied with the chosen settings, and the listed meter must be gone afterwards.
TEST_F(SwitchBoardPortTest, PortTestAnswersWhetherAMeterRepliesWithTheChosenSettings) {
    struct Case {
        const char* what;
        bool secondGeneration;
        std::optional<SimMeterModel> meter;  // on COM4; none: nothing answers
        std::uint16_t dataBits;
        std::uint64_t answered;
    };
    const Case cases[] = {
        {"first generation answers", false, SimMeterModel::TQ4, DATABITS_7, 1},
        {"second generation answers", true, SimMeterModel::TQ6, DATABITS_8, 1},
        {"second generation cannot use 7 data bits", true, SimMeterModel::TQ6, DATABITS_7, 0},
        {"a port without a device", false, std::nullopt, DATABITS_7, 0},
    };
    // Every case ends by unmapping kPort + 1 and clearing portLimit, so the next case starts with
    // no second port to scan.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<CSerialSimMeter> meter;
        if (c.meter) {
            meter.emplace(*c.meter);
            ASSERT_TRUE(meter->Ok());
            ports_.Map(kPort, meter->DevicePath());
        } else {
            // An empty path maps kPort to no device, so the port test has nothing to reply.
            ports_.Map(kPort, "");
        }
        board_.secondGeneration = c.secondGeneration;
        // A meter in the list is removed for the test: the port must be free.
        CSerialSimMeter listed(SimMeterModel::TQ4);
        ASSERT_TRUE(listed.Ok());
        ports_.Map(kPort + 1, listed.DevicePath());
        board_.portLimit = kPort + 1;
        // The scan runs in first-generation mode so that it finds the TQ4 on kPort + 1, and it
        // must find exactly one meter. The case's generation is set again only after this scan.
        board_.secondGeneration = false;
        Scan(view_);
        ASSERT_TRUE(mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs));
        ASSERT_EQ(board_.MeterCount(), 1);
        board_.secondGeneration = c.secondGeneration;

        // A second-generation case asks at 9600 baud as a TQ6, a first-generation one at 1200 as a
        // TQ4; the data bits decide the third case. The view is the owner so that
        // WM_SB_TEST_RESULT reaches it.
        auto record = std::make_unique<structMeterInfo>(
            SerialRecord(c.secondGeneration ? kMeterModelTQ6 : kMeterModelTQ4, kPort,
                         c.secondGeneration ? BAUD_9600 : BAUD_1200, c.dataBits));
        record->owner = view_.Id();
        Post(WM_SB_TEST_PORT, 0, 0, Payload::Owned(std::move(record)));
        const auto result = view_.WaitFor(WM_SB_TEST_RESULT, kPatienceMs);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, c.answered);
        EXPECT_EQ(board_.MeterCount(), 0);
        // Seven data bits on a second-generation meter are refused before the port is opened, so
        // the simulated meter receives no command at all.
        if (meter && c.secondGeneration && c.dataBits == DATABITS_7) {
            EXPECT_EQ(meter->Engine().CommandsReceived(), 0u) << "the port was not even tried";
        }
        // The port is closed again after the test.
        EXPECT_TRUE(!c.meter || RS232::Probe(kPort));
        ports_.Map(kPort + 1, "");
        board_.portLimit = 0;
    }
}

// The record's number 5 and state 3 are not settings; they show that FindPortSettings leaves such
// fields alone while it copies the remembered ones.
TEST_F(SwitchBoardPortTest, SettingsAreRememberedPerPortAndFoundForTheDialogs) {
    structMeterInfo record = SerialRecord(kMeterModelTQ6, -1, BAUD_1200, DATABITS_7);
    record.number = 5;
    record.state = 3;
    // Nothing is remembered yet, so the lookup fails and the record keeps its 1200 baud.
    EXPECT_FALSE(board_.FindPortSettings(kPort, record));
    EXPECT_EQ(record.baud, BAUD_1200) << "left as it was";

    structMeterInfo remembered = SerialRecord(kMeterModelTQ4, kPort, BAUD_2400, DATABITS_8);
    remembered.texts[kMeterTextModel] = u"remembered";
    ASSERT_TRUE(board_.RememberPortSettings(remembered));
    ASSERT_TRUE(
        board_.RememberPortSettings(SerialRecord(kMeterModelTQ4, 7, BAUD_4800, DATABITS_8)));
    structMeterInfo usb = remembered;
    usb.transport = kMeterTransportUsb;
    // RememberPortSettings refuses any record whose transport is not serial.
    EXPECT_FALSE(board_.RememberPortSettings(usb)) << "serial records only";

    ASSERT_TRUE(board_.FindPortSettings(kPort, record));
    EXPECT_EQ(record.model, kMeterModelTQ4);
    EXPECT_EQ(record.transport, kMeterTransportSerial);
    EXPECT_EQ(record.port, kPort);
    EXPECT_EQ(record.baud, BAUD_2400);
    EXPECT_EQ(record.dataBits, DATABITS_8);
    EXPECT_EQ(record.texts[kMeterTextModel], u"remembered");
    EXPECT_EQ(record.number, 5) << "only the settings record's fields are copied";
    EXPECT_EQ(record.state, 3);

    // A second record for the same port replaces the first.
    ASSERT_TRUE(
        board_.RememberPortSettings(SerialRecord(kMeterModelTQ4, kPort, BAUD_9600, DATABITS_8)));
    // The 9600-baud record replaced the 2400 one on kPort, while port 7 still has its own 4800
    // entry.
    ASSERT_TRUE(board_.FindPortSettings(kPort, record));
    EXPECT_EQ(record.baud, BAUD_9600);
    ASSERT_TRUE(board_.FindPortSettings(7, record));
    EXPECT_EQ(record.baud, BAUD_4800);

    // GetPortSettings: remembered first, or the live meter on the port.
    CSerialSimMeter meter(SimMeterModel::TQ4);
    // Both a remembered entry and a scanned meter now exist for kPort. With true, GetPortSettings
    // returns 0 but still fills the port. With false, it returns a nonzero entry and the live
    // meter's texts. A port with neither returns 0 and leaves the default port -1.
    ASSERT_TRUE(
        board_.RememberPortSettings(SerialRecord(kMeterModelTQ4, kPort, BAUD_1200, DATABITS_7)));
    ASSERT_NO_FATAL_FAILURE(ScanAndFind(meter, 1, kMeterModelTQ4));
    structMeterInfo asked;
    EXPECT_EQ(board_.GetPortSettings(kPort, asked, true), 0u);
    EXPECT_EQ(asked.port, kPort);
    asked = structMeterInfo{};
    const std::uint64_t entry = board_.GetPortSettings(kPort, asked, false);
    EXPECT_NE(entry, 0u);
    EXPECT_EQ(asked.model, kMeterModelTQ4);
    EXPECT_EQ(asked.port, kPort);
    EXPECT_EQ(asked.texts[kMeterTextModel], board_.Descriptions().front().texts[kMeterTextModel]);
    structMeterInfo untouched;
    EXPECT_EQ(board_.GetPortSettings(kPort + 1, untouched, false), 0u);
    EXPECT_EQ(untouched.port, -1);
}

// For each model, 19200 baud and 8 data bits are remembered for kPort before the scan. The found
// meter (number 1 for TQ4, 42 for TQ6) must be described with exactly those settings, which shows
// the probe used them.
TEST_F(SwitchBoardPortTest, ProbesUseTheRememberedSettingsOfTheirPort) {
    for (const auto model : {kMeterModelTQ4, kMeterModelTQ6}) {
        SCOPED_TRACE(model);
        CSerialSimMeter meter(model == kMeterModelTQ4 ? SimMeterModel::TQ4 : SimMeterModel::TQ6);
        ASSERT_TRUE(
            board_.RememberPortSettings(SerialRecord(model, kPort, BAUD_19200, DATABITS_8)));
        ASSERT_NO_FATAL_FAILURE(ScanAndFind(meter, model == kMeterModelTQ4 ? 1 : 42, model));
        const structMeterInfo info = board_.Descriptions().front();
        EXPECT_EQ(info.port, kPort);
        EXPECT_EQ(info.baud, BAUD_19200);
        EXPECT_EQ(info.dataBits, DATABITS_8);
    }
}

TEST_F(SwitchBoardPortTest, ApplyingSettingsToAFirstGenerationMeterReidentifiesItInPlace) {
    CSerialSimMeter meter(SimMeterModel::TQ4);
    ASSERT_NO_FATAL_FAILURE(ScanAndFind(meter, 1, kMeterModelTQ4));
    structMeterInfo current;
    // The nonzero entry names the scanned meter, and WM_SB_APPLY_PORT takes it as wParam.
    const std::uint64_t entry = board_.GetPortSettings(kPort, current, false);
    ASSERT_NE(entry, 0u);
    Settle();
    // The view's queue is emptied so that the next two WM_SB_STATE messages are the ones caused by
    // the apply: busy (2), then ready (1) with the list.
    while (view_.WaitNext(0)) {
    }

    Post(
        WM_SB_APPLY_PORT, entry, 0,
        Payload::Make<structMeterInfo>(SerialRecord(kMeterModelTQ4, kPort, BAUD_2400, DATABITS_8)));
    const auto busy = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    const auto ready = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(busy && ready && ListOf(*ready));
    EXPECT_EQ(busy->message.wParam, 2u);
    EXPECT_EQ(ready->message.wParam, 1u);
    ASSERT_EQ(ListOf(*ready)->size(), 1u);
    EXPECT_EQ(ListOf(*ready)->front().baud, BAUD_2400);
    EXPECT_EQ(ListOf(*ready)->front().state, kMeterStateStandby);
    // The meter is reidentified where it is, at 2400 baud in standby, without a scan announcing a
    // found meter again.
    EXPECT_FALSE(mainFrame_.WaitFor(WM_SB_METER_FOUND, kQuietMs)) << "no rescan";

    structMeterInfo remembered;
    ASSERT_TRUE(board_.FindPortSettings(kPort, remembered));
    EXPECT_EQ(remembered.baud, BAUD_2400);
    EXPECT_EQ(remembered.dataBits, DATABITS_8);

    // The same meter, on its reopened port, still measures.
    CMessageProbe meterWindow;
    // A meter window is attached first, then a report view's measurement of list index 0 must
    // succeed as meter 1.
    AttachMeterWindow(meterWindow, 1);
    Post(WM_METER_MEASURE, 0, 0, Request(view_, 1, 1000));
    const auto result = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(1, kResultSuccess));
}

TEST_F(SwitchBoardPortTest, ApplyingSettingsToAPortWithoutAMeterRescansWithThem) {
    CSerialSimMeter meter(SimMeterModel::TQ4);
    ASSERT_TRUE(meter.Ok());
    ports_.Map(kPort, meter.DevicePath());
    // Subscribing makes the view receive the board's state messages; the first list answers the
    // subscription.
    Post(WM_SB_SUBSCRIBE, 0, static_cast<std::int64_t>(view_.Id()));
    ASSERT_TRUE(view_.WaitFor(WM_SB_LIST, kPatienceMs));

    // Entry 0 names no meter, so applying the settings starts a scan of kPort, reported as state
    // 2.
    Post(
        WM_SB_APPLY_PORT, 0, 0,
        Payload::Make<structMeterInfo>(SerialRecord(kMeterModelTQ4, kPort, BAUD_4800, DATABITS_8)));
    const auto scanning = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(scanning);
    EXPECT_EQ(scanning->message.wParam, 2u);
    const auto found = mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs);
    ASSERT_TRUE(found);
    // After the find, one tick is posted and the board is then awaited until it is ready with a
    // single description probed at 4800 baud.
    Post(WM_SB_TICK);
    ASSERT_TRUE(Eventually([&] {
        return board_.State() == CSwitchBoard::kStateReady && board_.Descriptions().size() == 1;
    }));
    EXPECT_EQ(board_.Descriptions().front().baud, BAUD_4800) << "probed with the new settings";
    structMeterInfo remembered;
    ASSERT_TRUE(board_.FindPortSettings(kPort, remembered));
    EXPECT_EQ(remembered.baud, BAUD_4800);
}

}  // namespace
}  // namespace kestrion
