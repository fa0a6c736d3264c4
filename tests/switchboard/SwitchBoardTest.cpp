// The switchboard against meters simulated on pseudo-terminals that the port map puts on a
// COM port: discovery, the notices to subscribers, dispatch by index, refusals and exit.
#include "switchboard/SwitchBoardTestSupport.h"

namespace kestrion {
namespace {

using namespace sbtest;

using SwitchBoardTest = SwitchBoardFixture;

TEST_F(SwitchBoardTest, ScanFindsAFirstGenerationMeterAndAnnouncesIt) {
    CSerialSimMeter meter(SimMeterModel::TQ4);
    ASSERT_TRUE(meter.Ok());
    ports_.Map(kPort, meter.DevicePath());
    Scan(view_);

    const auto scanning = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(scanning);
    EXPECT_EQ(scanning->message.wParam, 2u);
    EXPECT_FALSE(scanning->message.payload.HasValue());

    const auto found = mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->message.wParam, 1u);
    EXPECT_EQ(found->message.lParam, kMeterModelTQ4);
    EXPECT_EQ(board_.State(), CSwitchBoard::kStateScanning);

    // Every probed meter has answered: the next tick ends the scan.
    Post(WM_SB_TICK);
    auto ready = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    auto list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(ready && list);
    EXPECT_EQ(ready->message.wParam, 1u);
    EXPECT_EQ(list->message.wParam, 1u);
    ASSERT_TRUE(ListOf(*ready) && ListOf(*list));
    ASSERT_EQ(ListOf(*ready)->size(), 1u);
    const structMeterInfo& info = ListOf(*ready)->front();
    EXPECT_EQ(info.model, kMeterModelTQ4);
    EXPECT_EQ(info.transport, kMeterTransportSerial);
    EXPECT_EQ(info.port, kPort);
    EXPECT_EQ(info.number, 1);
    EXPECT_EQ(info.state, kMeterStateStandby);

    // Each notice carries its own copy: changing one touches neither the other nor the
    // switchboard's list.
    EXPECT_NE(ListOf(*ready), ListOf(*list));
    MeterDescriptions* mine = ListOf(*ready);
    mine->front().port = 99;
    mine->clear();
    EXPECT_EQ(ListOf(*list)->front().port, kPort);
    ASSERT_EQ(board_.Descriptions().size(), 1u);
    EXPECT_EQ(board_.Descriptions().front().port, kPort);
}

TEST_F(SwitchBoardTest, EmptyScanIsReadyAtOnceAndAgainWhenTheCountdownEnds) {
    Scan(view_);
    const auto scanning = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    const auto ready = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(scanning && ready);
    EXPECT_EQ(scanning->message.wParam, 2u);
    EXPECT_EQ(ready->message.wParam, 1u);
    ASSERT_TRUE(ListOf(*ready));
    EXPECT_TRUE(ListOf(*ready)->empty());
    Settle();
    EXPECT_FALSE(view_.WaitNext(kQuietMs)) << "the scan ended without a tick";

    // Nothing was probed, so nothing is awaited: the first tick ends the countdown.
    Post(WM_SB_TICK);
    const auto again = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    const auto list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
    ASSERT_TRUE(again && list);
    EXPECT_EQ(again->message.wParam, 1u);
    ASSERT_TRUE(ListOf(*list));
    EXPECT_TRUE(ListOf(*list)->empty());
    EXPECT_FALSE(mainFrame_.WaitNext(kQuietMs));

    // Later ticks (status polling time) announce nothing new.
    Post(WM_SB_TICK);
    Settle();
    EXPECT_FALSE(view_.WaitNext(kQuietMs));
}

TEST_F(SwitchBoardTest, PortThatDoesNotAnswerIsDroppedAndEndsTheCountdown) {
    CPseudoTerminal silent;  // a port that opens but where no meter answers
    ASSERT_TRUE(silent.Ok());
    ports_.Map(kPort, silent.SlavePath());
    Scan(view_);
    ASSERT_TRUE(view_.WaitFor(WM_SB_STATE, kPatienceMs));

    // The probe counts until the identification fails; then a tick finishes the scan.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    std::optional<ProbeMessage> ready;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        Post(WM_SB_TICK);
        ready = view_.WaitFor(WM_SB_STATE, 300);
    }
    ASSERT_TRUE(ready) << "the scan did not end";
    EXPECT_EQ(ready->message.wParam, 1u);
    ASSERT_TRUE(ListOf(*ready));
    EXPECT_TRUE(ListOf(*ready)->empty());
    EXPECT_FALSE(mainFrame_.WaitFor(WM_SB_METER_FOUND, kQuietMs));
}

