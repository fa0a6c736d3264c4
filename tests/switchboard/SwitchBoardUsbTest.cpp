// The switchboard with second-generation meters on a simulated USB bus, alone and together
// with meters on pseudo-terminals: scans, numbering, the countdown, meters plugged in and
// pulled out during and after a scan, and a meter pulled out while it measures.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "switchboard/SwitchBoardTestSupport.h"

namespace kestrion {
namespace {

using namespace sbtest;

using SwitchBoardUsbTest = SwitchBoardFixture;

TEST_F(SwitchBoardUsbTest, ScanFindsSerialAndUsbMetersAndNumbersThemBySerialText) {
    // A USB meter's number is its serial number text read as a decimal number; a text that
    // gives no number of 1 or more gives 9999.
    struct Case {
        const char* serialText;
        std::int64_t number;
    };
    const Case cases[] = {{"0017", 17}, {"0000", 9999}, {"12AB", 12}, {"SIM", 9999}};
    for (const Case& c : cases) AddUsbMeter(c.serialText);
    CSerialSimMeter tq4(SimMeterModel::TQ4);
    ASSERT_TRUE(tq4.Ok());
    ports_.Map(kPort, tq4.DevicePath());

    Scan(view_);
    std::multiset<std::pair<std::uint64_t, std::int64_t>> found;
    for (std::size_t i = 0; i < std::size(cases) + 1; ++i) {
        const auto notice = mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs);
        ASSERT_TRUE(notice) << "after " << i << " meters";
        found.emplace(notice->message.wParam, notice->message.lParam);
    }
    std::multiset<std::pair<std::uint64_t, std::int64_t>> expected{{1u, kMeterModelTQ4}};
    for (const Case& c : cases)
        expected.emplace(static_cast<std::uint64_t>(c.number), kMeterModelTQ6);
    EXPECT_EQ(found, expected);

    // Everyone has answered: the next tick ends the scan with all of them listed, the
    // serial meter first (it was probed before the bus was watched).
    Post(WM_SB_TICK);
    const auto scanning = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(scanning);
    EXPECT_EQ(scanning->message.wParam, 2u);
    const auto ended = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    const auto list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(ended && list && ListOf(*list));
    EXPECT_EQ(ended->message.wParam, 1u);
    const MeterDescriptions& meters = *ListOf(*list);
    ASSERT_EQ(meters.size(), std::size(cases) + 1);
    EXPECT_EQ(meters[0].model, kMeterModelTQ4);
    EXPECT_EQ(meters[0].number, 1);
    std::set<UsbDeviceHandle> devices;
    for (std::size_t i = 1; i < meters.size(); ++i) {
        EXPECT_EQ(meters[i].model, kMeterModelTQ6);
        EXPECT_EQ(meters[i].transport, kMeterTransportUsb);
        EXPECT_EQ(meters[i].port, -1);
        EXPECT_NE(meters[i].device, 0u);
        devices.insert(meters[i].device);
    }
    EXPECT_EQ(devices.size(), std::size(cases)) << "each USB meter has its own device";
    EXPECT_EQ(board_.MeterCount(), static_cast<std::int64_t>(std::size(cases) + 1));
}

TEST_F(SwitchBoardUsbTest, UsbOnlyScanIsReadyAtOnceAndListsItsMetersWhenTheyHaveAnswered) {
    AddUsbMeter();
    board_.includeSerial = false;
    Scan(view_);
    const auto scanning = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    const auto ready = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(scanning && ready);
    EXPECT_EQ(scanning->message.wParam, 2u);
    EXPECT_EQ(ready->message.wParam, 1u);
    ASSERT_TRUE(ListOf(*ready));
    EXPECT_TRUE(ListOf(*ready)->empty()) << "the bus announces its meters after the scan step";

    const auto found = mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->message.wParam, 42u);
    // The countdown still runs: the list is announced when a tick ends it.
    Settle();
    EXPECT_FALSE(view_.WaitFor(WM_SB_LIST, kQuietMs));
    Post(WM_SB_TICK);
    const auto list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(list && ListOf(*list));
    ASSERT_EQ(ListOf(*list)->size(), 1u);
    EXPECT_EQ(ListOf(*list)->front().number, 42);
}

