// The switchboard's exchanges with the main frame and the meter windows, which address a
// meter by number: measurements and their refusals, the meter's info, device texts, the
// port-setting letter, and attaching a meter window.
#include "meters/DeviceSettings.h"
#include "switchboard/SwitchBoardTestSupport.h"

namespace kestrion {
namespace {

using namespace sbtest;

// A first-generation meter on COM4 (number 1) and a second-generation meter on the USB bus
// (number 42), found by one scan.
class SwitchBoardMeterWindowTest : public SwitchBoardFixture {
protected:
    void ScanBoth() {
        ASSERT_TRUE(tq4_.Ok());
        ports_.Map(kPort, tq4_.DevicePath());
        usbMeter_ = AddUsbMeter("0042");
        Scan(view_);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs));
        Post(WM_SB_TICK);
        ASSERT_TRUE(Eventually([&] {
            return board_.State() == CSwitchBoard::kStateReady && board_.Descriptions().size() == 2;
        }));
        ASSERT_EQ(board_.State(), CSwitchBoard::kStateReady);
        Settle();
        while (view_.WaitNext(0)) {
        }
        while (mainFrame_.WaitNext(0)) {
        }
    }

    // A measurement of meter `number` asked for by `asker` (the meter window unless
    // given), refused with `code`.
    void ExpectRefusal(std::int64_t number, std::uint64_t code, CMessageProbe* asker = nullptr) {
        CMessageProbe& window = asker ? *asker : window_;
        Post(WM_SB_METER_MEASURE, static_cast<std::uint64_t>(number), 0, Request(window));
        const auto refusal = window.WaitFor(WM_METER_IDLE, kPatienceMs);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->message.wParam, code);
        EXPECT_EQ(refusal->message.lParam, 0);
        EXPECT_FALSE(refusal->message.payload.HasValue()) << "the request is not handed back";
    }

    CSimEngine& UsbEngine() { return *usb_->Engine(usbMeter_); }

    CSerialSimMeter tq4_{SimMeterModel::TQ4};
    CSimulatedUsbBackend::DeviceId usbMeter_ = 0;
    CMessageProbe window_;  // a meter window
};

TEST_F(SwitchBoardMeterWindowTest, MeasurementByNumberIsForwardedOrRefusedWithItsCode) {
    ExpectRefusal(1, MakeResultWord(1, CSwitchBoard::kStateNeverScanned));
    ScanBoth();

    // Meters without a meter window, and numbers without a meter.
    ExpectRefusal(1, MakeResultWord(1, 3));
    ExpectRefusal(77, MakeResultWord(77, 3));

    AttachMeterWindow(window_, 1);
    AttachMeterWindow(window_, 42);
    // Served, and answered to the window alone.
    for (const std::int64_t number : {1, 42}) {
        SCOPED_TRACE(number);
        Post(WM_SB_METER_MEASURE, static_cast<std::uint64_t>(number), 0, Request(window_, 1, 1000));
        const auto done = window_.WaitFor(WM_METER_IDLE, kPatienceMs);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->message.wParam, kIdleOwnRequest);
        ASSERT_TRUE(RequestOf(*done));
        EXPECT_EQ(RequestOf(*done)->results.size(), 1u);
    }
    EXPECT_FALSE(view_.WaitFor(WM_METER_RESULT, kQuietMs));

    // Reserved by a report view: the second-generation meter stops being ready (24), the
    // first-generation one is held for its owner (5).
    Post(WM_SB_RESERVE, 0, static_cast<std::int64_t>(view_.Id()));
    Post(WM_SB_RESERVE, 1, static_cast<std::int64_t>(view_.Id()));
    ASSERT_TRUE(Eventually([&] {
        return board_.MeterInfoAt(0)->owner == view_.Id() &&
               board_.MeterInfoAt(1)->owner == view_.Id();
    }));
    ExpectRefusal(42, 24);
    ExpectRefusal(1, MakeResultWord(1, 5));
    Post(WM_SB_RELEASE, 0, static_cast<std::int64_t>(view_.Id()));
    Post(WM_SB_RELEASE, 1, static_cast<std::int64_t>(view_.Id()));
    ASSERT_TRUE(Eventually(
        [&] { return board_.MeterInfoAt(0)->owner == 0 && board_.MeterInfoAt(1)->owner == 0; }));

    // A meter whose status is not standby: its state + 50.
    UsbEngine().SetStatusFlags(0x04);
    ASSERT_TRUE(Eventually([&] {
        Post(WM_SB_TICK);
        const auto info = InfoOfNumber(42);
        return info && info->state == 0x04;
    }));
    ExpectRefusal(42, 0x04 + 50);

    // While a scan runs: the scanning state. (The meter window itself may hear from its
    // meter as the scan removes it, so another window asks.)
    Scan(view_);
    CMessageProbe asker;
    ExpectRefusal(1, MakeResultWord(1, CSwitchBoard::kStateScanning), &asker);
}