TEST_F(SwitchBoardTest, PortLimitProbesOnlyThatPort) {
    CSerialSimMeter meter(SimMeterModel::TQ4);
    ASSERT_TRUE(meter.Ok());
    ports_.Map(kPort, meter.DevicePath());
    board_.portLimit = kPort + 1;
    Scan(view_);
    ASSERT_TRUE(view_.WaitFor(WM_SB_STATE, kPatienceMs));
    const auto ready = view_.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(ready);
    // Ready at once: no meter was probed, so COM4 was left alone.
    EXPECT_EQ(ready->message.wParam, 1u);
    EXPECT_FALSE(mainFrame_.WaitFor(WM_SB_METER_FOUND, kQuietMs));
}

TEST_F(SwitchBoardTest, SubscribeAndRegisterAnswerAtOnce) {
    CMessageProbe subscriber;
    CMessageProbe registered;
    Post(WM_SB_SUBSCRIBE, 0, static_cast<std::int64_t>(subscriber.Id()));
    Post(WM_SB_REGISTER, 0, static_cast<std::int64_t>(registered.Id()));
    const auto list = subscriber.WaitFor(WM_SB_LIST, kPatienceMs);
    const auto state = registered.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(list && state);
    EXPECT_EQ(list->message.wParam, 0u);
    EXPECT_EQ(state->message.wParam, 0u);

    // A second registration of the same window is not answered again.
    Post(WM_SB_REGISTER, 0, static_cast<std::int64_t>(registered.Id()));
    Settle();
    EXPECT_FALSE(registered.WaitNext(kQuietMs));

    // Both are subscribers now; a closed one is dropped without harm to the others.
    subscriber.Close();
    Scan(view_);
    const auto scanning = registered.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(scanning);
    EXPECT_EQ(scanning->message.wParam, 2u);
    ASSERT_TRUE(view_.WaitFor(WM_SB_STATE, kPatienceMs));
}

TEST_F(SwitchBoardTest, RequestByIndexReachesTheMeterAndItsResultComesBack) {
    CSerialSimMeter meter(SimMeterModel::TQ6);
    meter.Engine().PlaceSample(4.0e-5);
    // The simulated meter's serial number text "0042" becomes its number.
    ScanAndFind(meter, 42, kMeterModelTQ6);
    EXPECT_EQ(board_.Descriptions().front().number, 42);

    Post(WM_METER_MEASURE, 0, 0, Request(view_));
    const auto copy = view_.WaitFor(WM_SB_METER_COPY, kPatienceMs);
    ASSERT_TRUE(copy);
    const auto* info = copy->message.payload.Get<structMeterInfo>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->number, 42);
    EXPECT_EQ(info->model, kMeterModelTQ6);

    const auto result = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(42, kResultSuccess));
    ASSERT_TRUE(RequestOf(*result));
    ASSERT_EQ(RequestOf(*result)->results.size(), 1u);
    EXPECT_NEAR(RequestOf(*result)->results[0].measuredValue.ToDouble(), 4.0e-5, 1e-17);
}

TEST_F(SwitchBoardTest, ReservedMeterRefusesOtherWindowsUntilItsOwnerReleasesIt) {
    CSerialSimMeter meter(SimMeterModel::TQ6);
    ScanAndFind(meter, 42, kMeterModelTQ6);
    const auto ownerIs = [&](EndpointId owner) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (board_.MeterInfoAt(0) && board_.MeterInfoAt(0)->owner == owner)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };

    CMessageProbe other;
    Post(WM_SB_RESERVE, 0, static_cast<std::int64_t>(view_.Id()));
    ASSERT_TRUE(ownerIs(view_.Id()));
    // A reservation by another window does not take the meter over.
    Post(WM_SB_RESERVE, 0, static_cast<std::int64_t>(other.Id()));
    Settle();
    EXPECT_TRUE(ownerIs(view_.Id()));

    // Another window is refused with code 5, gets its request back and the meter's info.
    Post(WM_METER_MEASURE, 0, 0, Request(other));
    const auto refused = other.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message.wParam, static_cast<std::uint64_t>(kResultReserved));
    ASSERT_TRUE(RequestOf(*refused));
    EXPECT_TRUE(RequestOf(*refused)->results.empty());
    const auto copy = other.WaitFor(WM_SB_METER_COPY, kPatienceMs);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->message.payload.Get<structMeterInfo>());
    EXPECT_EQ(copy->message.payload.Get<structMeterInfo>()->owner, view_.Id());

    // The owner measures, and receives no info copy.
    Post(WM_METER_MEASURE, 0, 0, Request(view_));
    const auto result = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(42, kResultSuccess));
    EXPECT_FALSE(view_.WaitFor(WM_SB_METER_COPY, kQuietMs));

    // Only the owner's release counts.
    Post(WM_SB_RELEASE, 0, static_cast<std::int64_t>(other.Id()));
    Settle();
    EXPECT_TRUE(ownerIs(view_.Id()));
    Post(WM_SB_RELEASE, 0, static_cast<std::int64_t>(view_.Id()));
    EXPECT_TRUE(ownerIs(0));
}