TEST_F(SwitchBoardUsbTest, CountdownEndsTheScanWhenAProbedMeterNeverAnswers) {
    // On a hand-driven clock the first-generation meter's identification read never times
    // out: only the countdown can end the scan.
    auto clock = std::make_shared<CManualClock>(true);
    ScopedClock scoped(clock);
    CPseudoTerminal silent;
    ASSERT_TRUE(silent.Ok());
    ports_.Map(kPort, silent.SlavePath());
    board_.includeUsb = false;
    Scan(view_);
    ASSERT_TRUE(view_.WaitFor(WM_SB_STATE, kPatienceMs));
    ASSERT_TRUE(Eventually([&] { return board_.MeterCount() == 1; }));

    for (int tick = 1; tick < CSwitchBoard::kSerialCountdownTicks; ++tick) Post(WM_SB_TICK);
    Settle();
    EXPECT_EQ(board_.State(), CSwitchBoard::kStateScanning);
    EXPECT_FALSE(view_.WaitFor(WM_SB_STATE, kQuietMs)) << "ended before the last tick";

    Post(WM_SB_TICK);
    const auto ready = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(ready && ListOf(*ready));
    EXPECT_EQ(ready->message.wParam, 1u);
    EXPECT_TRUE(ListOf(*ready)->empty()) << "the meter that did not identify is dropped";
    EXPECT_EQ(board_.MeterCount(), 0);
}

TEST_F(SwitchBoardUsbTest, MetersPluggedInAndPulledOutAfterTheScanJoinAndLeaveTheList) {
    const auto first = AddUsbMeter("0007");
    ScanUsbAndFind(1);

    // Plugged in later: found, numbered and listed without a new scan.
    const auto second = AddUsbMeter("0008");
    const auto found = mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->message.wParam, 8u);
    auto list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(list && ListOf(*list));
    ASSERT_EQ(ListOf(*list)->size(), 2u);
    EXPECT_EQ((*ListOf(*list))[1].number, 8);

    // Pulled out: exactly that meter leaves.
    usb_->Unplug(first);
    list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(list && ListOf(*list));
    ASSERT_EQ(ListOf(*list)->size(), 1u);
    EXPECT_EQ(ListOf(*list)->front().number, 8);
    EXPECT_EQ(list->message.wParam, 1u);
    EXPECT_EQ(board_.MeterCount(), 1);
    EXPECT_EQ(board_.MeterInfoAt(0)->number, 8);

    // Plugged back: a new attachment, found again.
    usb_->Plug(first);
    const auto again = mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message.wParam, 7u);
    ASSERT_TRUE(Eventually([&] { return board_.MeterCount() == 2; }));
    EXPECT_EQ(board_.MeterInfoAt(1)->device, usb_->HandleOf(first));
    EXPECT_EQ(board_.MeterInfoAt(0)->device, usb_->HandleOf(second));
}

TEST_F(SwitchBoardUsbTest, MeterPulledOutDuringAScanIsNotListedAtItsEnd) {
    // A first-generation meter keeps the scan open while the USB meter comes and goes.
    CSerialSimMeter tq4(SimMeterModel::TQ4);
    ASSERT_TRUE(tq4.Ok());
    ports_.Map(kPort, tq4.DevicePath());
    const auto usbMeter = AddUsbMeter();
    Scan(view_);
    std::set<std::uint64_t> numbers;
    for (int i = 0; i < 2; ++i) {
        const auto found = mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs);
        ASSERT_TRUE(found);
        numbers.insert(found->message.wParam);
    }
    EXPECT_EQ(numbers, (std::set<std::uint64_t>{1u, 42u}));
    EXPECT_EQ(board_.State(), CSwitchBoard::kStateScanning);

    usb_->Unplug(usbMeter);
    const auto list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(list && ListOf(*list));
    EXPECT_EQ(list->message.wParam, 2u) << "announced with the scanning state";
    ASSERT_EQ(ListOf(*list)->size(), 1u);
    EXPECT_EQ(ListOf(*list)->front().model, kMeterModelTQ4);

    Post(WM_SB_TICK);
    ASSERT_TRUE(Eventually([&] { return board_.State() == CSwitchBoard::kStateReady; }));
    const auto final = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(final && ListOf(*final));
    ASSERT_EQ(ListOf(*final)->size(), 1u);
    EXPECT_EQ(ListOf(*final)->front().model, kMeterModelTQ4);
}