TEST_F(SwitchBoardMeterWindowTest, ShowAndOpenSendTheMeterInfoToTheMainFrame) {
    Post(WM_SB_SHOW_METER, 0);
    Settle();
    EXPECT_FALSE(mainFrame_.WaitNext(kQuietMs)) << "nothing before a scan";
    ScanBoth();
    for (const std::uint32_t id : {WM_SB_SHOW_METER, WM_SB_OPEN_METER}) {
        SCOPED_TRACE(id);
        // The first-generation meter: its info only.
        Post(id, 0);
        auto info = mainFrame_.WaitFor(WM_SB_METER_INFO, kPatienceMs);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->sent);
        EXPECT_EQ(info->message.wParam, 1u);
        ASSERT_TRUE(info->message.payload.Get<structMeterInfo>());
        EXPECT_EQ(info->message.payload.Get<structMeterInfo>()->port, kPort);
        Settle();
        EXPECT_FALSE(mainFrame_.WaitFor(WM_SB_METER_UART, kQuietMs));

        // The second-generation meter: its info, then its port-setting record.
        Post(id, 1);
        info = mainFrame_.WaitNext(kPatienceMs);
        const auto uart = mainFrame_.WaitNext(kPatienceMs);
        ASSERT_TRUE(info && uart);
        EXPECT_EQ(info->message.id, WM_SB_METER_INFO);
        EXPECT_EQ(info->message.wParam, 42u);
        ASSERT_TRUE(info->message.payload.Get<structMeterInfo>());
        EXPECT_EQ(info->message.payload.Get<structMeterInfo>()->transport, kMeterTransportUsb);
        EXPECT_EQ(uart->message.id, WM_SB_METER_UART);
        EXPECT_TRUE(uart->sent);
        EXPECT_EQ(uart->message.wParam, 42u);
        ASSERT_TRUE(uart->message.payload.Get<structPortSetting>());
        EXPECT_EQ(uart->message.payload.Get<structPortSetting>()->letter, 'C');

        Post(id, 2);  // no such index
        Settle();
        EXPECT_FALSE(mainFrame_.WaitNext(kQuietMs));
    }
}

TEST_F(SwitchBoardMeterWindowTest, DeviceTextsAreWrittenOnlyThroughAReadyMeterWithAWindow) {
    const auto settingsFor = [&](const char16_t* technician) {
        auto settings = std::make_unique<structDeviceSettings>();
        settings->window = window_.Id();
        settings->model = u"TQ6";
        settings->serialNumber = u"0042";
        settings->technicianName = technician;
        return Payload::Owned(std::move(settings));
    };
    const auto expectRefusal = [&](std::int64_t code) {
        Post(WM_METER_WRITE_CONFIG, 42, 0, settingsFor(u"nobody"));
        const auto refusal = window_.WaitFor(WM_METER_CONFIG_WRITTEN, kPatienceMs);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->message.wParam, MakeResultWord(42, code));
        ASSERT_TRUE(refusal->message.payload.Get<structDeviceSettings>())
            << "the record goes back to its window";
    };
    expectRefusal(CSwitchBoard::kStateNeverScanned);
    ScanBoth();
    expectRefusal(3);  // no meter window yet
    AttachMeterWindow(window_, 42);
    Post(WM_SB_RESERVE, 1, static_cast<std::int64_t>(view_.Id()));
    ASSERT_TRUE(Eventually([&] { return board_.MeterInfoAt(1)->owner == view_.Id(); }));
    expectRefusal(6);  // reserved: not ready
    EXPECT_EQ(UsbEngine().DeviceTexts().technicianName, "Kestrion simulator");
    Post(WM_SB_RELEASE, 1, static_cast<std::int64_t>(view_.Id()));
    ASSERT_TRUE(Eventually([&] { return board_.MeterInfoAt(1)->owner == 0; }));

    Post(WM_METER_WRITE_CONFIG, 42, 0, settingsFor(u"J. Smith"));
    const auto written = window_.WaitFor(WM_METER_CONFIG_WRITTEN, kPatienceMs);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->message.wParam, static_cast<std::uint64_t>(kConfigWritten));
    // The meter's answer to the switchboard reaches the main frame as (number, code).
    const auto result = mainFrame_.WaitFor(WM_METER_CONFIG_RESULT, kPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, 42u);
    EXPECT_EQ(result->message.lParam, kConfigWritten);
    EXPECT_EQ(UsbEngine().DeviceTexts().technicianName, "J. Smith");
}

