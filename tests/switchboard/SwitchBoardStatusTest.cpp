// The switchboard's status side: the status answers that update the descriptions, the
// polling of ready meters on each tick, and the wait for a meter to become ready.
#include "meters/transport/ConnectionErrors.h"
#include "switchboard/SwitchBoardTestSupport.h"

namespace kestrion {
namespace {

using namespace sbtest;

using SwitchBoardStatusTest = SwitchBoardFixture;

// A status answer as a meter sends it: its code and a heap copy of its info.
Payload StatusInfo(structMeterInfo info, std::int64_t state) {
    info.state = state;
    return Payload::Make<structMeterInfo>(info);
}

TEST_F(SwitchBoardStatusTest, StatusAnswersUpdateTheDescriptionAndAnnounceOnlyChanges) {
    // A first-generation meter ignores polls, so only the answers posted here arrive.
    CSerialSimMeter meter(SimMeterModel::TQ4);
    ASSERT_NO_FATAL_FAILURE(ScanAndFind(meter, 1, kMeterModelTQ4));
    const structMeterInfo info = board_.Descriptions().front();

    // The first answer after start-up is announced even though nothing changed.
    Post(WM_METER_STATUS_INFO, CodeParam(-1), 0, StatusInfo(info, 0));
    auto list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(list && ListOf(*list));
    EXPECT_EQ(list->message.wParam, 1u);

    struct Case {
        const char* what;
        std::int64_t code;
        std::int64_t state;
        bool announced;
        std::int64_t described;
    };
    const Case cases[] = {
        {"the same answer again", -1, 0, false, 0},
        {"busy transport: the code does not count", 24, 0, false, 0},
        {"a standby meter with an error code takes the code", 17, 0, true, 17},
        {"the same error again", 17, 0, false, 17},
        {"the meter's own status byte", -1, 0x21, true, 0x21},
        {"an error code does not hide a status byte", 17, 0x21, false, 0x21},
        {"back to standby", -1, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Post(WM_METER_STATUS_INFO, CodeParam(c.code), 0, StatusInfo(info, c.state));
        Settle();
        list = view_.WaitFor(WM_SB_LIST, c.announced ? kPatienceMs : kQuietMs);
        EXPECT_EQ(list.has_value(), c.announced);
        if (list) {
            ASSERT_TRUE(ListOf(*list));
            ASSERT_EQ(ListOf(*list)->size(), 1u);
            EXPECT_EQ(ListOf(*list)->front().state, c.described);
        }
        ASSERT_EQ(board_.Descriptions().size(), 1u);
        EXPECT_EQ(board_.Descriptions().front().state, c.described);
    }

    // A late answer for a meter that is not in the list brings no description back.
    structMeterInfo stranger = info;
    stranger.number = 77;
    Post(WM_METER_STATUS_INFO, CodeParam(-1), 0, StatusInfo(stranger, 0x21));
    Settle();
    EXPECT_FALSE(view_.WaitFor(WM_SB_LIST, kQuietMs));
    ASSERT_EQ(board_.Descriptions().size(), 1u);
    EXPECT_EQ(board_.Descriptions().front().number, 1);
}

TEST_F(SwitchBoardStatusTest, MeterWhosePortFailedLeavesTheListUntilItRecovers) {
    auto meter = std::make_unique<CSerialSimMeter>(SimMeterModel::TQ4);
    ASSERT_NO_FATAL_FAILURE(ScanAndFind(*meter, 1, kMeterModelTQ4));
    const structMeterInfo info = board_.Descriptions().front();
    CMessageProbe meterWindow;
    AttachMeterWindow(meterWindow, 1);
    Post(WM_METER_STATUS_INFO, CodeParam(-1), 0, StatusInfo(info, 0));
    ASSERT_TRUE(view_.WaitFor(WM_SB_LIST, kPatienceMs));

    // The port's device goes away; the next reading fails on it.
    meter.reset();
    Post(WM_METER_MEASURE, 0, 0, Request(view_, 1, 1000));
    const auto failed = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(failed);
    const auto code = ResultCode(failed->message.wParam);
    ASSERT_TRUE(code == kErrorTransmission || code == kErrorReceivedBuffer) << code;

    // An unchanged answer from the lost meter takes its description out of the list...
    Post(WM_METER_STATUS_INFO, CodeParam(-1), 0, StatusInfo(info, 0));
    const auto list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(list && ListOf(*list));
    EXPECT_TRUE(ListOf(*list)->empty());
    EXPECT_EQ(board_.MeterCount(), 1) << "the meter itself stays until the next scan";
    // ...and further answers do not bring it back while the meter stays lost.
    Post(WM_METER_STATUS_INFO, CodeParam(-1), 0, StatusInfo(info, 0));
    Settle();
    EXPECT_FALSE(view_.WaitFor(WM_SB_LIST, kQuietMs));
    EXPECT_TRUE(board_.Descriptions().empty());
}

TEST_F(SwitchBoardStatusTest, TicksPollReadyMetersAndAnnounceAChangingStatus) {
    const auto id = AddUsbMeter();
    ScanUsbAndFind(1);
    auto& engine = *usb_->Engine(id);

    // Waits for a list whose only meter has `state`, ticking meanwhile.
    const auto listedWith = [&](std::int64_t state) {
        return Eventually([&] {
            Post(WM_SB_TICK);
            const auto list = view_.WaitFor(WM_SB_LIST, 100);
            return list && ListOf(*list) && ListOf(*list)->size() == 1 &&
                   ListOf(*list)->front().state == state;
        });
    };
    EXPECT_TRUE(listedWith(0)) << "the first poll's answer is announced";
    engine.SetStatusFlags(0x24);
    EXPECT_TRUE(listedWith(0x24));
    engine.SetStatusFlags(0);
    EXPECT_TRUE(listedWith(0));

    // A meter reserved by a report view is not polled.
    Post(WM_SB_RESERVE, 0, static_cast<std::int64_t>(view_.Id()));
    ASSERT_TRUE(Eventually([&] { return board_.MeterInfoAt(0)->owner == view_.Id(); }));
    Settle();
    const std::uint64_t commands = engine.CommandsReceived();
    for (int i = 0; i < 3; ++i) Post(WM_SB_TICK);
    Settle();
    EXPECT_FALSE(Eventually([&] { return engine.CommandsReceived() != commands; }, kQuietMs));

    // Released, it is polled again.
    Post(WM_SB_RELEASE, 0, static_cast<std::int64_t>(view_.Id()));
    EXPECT_TRUE(Eventually([&] {
        Post(WM_SB_TICK);
        return engine.CommandsReceived() != commands;
    }));
}

// WaitMeterReady on a clock whose pauses pass at once.
class SwitchBoardWaitTest : public SwitchBoardFixture {
protected:
    SwitchBoardWaitTest() : SwitchBoardFixture(std::make_shared<CManualClock>(true)) {}
};

TEST_F(SwitchBoardWaitTest, WaitMeterReadyAsksTheMeterUntilItIsNoLongerBusy) {
    EXPECT_FALSE(board_.WaitMeterReady(0)) << "never scanned";

    struct Case {
        const char* serial;
        std::uint8_t flags;
        bool ready;
    };
    const Case cases[] = {
        {"0001", 0x00, true},   // standby
        {"0002", 0x04, false},  // not busy, but not in standby either
        {"0003", 0x20, false},  // busy for as long as it is asked
    };
    for (const Case& c : cases) {
        const auto id = AddUsbMeter(c.serial);
        usb_->Engine(id)->SetStatusFlags(c.flags);
    }
    ScanUsbAndFind(std::size(cases));
    CMessageProbe meterWindow;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto info = board_.MeterInfoAt(i);
        ASSERT_TRUE(info);
        const Case& c = cases[info->number - 1];
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(board_.WaitMeterReady(static_cast<std::int64_t>(i)), c.ready);
    }
    EXPECT_FALSE(board_.WaitMeterReady(static_cast<std::int64_t>(std::size(cases))));
    EXPECT_FALSE(board_.WaitMeterReady(-1));

    // With a meter window open, the status answers go to it.
    AttachMeterWindow(meterWindow, 3);
    const auto busy =
        std::find_if(cases, std::end(cases), [](const Case& c) { return c.flags == 0x20; });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (board_.MeterInfoAt(i)->number == 3) {
            EXPECT_FALSE(board_.WaitMeterReady(static_cast<std::int64_t>(i)));
        }
    }
    const auto answer = meterWindow.WaitFor(WM_METER_STATUS_INFO, kPatienceMs);
    ASSERT_TRUE(answer);
    const auto* answered = answer->message.payload.Get<structMeterInfo>();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->state, busy->flags);
}

TEST_F(SwitchBoardStatusTest, WaitMeterReadyReturnsOnceTheBusyMeterIsFree) {
    const auto id = AddUsbMeter();
    usb_->Engine(id)->SetStatusFlags(0x20);
    ScanUsbAndFind(1);
    ASSERT_EQ(board_.MeterInfoAt(0)->state, 0x20);
    // The meter finishes its work after a while.
    std::thread meterWork([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        usb_->Engine(id)->SetStatusFlags(0);
    });
    const auto start = std::chrono::steady_clock::now();
    const bool ready = board_.WaitMeterReady(0);
    const auto took = std::chrono::steady_clock::now() - start;
    meterWork.join();
    EXPECT_TRUE(ready);
    EXPECT_LT(took, std::chrono::milliseconds(CSwitchBoard::kReadyPolls *
                                              CSwitchBoard::kReadyPollPauseMs))
        << "it stops asking once the meter is free";
}

}  // namespace
}  // namespace kestrion