TEST_F(SwitchBoardUsbTest, MeterPulledOutWhileItMeasuresIsRemovedAndFoundAgainWhenPluggedBack) {
    const auto meter = AddUsbMeter();
    ScanUsbAndFind(1);
    CMessageProbe meterWindow;
    AttachMeterWindow(meterWindow, 42);

    // A long measurement: the meter is busy with it when the cable goes.
    Post(WM_METER_MEASURE, 0, 0, Request(view_, 1, 3000));
    ASSERT_TRUE(meterWindow.WaitFor(WM_METER_BUSY, kPatienceMs));
    ASSERT_TRUE(Eventually([&] { return usb_->Engine(meter)->CommandsReceived() >= 3; }));
    usb_->Unplug(meter);

    const auto list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(list && ListOf(*list));
    EXPECT_TRUE(ListOf(*list)->empty());
    EXPECT_EQ(board_.MeterCount(), 0);
    // The requester hears of the failure or relies on its own time-out; it never hears of
    // a success.
    if (const auto result = view_.WaitFor(WM_METER_RESULT, 1000)) {
        EXPECT_NE(ResultCode(result->message.wParam), kResultSuccess);
    }
    // A request for the index that is gone is answered "meter lost".
    Post(WM_METER_MEASURE, 0, 0, Request(view_));
    const auto lost = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->message.wParam, static_cast<std::uint64_t>(kResultNotConnected));

    // Plugged back, the meter is found again and measures.
    usb_->Plug(meter);
    ASSERT_TRUE(mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs));
    ASSERT_TRUE(Eventually([&] { return board_.MeterCount() == 1; }));
    usb_->Engine(meter)->PlaceSample(3.0e-5);
    Post(WM_METER_MEASURE, 0, 0, Request(view_));
    const auto result = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(result && RequestOf(*result));
    EXPECT_EQ(result->message.wParam, MakeResultWord(42, kResultSuccess));
    ASSERT_EQ(RequestOf(*result)->results.size(), 1u);
    EXPECT_NEAR(RequestOf(*result)->results[0].measuredValue.ToDouble(), 3.0e-5, 1e-17);

    // And a new scan finds it as well.
    ScanUsbAndFind(1);
    EXPECT_EQ(board_.MeterInfoAt(0)->number, 42);
}

// A run reserves its meter. Pulled out, the meter takes the request it was serving with it,
// so the window that reserved it is told at once that it is gone, as a request for an index
// no longer listed is answered; a window that reserved nothing hears nothing of it.
TEST_F(SwitchBoardUsbTest, TheWindowThatReservedAPulledOutMeterHearsAtOnceThatItIsGone) {
    const auto meter = AddUsbMeter();
    ScanUsbAndFind(1);
    CMessageProbe bystander;
    Post(WM_SB_RESERVE, 0, static_cast<std::int64_t>(view_.Id()));
    ASSERT_TRUE(Eventually([&] {
        const auto info = board_.MeterInfoAt(0);
        return info && info->owner == view_.Id();
    }));
    const std::uint64_t commands = usb_->Engine(meter)->CommandsReceived();
    Post(WM_METER_MEASURE, 0, 0, Request(view_, 1, 3000));
    ASSERT_TRUE(Eventually([&] { return usb_->Engine(meter)->CommandsReceived() > commands; }));
    usb_->Unplug(meter);

    // The transport may still report its failed transaction first; never a success.
    std::optional<std::uint64_t> gone;
    while (const auto result = view_.WaitFor(WM_METER_RESULT, kPatienceMs)) {
        EXPECT_NE(ResultCode(result->message.wParam), kResultSuccess);
        if (!RequestOf(*result)) {
            gone = result->message.wParam;
            break;
        }
    }
    ASSERT_TRUE(gone) << "no notice that the meter is gone";
    EXPECT_EQ(*gone, MakeResultWord(42, kResultNotConnected));
    EXPECT_EQ(board_.MeterCount(), 0);
    EXPECT_FALSE(bystander.WaitFor(WM_METER_RESULT, 100));
}