TEST_F(SwitchBoardMeterWindowTest, PortLetterIsReadAndWrittenWithTheMeterReservedMeanwhile) {
    const auto expectRefusal = [&](std::uint32_t ask, std::uint32_t answer, std::uint64_t wParam,
                                   std::uint64_t code) {
        Post(ask, wParam, static_cast<std::int64_t>(window_.Id()));
        const auto refusal = window_.WaitFor(answer, kPatienceMs);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->message.wParam, code);
        EXPECT_FALSE(refusal->message.payload.HasValue());
    };
    const std::uint64_t writeB = (42u << 16) | 'B';
    expectRefusal(WM_METER_GET_UART, WM_METER_UART, 42, MakeResultWord(42, 0));
    expectRefusal(WM_METER_SET_UART, WM_METER_UART_SET, writeB, MakeResultWord(42, 0));
    ScanBoth();

    // Read: the window gets the letter; the meter stays reserved for it until the answer
    // comes back to the switchboard through the main frame.
    Post(WM_METER_GET_UART, 42, static_cast<std::int64_t>(window_.Id()));
    auto answer = window_.WaitFor(WM_METER_UART, kPatienceMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message.wParam, 42u);
    ASSERT_TRUE(answer->message.payload.Get<structPortSetting>());
    EXPECT_EQ(answer->message.payload.Get<structPortSetting>()->letter, 'C');
    EXPECT_EQ(InfoOfNumber(42)->owner, window_.Id());
    Post(WM_METER_UART, 42);
    ASSERT_TRUE(Eventually([&] { return InfoOfNumber(42)->owner == 0; }));

    // Write.
    Post(WM_METER_SET_UART, writeB, static_cast<std::int64_t>(window_.Id()));
    answer = window_.WaitFor(WM_METER_UART_SET, kPatienceMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message.wParam, 42u);
    EXPECT_EQ(UsbEngine().PortLetter(), 'B');
    Post(WM_METER_UART_SET, 42);
    ASSERT_TRUE(Eventually([&] { return InfoOfNumber(42)->owner == 0; }));

    // A meter that is not ready refuses with code 1; an unknown number is not answered.
    Post(WM_SB_RESERVE, 1, static_cast<std::int64_t>(view_.Id()));
    ASSERT_TRUE(Eventually([&] { return InfoOfNumber(42)->owner == view_.Id(); }));
    expectRefusal(WM_METER_GET_UART, WM_METER_UART, 42, MakeResultWord(42, 1));
    expectRefusal(WM_METER_SET_UART, WM_METER_UART_SET, writeB, MakeResultWord(42, 1));
    Post(WM_METER_GET_UART, 77, static_cast<std::int64_t>(window_.Id()));
    Settle();
    EXPECT_FALSE(window_.WaitNext(kQuietMs));
    EXPECT_EQ(UsbEngine().PortLetter(), 'B');
}

TEST_F(SwitchBoardMeterWindowTest, AttachedWindowOfASerialMeterIsToldItsTitle) {
    ScanBoth();
    CMessageProbe usbWindow;
    AttachMeterWindow(window_, 1);
    AttachMeterWindow(usbWindow, 42);
    const auto title = window_.WaitFor(WM_SB_METER_WINDOW_TITLE, kPatienceMs);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->message.wParam, 1u);
    ASSERT_TRUE(title->message.payload.Get<std::u16string>());
    EXPECT_EQ(*title->message.payload.Get<std::u16string>(), u"- COM:4");
    EXPECT_FALSE(usbWindow.WaitFor(WM_SB_METER_WINDOW_TITLE, kQuietMs)) << "USB meters keep theirs";
}

}  // namespace
}  // namespace kestrion