TEST_F(SwitchBoardTest, RequestsThatCannotBeServedAreRefusedWithTheirCode) {
    // Never scanned: code 0.
    Post(WM_METER_MEASURE, 0, 0, Request(view_));
    auto refused = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message.wParam, 0u);
    EXPECT_FALSE(refused->message.payload.HasValue());

    CSerialSimMeter meter(SimMeterModel::TQ6);
    ASSERT_TRUE(meter.Ok());
    ports_.Map(kPort, meter.DevicePath());
    board_.secondGeneration = true;
    Scan(view_);
    ASSERT_TRUE(mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs));
    // Still scanning until the next tick: code 2, for measurements and delays alike.
    Post(WM_METER_MEASURE, 0, 0, Request(view_));
    Post(WM_METER_DELAY, 0, 0, Request(view_, kRequestKindDelay));
    for (int i = 0; i < 2; ++i) {
        refused = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message.wParam, static_cast<std::uint64_t>(kResultScanning));
    }

    Post(WM_SB_TICK);
    ASSERT_TRUE(view_.WaitFor(WM_SB_LIST, kPatienceMs));
    // Ready, but no meter at that index: the meter is lost, code 3.
    Post(WM_METER_MEASURE, 1, 0, Request(view_));
    refused = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message.wParam, static_cast<std::uint64_t>(kResultNotConnected));
    EXPECT_FALSE(view_.WaitFor(WM_SB_METER_COPY, kQuietMs));
}

TEST_F(SwitchBoardTest, MeterWindowReleasesAFirstGenerationMeterForRequests) {
    CSerialSimMeter meter(SimMeterModel::TQ4);
    meter.Engine().PlaceSample(2.5e-3);
    ScanAndFind(meter, 1, kMeterModelTQ4);

    // Until its meter window is attached, a first-generation meter is held for it.
    Post(WM_METER_MEASURE, 0, 0, Request(view_));
    auto result = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, static_cast<std::uint64_t>(kResultReserved));

    CMessageProbe meterWindow;
    Post(WM_SB_SET_METER_WINDOW, meterWindow.Id(), 1);
    ASSERT_TRUE(meterWindow.WaitFor(WM_METER_OWNER, kPatienceMs));
    // The simulated meter's period switch stands at 1 s.
    Post(WM_METER_MEASURE, 0, 0, Request(view_, 1, 1000));
    result = view_.WaitFor(WM_METER_RESULT, kPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(1, kResultSuccess));
    ASSERT_TRUE(RequestOf(*result));
    ASSERT_EQ(RequestOf(*result)->results.size(), 1u);
}

TEST_F(SwitchBoardTest, ExitStopsEveryThreadEvenDuringAScan) {
    CSerialSimMeter meter(SimMeterModel::TQ4);
    ASSERT_TRUE(meter.Ok());
    ports_.Map(kPort, meter.DevicePath());
    Scan(view_);
    ASSERT_TRUE(view_.WaitFor(WM_SB_STATE, kPatienceMs));
    // The meter is still identifying itself.
    const EndpointId boardThread = board_.ThreadId();
    board_.Exit();
    EXPECT_EQ(board_.ThreadId(), 0u);
    EXPECT_FALSE(IsThreadQueue(boardThread));
    EXPECT_FALSE(board_.MeterInfoAt(0));
    EXPECT_TRUE(board_.Descriptions().empty());
    EXPECT_FALSE(PostThreadMessage(boardThread, WM_SB_TICK));
    board_.Exit();  // a second exit (as the destructor's) is harmless
}

TEST_F(SwitchBoardTest, ExitAfterAScanStopsTheMeterAndFreesItsPort) {
    CSerialSimMeter meter(SimMeterModel::TQ4);
    ScanAndFind(meter, 1, kMeterModelTQ4);
    board_.Exit();
    EXPECT_FALSE(board_.MeterInfoAt(0));
    // The meter closed its port: it can be opened (exclusively) again.
    EXPECT_TRUE(RS232::Probe(kPort));
}

}  // namespace
}  // namespace kestrion