TEST_F(SwitchBoardUsbTest, SerialMeterGoneWhileItMeasuresFailsTheRequestAndIsFoundAgain) {
    auto meter = std::make_unique<CSerialSimMeter>(SimMeterModel::TQ6);
    ScanAndFind(*meter, 42, kMeterModelTQ6);
    CMessageProbe meterWindow;
    AttachMeterWindow(meterWindow, 42);

    Post(WM_METER_MEASURE, 0, 0, Request(view_, 1, 1000));
    ASSERT_TRUE(meterWindow.WaitFor(WM_METER_BUSY, kPatienceMs));
    // The adapter is pulled: the port's device goes away under the meter.
    meter.reset();
    // Over a serial port the failed transaction is reported to the requester.
    const auto result = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(result && RequestOf(*result));
    EXPECT_EQ(ResultMeterNumber(result->message.wParam), 42);
    EXPECT_NE(ResultCode(result->message.wParam), kResultSuccess);
    EXPECT_TRUE(RequestOf(*result)->results.empty());

    // The status polls find the port dead: the meter's description leaves the list or shows
    // the failure.
    std::optional<ProbeMessage> changed;
    ASSERT_TRUE(Eventually([&] {
        Post(WM_SB_TICK);
        changed = view_.WaitFor(WM_SB_LIST, 300);
        return changed && ListOf(*changed) &&
               (ListOf(*changed)->empty() || ListOf(*changed)->front().state != 0);
    })) << "no list with the lost meter";

    // Plugged back in, a new scan finds the meter in standby.
    CSerialSimMeter back(SimMeterModel::TQ6);
    ASSERT_TRUE(back.Ok());
    ports_.Map(kPort, back.DevicePath());
    Scan(view_);
    const auto found = mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->message.wParam, 42u);
    Post(WM_SB_TICK);
    ASSERT_TRUE(Eventually([&] {
        const auto list = board_.Descriptions();
        return board_.State() == CSwitchBoard::kStateReady && list.size() == 1 &&
               list.front().state == kMeterStateStandby;
    }));
}

// The switchboard's decisions are traced in the area "switchboard" at Debug: the scan, each
// meter it connects and finds, and a request it refuses.
TEST_F(SwitchBoardUsbTest, DecisionsAreTraced) {
    testing::CAreaLog log("switchboard", LogLevel::Debug);
    AddUsbMeter("0042");
    ScanUsbAndFind(1);
    // No meter window is attached: a meter window's request is refused.
    Post(WM_SB_METER_MEASURE, 42, 0, Request(view_));
    ASSERT_TRUE(view_.WaitFor(WM_METER_IDLE, kPatienceMs));
    Settle();

    const std::vector<std::string> lines = log.Take();
    const std::vector<std::string> expected = {
        "debug scan started: USB, no serial ports",
        "debug scan ended: nothing to identify",
        "debug USB device ",
        "debug connecting Multi-Susceptibility Meter Via USB",
        "debug meter found: Multi-Susceptibility Meter Via USB",
        "debug meter window measure refused: meter 42",
    };
    // In this order, each line beginning as shown.
    auto line = lines.begin();
    for (const std::string& start : expected) {
        line = std::find_if(line, lines.end(),
                            [&](const std::string& text) { return text.rfind(start, 0) == 0; });
        ASSERT_NE(line, lines.end()) << "no \"" << start << "...\" in order among:\n"
                                     << ::testing::PrintToString(lines);
    }
    const auto found = std::find_if(lines.begin(), lines.end(), [](const std::string& text) {
        return text.rfind("debug meter found", 0) == 0;
    });
    ASSERT_NE(found, lines.end());
    EXPECT_NE(found->find("meter 42"), std::string::npos) << *found;
}
}  // namespace
}  // namespace kestrion
