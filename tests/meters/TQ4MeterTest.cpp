/*
 * Runs the first-generation meter's thread end to end, with the test playing the meter on a
 * pseudo-terminal whose slave side is mapped to port 5. The test reads the "TMR" or "ZR" commands
 * from the master side and writes five-character replies back. Message probes stand in for the
 * switchboard that connects, the view that posts measure and delay requests, and the meter window
 * that hears busy, idle, owner and delay notices. A manual clock shared with the meter lets read
 * time-outs pass without real waiting, except in the stop test, which uses the system clock.
 * Measuring tests identify the meter with WM_METER_CONNECT first, and every answer carries a
 * result word of meter number and code.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "meters/MeterMessages.h"
#include "meters/MeterTestSupport.h"
#include "meters/ResultWord.h"
#include "meters/TQ4Meter.h"
#include "meters/transport/ConnectionErrors.h"
#include "meters/transport/PseudoTerminal.h"

namespace kestrion {
namespace {

using testing::BytesOf;
using testing::CPseudoTerminal;
using testing::CScopedPortMap;
using testing::kAnswerPatienceMs;
using testing::RequestOf;

// The meter ignores ports above 15, so the test port must stay at 15 or below.
constexpr int kPort = 5;
// Ends up in the high half of every result word the tests check.
constexpr std::int64_t kNumber = 7;

// status starts at 1234 so a test can see the meter overwrote it: -1 on success, the error code on
// failure.
std::unique_ptr<structMeterRequest> MakeRequest(EndpointId window, std::int64_t kind,
                                                std::int64_t duration, std::int64_t count) {
    auto request = std::make_unique<structMeterRequest>();
    request->window = window;
    request->kind = kind;
    request->duration = duration;
    request->count = count;
    request->status = 1234;  // the meter must set it
    return request;
}

// meter_ is declared last, so it is destroyed first, before the terminal, port map and probes its
// thread uses.
class TQ4MeterTest : public ::testing::Test {
protected:
    // The port must be mapped and the meter number set before the thread starts.
    void SetUp() override {
        ASSERT_TRUE(pty_.Ok());
        ports_.Map(kPort, pty_.SlavePath());
        meter_ = std::make_unique<CTQ4Meter>(clock_);
        meter_->SetMeterNumber(kNumber);
        ASSERT_TRUE(meter_->StartThread());
    }

    // The request travels with the message and comes back in the meter's answer, where RequestOf
    // reads it.
    void PostToMeter(std::uint32_t id, std::unique_ptr<structMeterRequest> request) {
        ASSERT_TRUE(
            PostThreadMessage(meter_->ThreadId(), id, 0, 0, Payload::Owned(std::move(request))));
    }

    // The meter answers the identification reading; the test plays the meter.
    void Identify() {
        // wParam names who hears WM_METER_CONNECTED, and lParam is the port number.
        ASSERT_TRUE(
            PostThreadMessage(meter_->ThreadId(), WM_METER_CONNECT, switchboard_.Id(), kPort));
        ASSERT_EQ(pty_.Read(3), BytesOf("TMR"));
        // "+0000" is a valid reading, which is all identification needs; lParam 1 in the answer
        // means identified.
        pty_.Write(BytesOf("+0000"));
        const auto answer = switchboard_.WaitFor(WM_METER_CONNECTED, kAnswerPatienceMs);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->message.lParam, 1);
    }

    // The result for `window`'s request; fails the test when none came.
    std::optional<ProbeMessage> Result(CMessageProbe& window) {
        // Waits in real time without moving the clock, so it suits only replies written at once,
        // not time-outs.
        auto result = window.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
        EXPECT_TRUE(result) << "no WM_METER_RESULT";
        return result;
    }

    // Shared with the meter, so the test reads and drives the same time the meter waits on.
    std::shared_ptr<CManualClock> clock_ = std::make_shared<CManualClock>();
    CPseudoTerminal pty_;
    CScopedPortMap ports_;
    CMessageProbe switchboard_{EndpointKind::Thread};
    CMessageProbe view_;
    CMessageProbe meterWindow_;
    std::unique_ptr<CTQ4Meter> meter_;
};

// Before any connect the meter already reports its TQ4 port settings, 1200 baud and 7 data bits.
TEST_F(TQ4MeterTest, IdentificationRecognisesAMeterThatAnswersAReading) {
    const structMeterInfo before = meter_->GetInfo();
    EXPECT_EQ(before.model, kMeterModelTQ4);
    EXPECT_EQ(before.state, kMeterStateNotIdentified);
    EXPECT_EQ(before.owner, 1u) << "reserved until the switchboard attaches its window";
    EXPECT_EQ(before.baud, BAUD_1200);
    EXPECT_EQ(before.dataBits, DATABITS_7);

    ASSERT_TRUE(PostThreadMessage(meter_->ThreadId(), WM_METER_CONNECT, switchboard_.Id(), kPort));
    EXPECT_EQ(pty_.Read(3), BytesOf("TMR"));
    // 5 bytes x 100 ms + 1500 ms puts the deadline 2000 ms past now. Waiting until the meter
    // blocks on exactly that deadline shows the time-out it uses, and the reply is written only
    // while it waits.
    EXPECT_TRUE(clock_->WaitForDeadline(clock_->NowMs() + 5 * 100 + 1500, kAnswerPatienceMs))
        << "identification reads 5 bytes with a 1500 ms constant";
    pty_.Write(BytesOf("+0123"));
    const auto answer = switchboard_.WaitFor(WM_METER_CONNECTED, kAnswerPatienceMs);
    ASSERT_TRUE(answer);
    // No error was recorded, so the low word is 0xFFFF.
    EXPECT_EQ(answer->message.wParam, MakeResultWord(kNumber, -1));
    EXPECT_EQ(answer->message.lParam, 1);

    const structMeterInfo info = meter_->GetInfo();
    EXPECT_EQ(info.state, kMeterStateStandby);
    EXPECT_EQ(info.port, kPort);
    EXPECT_EQ(info.transport, kMeterTransportSerial);
    // These identity texts do not come from the device, which sent only "+0123"; the fifth stays
    // empty.
    EXPECT_EQ(info.texts[0], u"Old TQ4 Sensors to PC Interface");
    EXPECT_EQ(info.texts[1], u"2001.1.1");
    EXPECT_EQ(info.texts[2], u"1.0.0.0");
    EXPECT_EQ(info.texts[3], u"1.0.0.0");
    EXPECT_TRUE(info.texts[4].empty());
    EXPECT_TRUE(meter_->IsReady());
    EXPECT_TRUE(meter_->IsConnected());
    // The port was opened with the meter's own settings, not the terminal's.
    EXPECT_EQ(meter_->Port().AppliedBaudRate(), 1200u);
    EXPECT_EQ(meter_->Port().AppliedByteSize(), 7);
}

TEST_F(TQ4MeterTest, IdentificationRejectsAPortWithoutAReading) {
    const struct {
        const char* what;
        std::string reply;  // what the device sends after "TMR"
        int code;           // low word of the answer (the last error, which stays)
    } cases[] = {
        {"letter among the first four", "+0A23", 0xFFFF},  // not a reply: no error
        {"silence", "", kErrorNotResponding},
        {"short reply", "+01", kErrorReceivedBuffer},
    };
    // The port is opened again for every case; a pseudo-terminal refuses a second switch to
    // 7 data bits (the kernel keeps it at 8), so this test runs the meter at 8.
    meter_->SetPortSettings(BAUD_1200, PARITY_NONE, DATABITS_8, STOPBITS_20);
    // Each case connects from scratch; a failed identification closes the port, so each connect
    // opens it again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(
            PostThreadMessage(meter_->ThreadId(), WM_METER_CONNECT, switchboard_.Id(), kPort));
        ASSERT_EQ(pty_.Read(3), BytesOf("TMR"));
        if (!c.reply.empty())
            pty_.Write(BytesOf(c.reply));
        // The silence case ends only when its read time-out passes on the manual clock, so the
        // wait moves the clock on.
        const auto answer = testing::WaitAdvancing(switchboard_, WM_METER_CONNECTED, *clock_);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->message.lParam, 0);
        EXPECT_EQ(ResultCode(answer->message.wParam), c.code);
        const structMeterInfo info = meter_->GetInfo();
        EXPECT_EQ(info.state, kMeterStateNotIdentified);
        EXPECT_EQ(info.port, kPort);
        // A failed identification leaves every identity text empty.
        for (const auto& text : info.texts) EXPECT_TRUE(text.empty());
        EXPECT_FALSE(meter_->IsReady());
        EXPECT_FALSE(meter_->IsConnected()) << "the port is closed again";
    }
    // The same meter object identifies a meter that answers later.
    Identify();
}

// Port 16 gets neither an answer nor a byte on the terminal. A port mapped to a missing path is
// tried, fails to open, and is answered with kErrorOpenFailed and lParam 0.
TEST_F(TQ4MeterTest, ConnectToAPortBeyond15IsIgnoredAndAMissingPortIsReported) {
    ASSERT_TRUE(PostThreadMessage(meter_->ThreadId(), WM_METER_CONNECT, switchboard_.Id(), 16));
    EXPECT_FALSE(switchboard_.WaitNext(100));
    EXPECT_TRUE(pty_.Read(1, 50).empty());

    ports_.Map(9, "/nonexistent/kestrion-tty");
    ASSERT_TRUE(PostThreadMessage(meter_->ThreadId(), WM_METER_CONNECT, switchboard_.Id(), 9));
    const auto answer = switchboard_.WaitFor(WM_METER_CONNECTED, kAnswerPatienceMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message.wParam, MakeResultWord(kNumber, kErrorOpenFailed));
    EXPECT_EQ(answer->message.lParam, 0);
}

// The read time-out is duration x 1.2 + 500 ms. Somewhere between 6498 and 6500 ms the reply
// starts getting a point before its last character, so "+0123" reads as 12.3 x 10^-5.
TEST_F(TQ4MeterTest, ReadingsAndTheDecimalPointOfLongPeriods) {
    const struct {
        std::int64_t duration, kind;
        std::string reply;
        double mantissa;
        std::int64_t exponent;
    } cases[] = {
        {1000, 1, "+0123", 1.23, -3},
        {1000, 101, "-0050", -5.0, -4},  // every kind but 100 takes a reading
        {4999, 2, "+0123", 1.23, -3},    // 4999 x 1.2 + 500 = 6498: no point
        {5000, 1, "+0123", 1.23, -4},    // 6500: "+012.3"
        {10000, 1, "+0123", 1.23, -4},
        {10000, 1, "-9999", -9.999, -3},  // "-999.9"
    };
    // The meter window is attached after identification, so its probe holds only the notices of
    // the measures.
    Identify();
    meter_->SetMeterWindow(meterWindow_.Id());
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << " ms, " << c.reply);
        PostToMeter(WM_METER_MEASURE, MakeRequest(view_.Id(), c.kind, c.duration, 1));
        ASSERT_EQ(pty_.Read(3), BytesOf("TMR"));
        pty_.Write(BytesOf(c.reply));
        const auto result = Result(view_);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
        const structMeterRequest* request = RequestOf(*result);
        ASSERT_NE(request, nullptr);
        // -1 marks success.
        EXPECT_EQ(request->status, -1);
        ASSERT_EQ(request->results.size(), 1u);
        const CMeasurement& record = request->results[0];
        EXPECT_DOUBLE_EQ(record.measuredValue.mantissa, c.mantissa);
        EXPECT_EQ(record.measuredValue.exponent, c.exponent);
        EXPECT_TRUE(record.measuredValue.IsValid());
        EXPECT_EQ(record.kind, c.kind);

        // For a view's request the meter window hears WM_METER_BUSY, then WM_METER_IDLE with the
        // filled request, and nothing more.
        const auto busy = meterWindow_.WaitNext(kAnswerPatienceMs);
        ASSERT_TRUE(busy);
        EXPECT_EQ(busy->message.id, WM_METER_BUSY);
        const auto idle = meterWindow_.WaitNext(kAnswerPatienceMs);
        ASSERT_TRUE(idle);
        EXPECT_EQ(idle->message.id, WM_METER_IDLE);
        EXPECT_TRUE(idle->sent) << "the meter waits for its window before it answers";
        EXPECT_EQ(idle->message.wParam, kIdleResultFollows);
        ASSERT_NE(RequestOf(*idle), nullptr);
        EXPECT_EQ(RequestOf(*idle)->results.size(), 1u);
        EXPECT_EQ(meterWindow_.Pending(), 0u);
    }
}

// A reply that is no reading fails with 14 (received buffer invalid), a meter that sends
// nothing with 17 (not responding), so that a run can tell the operator which it was.
TEST_F(TQ4MeterTest, CorruptedOrMissingRepliesFailWithTheirCodesAndThePortStaysUsable) {
    // "+012X" passes the text check but is no number, so here it fails like the others.
    const struct {
        const char* what;
        std::string reply;
        int code;
    } cases[] = {
        {"letter in the fifth character", "+012X", kErrorReceivedBuffer},
        {"signs only", "+-+-0", kErrorReceivedBuffer},
        {"letter among the first four", "+0A23", kErrorReceivedBuffer},
        {"short reply", "+01", kErrorReceivedBuffer},
        {"silence", "", kErrorNotResponding},
    };
    Identify();
    meter_->SetMeterWindow(meterWindow_.Id());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PostToMeter(WM_METER_MEASURE, MakeRequest(view_.Id(), 1, 1000, 1));
        ASSERT_EQ(pty_.Read(3), BytesOf("TMR"));
        if (!c.reply.empty())
            pty_.Write(BytesOf(c.reply));
        // Moving the clock is needed for the silence case, whose time-out must pass.
        const auto result = testing::WaitAdvancing(view_, WM_METER_RESULT, *clock_);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, c.code));
        const structMeterRequest* request = RequestOf(*result);
        ASSERT_NE(request, nullptr);
        EXPECT_TRUE(request->results.empty()) << "no record from a reply that is no reading";
        EXPECT_EQ(request->status, c.code);
        // On failure the idle notice is posted, not sent, with kIdleFailed and the code in lParam.
        const auto idle = meterWindow_.WaitFor(WM_METER_IDLE, kAnswerPatienceMs);
        ASSERT_TRUE(idle);
        EXPECT_FALSE(idle->sent);
        EXPECT_EQ(idle->message.wParam, kIdleFailed);
        EXPECT_EQ(idle->message.lParam, c.code);
        // The busy notice came for the failed request too.
        EXPECT_TRUE(meterWindow_.WaitFor(WM_METER_BUSY, kAnswerPatienceMs));

        // The next request is read cleanly: whatever was left is purged first.
        PostToMeter(WM_METER_MEASURE, MakeRequest(view_.Id(), 1, 1000, 1));
        ASSERT_EQ(pty_.Read(3), BytesOf("TMR"));
        pty_.Write(BytesOf("+0042"));
        const auto good = Result(view_);
        ASSERT_TRUE(good);
        EXPECT_EQ(ResultCode(good->message.wParam), 0);
        ASSERT_EQ(RequestOf(*good)->results.size(), 1u);
        // "+0042" is 42 x 10^-5, so the mantissa is 4.2.
        EXPECT_DOUBLE_EQ(RequestOf(*good)->results[0].measuredValue.mantissa, 4.2);
        // Drains the remaining notices so the next case's waits see only their own.
        while (meterWindow_.WaitNext(20)) {
        }
    }
}

// No meter window is attached here, so only the view's answer is checked.
TEST_F(TQ4MeterTest, AFailedReadingKeepsTheOthersAndFailsTheRequest) {
    Identify();
    PostToMeter(WM_METER_MEASURE, MakeRequest(view_.Id(), 1, 1000, 3));
    for (const char* reply : {"+0001", "+0X02", "+0003"}) {
        ASSERT_EQ(pty_.Read(3), BytesOf("TMR"));
        pty_.Write(BytesOf(reply));
    }
    const auto result = Result(view_);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, kErrorReceivedBuffer));
    const structMeterRequest* request = RequestOf(*result);
    // The failed reading adds no record, the other two stay in order, and the whole request
    // carries the failure's code.
    ASSERT_EQ(request->results.size(), 2u);
    EXPECT_DOUBLE_EQ(request->results[0].measuredValue.mantissa, 1.0);
    EXPECT_DOUBLE_EQ(request->results[1].measuredValue.mantissa, 3.0);
}

// Zeroing writes "ZR" and reads nothing back; each zeroing still waits out a full read time-out.
TEST_F(TQ4MeterTest, ZeroingSendsZrAndWaitsTheReadTimeOutEachTime) {
    Identify();
    const std::int64_t start = clock_->NowMs();
    PostToMeter(WM_METER_MEASURE, MakeRequest(view_.Id(), kRequestKindZero, 1000, 2));
    const auto result = Result(view_);
    ASSERT_TRUE(result);
    EXPECT_EQ(clock_->NowMs() - start, 2 * 1700) << "1000 x 1.2 + 500 after each ZR";
    // Two zeroings wrote "ZR" twice and no "TMR", and nothing else follows.
    EXPECT_EQ(pty_.Read(4), BytesOf("ZRZR"));
    EXPECT_TRUE(pty_.Read(1, 50).empty());
    EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
    const structMeterRequest* request = RequestOf(*result);
    ASSERT_EQ(request->results.size(), 2u);
    // Each zeroing yields a valid zero reading of the zeroing kind.
    for (const CMeasurement& record : request->results) {
        EXPECT_TRUE(record.measuredValue.IsZero());
        EXPECT_TRUE(record.measuredValue.IsValid());
        EXPECT_EQ(record.kind, kRequestKindZero);
    }
}

// A count of 0 is answered with success and no records, and nothing is written to the port.
TEST_F(TQ4MeterTest, ARequestOfNoReadingsSucceedsAtOnce) {
    Identify();
    PostToMeter(WM_METER_MEASURE, MakeRequest(view_.Id(), 1, 1000, 0));
    const auto result = Result(view_);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
    EXPECT_TRUE(RequestOf(*result)->results.empty());
    EXPECT_TRUE(pty_.Read(1, 50).empty());
}

// When the requester is the meter window itself, the idle notice is posted with kIdleOwnRequest
// and carries the request. No WM_METER_RESULT goes anywhere.
TEST_F(TQ4MeterTest, TheMeterWindowsOwnRequestIsAnsweredOnlyToIt) {
    Identify();
    meter_->SetMeterWindow(meterWindow_.Id());
    PostToMeter(WM_METER_MEASURE, MakeRequest(meterWindow_.Id(), 1, 1000, 1));
    ASSERT_EQ(pty_.Read(3), BytesOf("TMR"));
    pty_.Write(BytesOf("+0005"));
    EXPECT_TRUE(meterWindow_.WaitFor(WM_METER_BUSY, kAnswerPatienceMs));
    const auto idle = meterWindow_.WaitFor(WM_METER_IDLE, kAnswerPatienceMs);
    ASSERT_TRUE(idle);
    EXPECT_FALSE(idle->sent);
    EXPECT_EQ(idle->message.wParam, kIdleOwnRequest);
    ASSERT_NE(RequestOf(*idle), nullptr);
    EXPECT_EQ(RequestOf(*idle)->results.size(), 1u);
    EXPECT_FALSE(meterWindow_.WaitNext(50)) << "no WM_METER_RESULT for the window's own request";
    EXPECT_EQ(view_.Pending(), 0u);
}

// lParam names the new owner. The meter window hears WM_METER_OWNER with wParam 0 on reserve and 1
// on release, and release leaves the owner at 0.
TEST_F(TQ4MeterTest, ReservationAndReleaseTellTheMeterWindow) {
    meter_->SetMeterWindow(meterWindow_.Id());
    ASSERT_TRUE(PostThreadMessage(meter_->ThreadId(), WM_METER_RESERVE, 0,
                                  static_cast<std::int64_t>(view_.Id())));
    const auto reserved = meterWindow_.WaitFor(WM_METER_OWNER, kAnswerPatienceMs);
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->message.wParam, 0u);
    EXPECT_EQ(meter_->GetInfo().owner, view_.Id());
    ASSERT_TRUE(PostThreadMessage(meter_->ThreadId(), WM_METER_RELEASE));
    const auto released = meterWindow_.WaitFor(WM_METER_OWNER, kAnswerPatienceMs);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->message.wParam, 1u);
    EXPECT_EQ(meter_->GetInfo().owner, 0u);
}

// With a meter window the meter hands the countdown over through WM_METER_DELAY_START, carrying
// its thread id and the duration in ms. It answers the view only after WM_METER_DELAY_DONE reaches
// its thread.
TEST_F(TQ4MeterTest, ADelayWithAMeterWindowWaitsForItsCountdown) {
    meter_->SetMeterWindow(meterWindow_.Id());
    PostToMeter(WM_METER_DELAY, MakeRequest(view_.Id(), kRequestKindDelay, 4000, 1));
    const auto start = meterWindow_.WaitFor(WM_METER_DELAY_START, kAnswerPatienceMs);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->message.wParam, meter_->ThreadId());
    EXPECT_EQ(start->message.lParam, 4000);
    EXPECT_FALSE(view_.WaitNext(50)) << "answered before the window's countdown ended";
    ASSERT_TRUE(PostThreadMessage(meter_->ThreadId(), WM_METER_DELAY_DONE));
    const auto result = Result(view_);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
    EXPECT_EQ(RequestOf(*result)->status, -1);
}

// Without a meter window nobody would count a delay down; the meter counts it itself and
// answers success, so that a report's delay step does not fail.
TEST(MeterDelay, WithoutAMeterWindowTheMeterCountsTheDelayItself) {
    auto clock = std::make_shared<CManualClock>(false);  // every wait needs a push
    CMessageProbe view;
    CTQ4Meter meter(clock);
    meter.SetMeterNumber(kNumber);
    ASSERT_TRUE(meter.StartThread());
    const std::int64_t start = clock->NowMs();
    ASSERT_TRUE(
        PostThreadMessage(meter.ThreadId(), WM_METER_DELAY, 0, 0,
                          Payload::Owned(MakeRequest(view.Id(), kRequestKindDelay, 7000, 1))));
    // The test waits until the meter blocks on start + 7000, which shows the delay is timed from
    // the post. Then 6999 must not release it and 7000 must.
    ASSERT_TRUE(clock->WaitForDeadline(start + 7000, kAnswerPatienceMs));
    clock->AdvanceTo(start + 6999);
    EXPECT_FALSE(view.WaitNext(30)) << "answered before the delay was over";
    clock->AdvanceTo(start + 7000);
    const auto result = view.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
    ASSERT_NE(RequestOf(*result), nullptr);
    EXPECT_EQ(RequestOf(*result)->status, -1);
}

// Closing the program must never hang on a meter that went silent in the middle of a
// long reading: StopThread ends the blocked read and the thread at once. Real timings.
TEST(TQ4MeterStop, StopThreadEndsARequestBlockedOnASilentMeter) {
    CPseudoTerminal pty;
    ASSERT_TRUE(pty.Ok());
    CScopedPortMap ports;
    ports.Map(kPort, pty.SlavePath());
    CMessageProbe switchboard(EndpointKind::Thread);
    CMessageProbe view;
    // The system clock gives real timings, so a blocked read would really last its full time-out.
    auto meter = std::make_unique<CTQ4Meter>(std::make_shared<CSystemClock>());
    meter->SetMeterNumber(kNumber);
    ASSERT_TRUE(meter->StartThread());
    EXPECT_FALSE(meter->IsEnded());
    ASSERT_TRUE(PostThreadMessage(meter->ThreadId(), WM_METER_CONNECT, switchboard.Id(), kPort));
    ASSERT_EQ(pty.Read(3), BytesOf("TMR"));
    pty.Write(BytesOf("+0000"));
    // Identification by hand, since this test has no fixture.
    ASSERT_TRUE(switchboard.WaitFor(WM_METER_CONNECTED, kAnswerPatienceMs));

    // 10 s period: the read would wait 500 + 12500 ms.
    ASSERT_TRUE(PostThreadMessage(meter->ThreadId(), WM_METER_MEASURE, 0, 0,
                                  Payload::Owned(MakeRequest(view.Id(), 1, 10000, 1))));
    ASSERT_EQ(pty.Read(3), BytesOf("TMR"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the read is waiting
    const auto start = std::chrono::steady_clock::now();
    // StopThread returns 1 here and must not wait out the pending read.
    EXPECT_EQ(meter->StopThread(), 1);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Under a second, far below the read's time-out.
    EXPECT_LT(elapsed.count(), 1000);
    EXPECT_TRUE(meter->IsEnded());
    EXPECT_FALSE(meter->IsConnected());
    const auto result = view.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(result) << "the interrupted request is still answered";
    // The interrupted request fails with a nonzero code.
    EXPECT_NE(ResultCode(result->message.wParam), 0);
    // Destroyed only after its thread has ended.
    meter.reset();
}

}  // namespace
}  // namespace kestrion
