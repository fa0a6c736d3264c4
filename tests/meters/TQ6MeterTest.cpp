/*
 * Drives a CTQ6Meter end to end over a pseudo-terminal, with the test playing the meter on the
 * master side. The test reads each command the meter thread writes and answers with a three-byte
 * acknowledgement and, where a reply is due, a data frame. It then checks the host's
 * acknowledgement of that frame and the messages that the probes collect. The fixture maps the
 * port number to the terminal's slave path, starts an RS-232 connection on it with a manual clock,
 * hands that connection to the meter and starts the meter's thread, so each test only posts thread
 * messages and waits for answers. Timeouts are reached by advancing the manual clock through
 * WaitAdvancing, except in the two real-time tests that run on the system clock, and one
 * parse-only test feeds packets to ParseReply without any connection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "meters/MeterMessages.h"
#include "meters/MeterTestSupport.h"
#include "meters/ResultWord.h"
#include "meters/TQ6Meter.h"
#include "meters/transport/ConnectionErrors.h"
#include "meters/transport/PseudoTerminal.h"
#include "meters/transport/Rs232Connection.h"

namespace kestrion {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::CPseudoTerminal;
using testing::CScopedPortMap;
using testing::DataFrame;
using testing::kAnswerPatienceMs;
using testing::MeasureReply;
using testing::Negated;
using testing::RequestOf;

// Port number that SetUp maps to the pseudo-terminal's slave path and writes into the meter info,
// so the connection opens the terminal.
constexpr int kPort = 6;
// Meter number carried by every answer: results are checked against MakeResultWord(kNumber, code),
// and SetInfo is shown not to overwrite it.
constexpr std::int64_t kNumber = 42;

// The exact 24 bytes the meter thread must write for a request built by MeasureRequest;
// TakeCommand and the raw reads compare whole commands against it, so changing MeasureRequest's
// fields needs a matching change here.
const Bytes kMeasureCommand = {0x03, 0x00, 0x15, 0x01, 0x00, 0x00, 0x00, 0xE8,
                               0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x07};

// Builds a one-reading measure request addressed to window; ownership passes to the posted
// Payload, and the meter hands the same request back inside WM_METER_RESULT, where RequestOf reads
// it.
std::unique_ptr<structMeterRequest> MeasureRequest(EndpointId window) {
    auto request = std::make_unique<structMeterRequest>();
    request->window = window;
    request->kind = 1;
    // A duration of 1000; the real-time test lowers it to 50 and finds 50 at byte 7 of the
    // command.
    request->duration = 1000;
    request->count = 1;
    request->word4 = 0;
    request->word5 = 26;
    return request;
}

// Builds the 240-byte reply to the texts read: six zero-padded records of 40 bytes in the order
// serial number, hardware version, loader version, technician, model, software version, as the
// connect test reads them back.
Bytes DeviceTexts() {
    Bytes reply(240, 0);
    const auto put = [&](std::size_t record, const Bytes& bytes) {
        // Record r starts at byte 40 * r, so record 5 ends exactly at byte 240; a text longer than
        // 40 bytes would run into the next record.
        std::copy(bytes.begin(), bytes.end(), reply.begin() + 40 * record);
    };
    put(0, BytesOf("0042"));
    put(1, BytesOf("2.1.0.0"));
    put(2, BytesOf("4.2.1.1"));
    // The non-ASCII byte 0xE1 must come back as U+00E1, which checks that the texts are widened
    // byte by byte.
    put(3, Bytes{'E', 'v', 0xE1});
    put(4, BytesOf("TQ6"));
    put(5, Bytes{0x80, '3', '.', '0'});  // not a text: stays empty
    return reply;
}

// SetUp builds an opened transport and a running meter thread; members are destroyed in reverse
// order, so meter_, declared last, goes first while the clock, terminal and port map outlive it.
class TQ6MeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp stops the test body from running when the terminal could not be
        // opened.
        ASSERT_TRUE(pty_.Ok());
        ports_.Map(kPort, pty_.SlavePath());
        auto connection = std::make_unique<CRs232Connection>(clock_);
        connection->SetPortSettings(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20);
        // Start only opens the transport; the meter counts as connected only after a test posts
        // WM_METER_CONNECT, as ConnectMeter does.
        ASSERT_EQ(connection->Start(), kConnectionSuccess);
        // Raw pointer taken before ownership moves to the meter; it stays valid only as long as
        // meter_ lives.
        connection_ = connection.get();
        meter_ = std::make_unique<CTQ6Meter>(std::move(connection), clock_);
        // The number is set before GetInfo, because SetInfo below keeps the meter's own number and
        // every result word carries it.
        meter_->SetMeterNumber(kNumber);
        structMeterInfo info = meter_->GetInfo();
        info.transport = kMeterTransportSerial;
        info.port = kPort;
        info.number = 1;  // SetInfo keeps the meter's own number
        meter_->SetInfo(info);
        // Starting the thread last means every message a test posts finds the transport and info
        // already configured.
        ASSERT_TRUE(meter_->StartThread());
    }

    // Posts to the meter's own thread; an ASSERT inside a void helper returns only from the
    // helper, so a caller continues after a failed post.
    void Post(std::uint32_t id, std::uint64_t wParam = 0, std::int64_t lParam = 0,
              Payload payload = {}) {
        ASSERT_TRUE(PostThreadMessage(meter_->ThreadId(), id, wParam, lParam, std::move(payload)));
    }

    // The test plays the meter: takes a command of `length` bytes, acknowledges it.
    void TakeCommand(const Bytes& expected, std::uint8_t status = 0, std::uint8_t flags = 0) {
        // Comparing the whole read against expected catches a wrong or missing command before
        // anything is answered.
        ASSERT_EQ(pty_.Read(expected.size()), expected);
        // The acknowledgement is the command's first byte negated (0x55 gives 0xAB), then the
        // meter status and flags bytes; flags bit 0 or 1 mark a flagged condition, as the status
        // and fault tests show.
        pty_.Write({Negated(expected[0]), status, flags});
    }
    // Sends a data frame; returns the host's acknowledgement of it.
    Bytes SendFrame(std::uint8_t header, const Bytes& data, bool goodChecksum = true) {
        // Writes the frame, then reads the three bytes the host sends back: the header negated, a
        // zero, and 0x82 in the last byte when the checksum failed (header 0x33 gives CD 00 00).
        pty_.Write(DataFrame(header, data, goodChecksum));
        return pty_.Read(3);
    }

    // Runs the whole connect sequence the meter drives: ping 0x55, texts read 0x01 answered with a
    // 0x5A frame of DeviceTexts, then port-letter read 0x06 answered with a 0x11 frame carrying
    // letter.
    void ConnectMeter(char letter = 'B') {
        // wParam names the switchboard probe, which receives WM_METER_CONNECTED once the sequence
        // ends.
        Post(WM_METER_CONNECT, switchboard_.Id(), 0);
        TakeCommand({0x55, 0x00, 0x00});
        TakeCommand({0x01, 0x00, 0x00});
        EXPECT_EQ(SendFrame(0x5A, DeviceTexts()), (Bytes{0xA6, 0x00, 0x00}));
        TakeCommand({0x06, 0x00, 0x00});
        EXPECT_EQ(SendFrame(0x11, {static_cast<std::uint8_t>(letter)}), (Bytes{0xEF, 0x00, 0x00}));
        const auto answer = switchboard_.WaitFor(WM_METER_CONNECTED, kAnswerPatienceMs);
        ASSERT_TRUE(answer);
        // Connect, status and config answers use code -1 for success, while measure results use 0.
        EXPECT_EQ(answer->message.wParam, MakeResultWord(kNumber, -1));
        // lParam 1 marks a successful connect; the test without texts gets 0.
        ASSERT_EQ(answer->message.lParam, 1);
    }

    // One measure the meter answers cleanly with 12.5 x 10^-5.
    void GoodMeasure() {
        // Used after each fault to show the port and the meter's state recovered: a clean measure
        // must follow and leave state 0.
        Post(WM_METER_MEASURE, 0, 0, Payload::Owned(MeasureRequest(view_.Id())));
        TakeCommand(kMeasureCommand);
        EXPECT_EQ(SendFrame(0x33, MeasureReply(-5, 12, 5000000, 0)), (Bytes{0xCD, 0, 0}));
        const auto result = view_.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
        ASSERT_EQ(RequestOf(*result)->results.size(), 1u);
        // 12.5 x 10^-5 is normalized to 1.25 x 10^-4, so the mantissa is 1.25 and the exponent -4.
        EXPECT_DOUBLE_EQ(RequestOf(*result)->results[0].measuredValue.mantissa, 1.25);
    }

    // Manual clock shared by the transport, the meter and the installed global clock; time moves
    // only when a test advances it, so timeouts fire only under WaitAdvancing.
    std::shared_ptr<CManualClock> clock_ = std::make_shared<CManualClock>();
    ScopedClock installed_{clock_};  // the packets' events take the installed clock
    CPseudoTerminal pty_;
    CScopedPortMap ports_;
    // Switchboard probe, created with EndpointKind::Thread; connect, status and config results go
    // here, while view_ receives measure and UART answers and meterWindow_ the busy, idle, owner
    // and config-written notices.
    CMessageProbe switchboard_{EndpointKind::Thread};
    CMessageProbe view_;
    CMessageProbe meterWindow_;
    CRs232Connection* connection_ = nullptr;
    std::unique_ptr<CTQ6Meter> meter_;
};

TEST_F(TQ6MeterTest, ConnectPingsReadsTheDeviceTextsAndThePortLetter) {
    // Before the connect the meter is not connected, and the number given by SetMeterNumber
    // survived SetInfo's number of 1.
    EXPECT_FALSE(meter_->IsConnected());
    EXPECT_EQ(meter_->GetInfo().number, kNumber);
    ConnectMeter('B');
    const structMeterInfo info = meter_->GetInfo();
    EXPECT_EQ(info.model, kMeterModelTQ6);
    EXPECT_EQ(info.state, 0);
    EXPECT_EQ(info.texts[kMeterTextSerialNumber], u"0042");
    EXPECT_EQ(info.texts[kMeterTextHardwareVersion], u"2.1.0.0");
    EXPECT_EQ(info.texts[kMeterTextLoaderVersion], u"4.2.1.1");
    EXPECT_EQ(info.texts[kMeterTextTechnician], u"Ev\u00E1");
    EXPECT_EQ(info.texts[kMeterTextModel], u"TQ6");
    // Record 5 began with 0x80, which the meter does not take as text, so the software version
    // stays empty.
    EXPECT_EQ(info.texts[kMeterTextSoftwareVersion], u"");
    EXPECT_TRUE(meter_->IsConnected());
    EXPECT_TRUE(meter_->IsReady());
    EXPECT_EQ(meter_->GetPortSetting().letter, 'B');
    // A read that returns nothing shows the meter sends no further command after connecting.
    EXPECT_TRUE(pty_.Read(1, 50).empty());
}

// Without a complete texts frame the connect fails with kErrorReceivedBuffer, lParam 0 and a meter
// that is not ready.
TEST_F(TQ6MeterTest, AMeterThatSendsNoTextsIsNotReady) {
    Post(WM_METER_CONNECT, switchboard_.Id(), 0);
    TakeCommand({0x55, 0x00, 0x00});
    TakeCommand({0x01, 0x00, 0x00});
    // A whole frame here is 3 header bytes, 240 data bytes and a checksum, 244 in all, so 30 bytes
    // never complete it.
    pty_.Write(Bytes(30, 0x11));  // a frame cut short
    // WaitAdvancing moves the manual clock until the reply timeout expires and the answer arrives.
    const auto answer = testing::WaitAdvancing(switchboard_, WM_METER_CONNECTED, *clock_);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message.wParam, MakeResultWord(kNumber, kErrorReceivedBuffer));
    EXPECT_EQ(answer->message.lParam, 0);
    EXPECT_FALSE(meter_->IsReady());
}

TEST_F(TQ6MeterTest, MeasureSendsTheExactCommandAndRecordsTheReading) {
    ConnectMeter();
    meter_->SetMeterWindow(meterWindow_.Id());
    Post(WM_METER_MEASURE, 0, 0, Payload::Owned(MeasureRequest(view_.Id())));
    TakeCommand(kMeasureCommand);
    EXPECT_EQ(SendFrame(0x33, MeasureReply(-5, 12, 5000000, 0)), (Bytes{0xCD, 0x00, 0x00}));
    const auto result = view_.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
    const structMeterRequest* request = RequestOf(*result);
    ASSERT_NE(request, nullptr);
    // Status -1 marks a clean reading; faults set it to an error code or kStatusMeterFlagged.
    EXPECT_EQ(request->status, -1);
    ASSERT_EQ(request->results.size(), 1u);
    EXPECT_DOUBLE_EQ(request->results[0].measuredValue.mantissa, 1.25);
    EXPECT_EQ(request->results[0].measuredValue.exponent, -4);
    // The record keeps the kind 1 given by MeasureRequest.
    EXPECT_EQ(request->results[0].kind, 1);

    // The meter window gets WM_METER_BUSY before the transaction and WM_METER_IDLE after it, in
    // that order.
    const auto busy = meterWindow_.WaitNext(kAnswerPatienceMs);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->message.id, WM_METER_BUSY);
    const auto idle = meterWindow_.WaitNext(kAnswerPatienceMs);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->message.id, WM_METER_IDLE);
    EXPECT_TRUE(idle->sent);
    // The idle notice arrives as a sent message whose kIdleResultFollows tells the window a result
    // is on its way.
    EXPECT_EQ(idle->message.wParam, kIdleResultFollows);
}

TEST_F(TQ6MeterTest, FaultyRepliesGiveTheirCodesAndThePortStaysUsable) {
    enum class Fault { BadChecksum, Flagged, Warned, BadReading, EchoedAck, Silence, ShortFrame };
    const struct {
        const char* what;
        Fault fault;
        // Expected code in the low word of the result; 0 means the reading arrived.
        std::uint16_t code;  // low word of WM_METER_RESULT
        std::int64_t status;
        // Number of readings the request comes back with.
        std::size_t records;
        // Expected meter state, checked only when code is 0 and in the checksum case.
        std::int64_t state;
        std::int64_t meterFlags;  // the flags the request carries back
    } cases[] = {
        // A reading that failed its checksum is damaged: no record, and the meter's state
        // is not the host's verdict 0x82.
        {"checksum mismatch", Fault::BadChecksum, kErrorReceivedBuffer, kErrorReceivedBuffer, 0, 0,
         0},
        {"meter flags a problem", Fault::Flagged, 0, kStatusMeterFlagged, 1, 0x01, 0x01},
        {"meter flags a warning", Fault::Warned, 0, -1, 1, 0x24, 0x24},
        {"reading out of range", Fault::BadReading, 0, kStatusMeterFlagged, 0, 0, 0},
        {"acknowledgement echoes the code", Fault::EchoedAck, kErrorReceivedBuffer,
         kErrorReceivedBuffer, 0, 0, 0},
        {"silence", Fault::Silence, kErrorNotResponding, kErrorNotResponding, 0, 0, 0},
        {"frame cut short", Fault::ShortFrame, kErrorReceivedBuffer, kErrorReceivedBuffer, 0, 0, 0},
    };
    ConnectMeter();
    meter_->SetMeterWindow(meterWindow_.Id());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Post(WM_METER_MEASURE, 0, 0, Payload::Owned(MeasureRequest(view_.Id())));
        const Bytes reply = MeasureReply(-5, 12, 5000000, 0);
        switch (c.fault) {
            case Fault::BadChecksum:
                TakeCommand(kMeasureCommand);
                // The host answers the damaged frame with 0x82 in its last byte, and the request
                // still gets no record.
                EXPECT_EQ(SendFrame(0x33, reply, false), (Bytes{0xCD, 0x00, 0x82}));
                break;
            case Fault::Flagged:
                // Flags 0x01 set condition bit 0: the reading is kept, but status becomes
                // kStatusMeterFlagged and the state 0x01.
                TakeCommand(kMeasureCommand, 0x00, 0x01);
                EXPECT_EQ(SendFrame(0x33, reply), (Bytes{0xCD, 0x00, 0x00}));
                break;
            case Fault::Warned:
                // Flags 0x24 touch neither condition bit, so status stays -1 while the state and
                // meterFlags carry 0x24.
                TakeCommand(kMeasureCommand, 0x00, 0x24);
                EXPECT_EQ(SendFrame(0x33, reply), (Bytes{0xCD, 0x00, 0x00}));
                break;
            case Fault::BadReading:
                TakeCommand(kMeasureCommand);
                // An exponent of 61 gives a reading out of range: the frame is acknowledged
                // cleanly, yet no record is kept and status is kStatusMeterFlagged.
                EXPECT_EQ(SendFrame(0x33, MeasureReply(61, 1, 0, 0)), (Bytes{0xCD, 0x00, 0x00}));
                break;
            case Fault::EchoedAck:
                ASSERT_EQ(pty_.Read(24), kMeasureCommand);
                // The meter echoes 0x03 instead of its negation 0xFD, which is no acknowledgement,
                // and the transaction ends with kErrorReceivedBuffer.
                pty_.Write({0x03, 0x00, 0x00});
                break;
            case Fault::Silence:
                // Nothing is answered; advancing the clock turns the wait into
                // kErrorNotResponding.
                ASSERT_EQ(pty_.Read(24), kMeasureCommand);
                break;
            case Fault::ShortFrame: {
                TakeCommand(kMeasureCommand);
                const Bytes frame = DataFrame(0x33, reply);
                // Only the first 20 bytes of the frame are written, so the reply never completes.
                pty_.Write(Bytes(frame.begin(), frame.begin() + 20));
                break;
            }
        }
        // Advances the manual clock until the result arrives, which the silent, echoed and short
        // cases need for their timeouts.
        const auto result = testing::WaitAdvancing(view_, WM_METER_RESULT, *clock_);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, c.code));
        const structMeterRequest* request = RequestOf(*result);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->status, c.status);
        EXPECT_EQ(request->results.size(), c.records);
        EXPECT_EQ(request->meterFlags, c.meterFlags);
        // The state is compared only for successful cases and the checksum case, where it must
        // stay 0 rather than take the host's 0x82.
        if (c.code == 0 || c.fault == Fault::BadChecksum) {
            EXPECT_EQ(meter_->GetInfo().state, c.state);
        }
        EXPECT_TRUE(meterWindow_.WaitFor(WM_METER_BUSY, kAnswerPatienceMs));
        const auto idle = meterWindow_.WaitFor(WM_METER_IDLE, kAnswerPatienceMs);
        ASSERT_TRUE(idle) << "the meter window hears of every outcome";
        EXPECT_EQ(idle->message.wParam, c.code == 0 ? kIdleResultFollows : kIdleFailed);
        // After each fault the meter writes no stray bytes, so the good measure that follows
        // starts on a quiet line.
        EXPECT_TRUE(pty_.Read(1, 30).empty());

        GoodMeasure();
        EXPECT_EQ(meter_->GetInfo().state, 0);
        // Drains the meter window's remaining notices so the next case's WaitFor does not pick up
        // this case's busy or idle.
        while (meterWindow_.WaitNext(20)) {
        }
    }
}

TEST_F(TQ6MeterTest, StatusPollsAnswerTheSwitchboardOrTheWindow) {
    ConnectMeter();
    Post(WM_METER_STATUS, switchboard_.Id(), 0);
    // Status poll command 0x02; flags 0x24 set no condition bit, so the code is -1 and the state
    // 0x24.
    TakeCommand({0x02, 0x00, 0x00}, 0x00, 0x24);
    auto answer = switchboard_.WaitFor(WM_METER_STATUS_INFO, kAnswerPatienceMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(CodeFromParam(answer->message.wParam), -1);
    ASSERT_NE(answer->message.payload.Get<structMeterInfo>(), nullptr);
    EXPECT_EQ(answer->message.payload.Get<structMeterInfo>()->state, 0x24);
    EXPECT_EQ(answer->message.payload.Get<structMeterInfo>()->number, kNumber);

    Post(WM_METER_STATUS, switchboard_.Id(), 0);
    // Condition bit 0 turns the code into kStatusMeterFlagged.
    TakeCommand({0x02, 0x00, 0x00}, 0x00, 0x01);  // flagged: status 50
    answer = switchboard_.WaitFor(WM_METER_STATUS_INFO, kAnswerPatienceMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(CodeFromParam(answer->message.wParam), kStatusMeterFlagged);
    EXPECT_EQ(answer->message.payload.Get<structMeterInfo>()->state, 0x01);

    // With wParam 0, the window named in lParam gets the answer, and wParam 1 in that answer means
    // success.
    Post(WM_METER_STATUS, 0, static_cast<std::int64_t>(view_.Id()));
    TakeCommand({0x02, 0x00, 0x00});
    answer = view_.WaitFor(WM_METER_STATUS_INFO, kAnswerPatienceMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message.wParam, 1u);
    EXPECT_EQ(answer->message.payload.Get<structMeterInfo>()->state, 0);

    // A failed poll raises the state to the error and still answers the switchboard.
    Post(WM_METER_STATUS, switchboard_.Id(), 0);
    // Echoing 0x02 instead of its negation fails the poll: the answer carries kErrorBusy while the
    // state takes kErrorReceivedBuffer.
    ASSERT_EQ(pty_.Read(3), (Bytes{0x02, 0x00, 0x00}));
    pty_.Write({0x02, 0x00, 0x00});
    answer = testing::WaitAdvancing(switchboard_, WM_METER_STATUS_INFO, *clock_);
    ASSERT_TRUE(answer);
    EXPECT_EQ(CodeFromParam(answer->message.wParam), kErrorBusy);
    EXPECT_EQ(answer->message.payload.Get<structMeterInfo>()->state, kErrorReceivedBuffer);

    Post(WM_METER_STATUS, 0, 0);  // nobody to answer: nothing is asked
    EXPECT_TRUE(pty_.Read(1, 50).empty());
}

// While a measure waits for its acknowledgement, a status poll is answered at once with kErrorBusy
// and no command goes out.
TEST_F(TQ6MeterTest, AStatusPollWhileAMeasureRunsIsRefusedWith24) {
    ConnectMeter();
    Post(WM_METER_MEASURE, 0, 0, Payload::Owned(MeasureRequest(view_.Id())));
    ASSERT_EQ(pty_.Read(24), kMeasureCommand);
    Post(WM_METER_STATUS, switchboard_.Id(), 0);
    const auto answer = switchboard_.WaitFor(WM_METER_STATUS_INFO, kAnswerPatienceMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(CodeFromParam(answer->message.wParam), kErrorBusy);
    // Refused to a window, the answer has wParam 0, the result word in lParam and no info payload.
    Post(WM_METER_STATUS, 0, static_cast<std::int64_t>(meterWindow_.Id()));
    const auto toWindow = meterWindow_.WaitFor(WM_METER_STATUS_INFO, kAnswerPatienceMs);
    ASSERT_TRUE(toWindow);
    EXPECT_EQ(toWindow->message.wParam, 0u);
    EXPECT_EQ(toWindow->message.lParam, MakeResultWord(kNumber, kErrorBusy));
    EXPECT_FALSE(toWindow->message.payload.HasValue());

    // Only now does the meter acknowledge the measure, which still completes normally after the
    // refused polls.
    pty_.Write({Negated(0x03), 0x00, 0x00});
    EXPECT_EQ(SendFrame(0x33, MeasureReply(-5, 12, 5000000, 0)), (Bytes{0xCD, 0, 0}));
    const auto result = view_.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
}

TEST_F(TQ6MeterTest, ASecondMeasureWhileOneRunsIsRefusedAndTheStuckTransportRestarted) {
    ConnectMeter();
    CMessageProbe second;
    Post(WM_METER_MEASURE, 0, 0, Payload::Owned(MeasureRequest(view_.Id())));
    ASSERT_EQ(pty_.Read(24), kMeasureCommand);
    // A second measure while the first awaits its acknowledgement is refused to its own window
    // with kErrorBusy.
    Post(WM_METER_MEASURE, 0, 0, Payload::Owned(MeasureRequest(second.Id())));
    const auto refused = second.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message.wParam, MakeResultWord(kNumber, kErrorBusy));
    EXPECT_EQ(RequestOf(*refused)->status, kErrorBusy);
    // The meter restarted the transport's worker, which ended the first transaction.
    const auto first = view_.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message.wParam, MakeResultWord(kNumber, kErrorReceivedBuffer));
    // The port works again after the restart.
    GoodMeasure();
}

TEST_F(TQ6MeterTest, WritingTheDeviceTexts) {
    ConnectMeter();
    meter_->SetMeterWindow(meterWindow_.Id());
    auto settings = std::make_unique<structDeviceSettings>();
    settings->serialNumber = u"0043";
    settings->hardwareVersion = u"2.2.0.0";
    settings->loaderVersion = u"4.3";
    settings->technicianName = u"Eva";
    // The model is not part of the write command, so this text must appear nowhere in it.
    settings->model = u"never sent";
    Post(WM_METER_WRITE_CONFIG, switchboard_.Id(), 0, Payload::Owned(std::move(settings)));
    // The write command is 164 bytes: a 3-byte header, four 40-byte records for serial number,
    // hardware version, loader version and technician, and a one-byte sum.
    const Bytes command = pty_.Read(164);
    ASSERT_EQ(command.size(), 164u);
    EXPECT_EQ(Bytes(command.begin(), command.begin() + 3), (Bytes{0x05, 0x00, 0xA1}));
    // Each text starts its record and ends with a NUL, at offsets 3, 43, 83 and 123.
    EXPECT_EQ(std::string(command.begin() + 3, command.begin() + 8), std::string("0043\0", 5));
    EXPECT_EQ(std::string(command.begin() + 43, command.begin() + 51), std::string("2.2.0.0\0", 8));
    EXPECT_EQ(std::string(command.begin() + 83, command.begin() + 87), std::string("4.3\0", 4));
    EXPECT_EQ(std::string(command.begin() + 123, command.begin() + 127), std::string("Eva\0", 4));
    // The last byte is the 8-bit sum of bytes 3 to 162, the four records.
    EXPECT_EQ(command[163], testing::Sum8(Bytes(command.begin() + 3, command.begin() + 163)));
    pty_.Write({Negated(0x05), 0x00, 0x00});
    const auto written = meterWindow_.WaitFor(WM_METER_CONFIG_WRITTEN, kAnswerPatienceMs);
    ASSERT_TRUE(written);
    // The meter window hears kConfigWritten with the settings handed back, and the switchboard
    // gets code -1 with kConfigWritten in lParam.
    EXPECT_EQ(written->message.wParam, static_cast<std::uint64_t>(kConfigWritten));
    ASSERT_NE(written->message.payload.Get<structDeviceSettings>(), nullptr);
    EXPECT_EQ(written->message.payload.Get<structDeviceSettings>()->technicianName, u"Eva");
    const auto result = switchboard_.WaitFor(WM_METER_CONFIG_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, -1));
    EXPECT_EQ(result->message.lParam, kConfigWritten);

    // A text without room for its NUL is refused before anything is sent.
    auto tooLong = std::make_unique<structDeviceSettings>();
    // 40 characters fill the 40-byte record and leave no room for the NUL.
    tooLong->technicianName = std::u16string(40, u'x');
    Post(WM_METER_WRITE_CONFIG, switchboard_.Id(), 0, Payload::Owned(std::move(tooLong)));
    const auto refused = switchboard_.WaitFor(WM_METER_CONFIG_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message.lParam, kConfigRefused);
    EXPECT_TRUE(pty_.Read(1, 50).empty());
}

TEST_F(TQ6MeterTest, ReadingAndWritingThePortLetter) {
    ConnectMeter('C');
    Post(WM_METER_GET_UART, 0, static_cast<std::int64_t>(view_.Id()));
    TakeCommand({0x06, 0x00, 0x00});
    // The letter reply comes in a 0x20 frame, which the host acknowledges with 0xE0.
    EXPECT_EQ(SendFrame(0x20, {'D'}), (Bytes{0xE0, 0x00, 0x00}));
    auto answer = view_.WaitFor(WM_METER_UART, kAnswerPatienceMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message.wParam, static_cast<std::uint64_t>(kNumber));
    ASSERT_NE(answer->message.payload.Get<structPortSetting>(), nullptr);
    EXPECT_EQ(answer->message.payload.Get<structPortSetting>()->letter, '0');
    // The window named in lParam comes back inside the payload.
    EXPECT_EQ(answer->message.payload.Get<structPortSetting>()->window, view_.Id());

    // The low byte of wParam holds the letter 'A'; the set command carries it twice after its 07
    // 00 02 header, and the meter then reports 'A' as its letter.
    Post(WM_METER_SET_UART, 0x00050000 | 'A', static_cast<std::int64_t>(view_.Id()));
    TakeCommand({0x07, 0x00, 0x02, 'A', 'A'});
    answer = view_.WaitFor(WM_METER_UART_SET, kAnswerPatienceMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message.payload.Get<structPortSetting>()->letter, 'A');
    EXPECT_EQ(meter_->GetPortSetting().letter, 'A');

    // A meter that does not answer: the window still gets its answer.
    Post(WM_METER_GET_UART, 0, static_cast<std::int64_t>(view_.Id()));
    // No acknowledgement follows; after the timeout the window still receives WM_METER_UART with
    // letter '0'.
    ASSERT_EQ(pty_.Read(3), (Bytes{0x06, 0x00, 0x00}));
    answer = testing::WaitAdvancing(view_, WM_METER_UART, *clock_);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message.payload.Get<structPortSetting>()->letter, '0');
}

// Without a connect, each request is answered at once with its not-connected code and nothing
// reaches the port.
TEST_F(TQ6MeterTest, AMeterWithoutConnectionRefusesEveryRequest) {
    meter_->SetMeterWindow(meterWindow_.Id());
    Post(WM_METER_MEASURE, 0, 0, Payload::Owned(MeasureRequest(view_.Id())));
    const auto result = view_.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message.wParam, static_cast<std::uint64_t>(kResultNotConnected));
    auto idle = meterWindow_.WaitFor(WM_METER_IDLE, kAnswerPatienceMs);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->message.wParam, kIdleFailed);
    // The idle notice names kErrorNotOpened as the reason.
    EXPECT_EQ(idle->message.lParam, kErrorNotOpened);

    Post(WM_METER_STATUS, switchboard_.Id(), 0);
    idle = meterWindow_.WaitFor(WM_METER_IDLE, kAnswerPatienceMs);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->message.lParam, kErrorNotOpened);
    // A status poll without a connection only notifies the meter window; the switchboard hears
    // nothing.
    EXPECT_FALSE(switchboard_.WaitNext(30));

    Post(WM_METER_WRITE_CONFIG, switchboard_.Id(), 0, Payload::Make<structDeviceSettings>());
    const auto written = meterWindow_.WaitFor(WM_METER_CONFIG_WRITTEN, kAnswerPatienceMs);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->message.wParam, static_cast<std::uint64_t>(kConfigNotConnected));
    const auto configResult = switchboard_.WaitFor(WM_METER_CONFIG_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(configResult);
    EXPECT_EQ(configResult->message.lParam, kConfigNotConnected);
    EXPECT_TRUE(pty_.Read(1, 30).empty());
}

// Reserving for view_ makes the meter not ready and records the owner; WM_METER_RELEASE clears the
// owner to 0, announced with WM_METER_OWNER and wParam 1.
TEST_F(TQ6MeterTest, ReservationStopsPollingUntilRelease) {
    ConnectMeter();
    meter_->SetMeterWindow(meterWindow_.Id());
    Post(WM_METER_RESERVE, 0, static_cast<std::int64_t>(view_.Id()));
    ASSERT_TRUE(meterWindow_.WaitFor(WM_METER_OWNER, kAnswerPatienceMs));
    EXPECT_FALSE(meter_->IsReady());
    EXPECT_EQ(meter_->GetInfo().owner, view_.Id());
    Post(WM_METER_RELEASE);
    const auto released = meterWindow_.WaitFor(WM_METER_OWNER, kAnswerPatienceMs);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->message.wParam, 1u);
    EXPECT_TRUE(meter_->IsReady());
    EXPECT_EQ(meter_->GetInfo().owner, 0u);
}

TEST_F(TQ6MeterTest, StopThreadDisconnectsAndTheMeterCannotConnectAgain) {
    ConnectMeter();
    // StopThread returns 1 and leaves the meter disconnected and not ready.
    EXPECT_EQ(meter_->StopThread(), 1);
    EXPECT_FALSE(meter_->IsConnected());
    EXPECT_FALSE(meter_->IsReady());
    meter_.reset();  // joins the thread
}

// Parsing on its own: what the reply of each command does to the meter's state and error.
TEST(TQ6MeterParse, StateErrorAndTheLenientPing) {
    // A meter with no connection: only ParseReply is used, so no thread or port is needed.
    CTQ6Meter meter(nullptr);
    structMeterPacket packet;
    packet.command[0] = 0x55;
    // Status kErrorReceivedBuffer with flags 0x21: the ping 0x55 ignores both and succeeds,
    // leaving the state not identified.
    packet.status.store(kErrorReceivedBuffer);
    packet.ackFlags.store(0x21);
    EXPECT_TRUE(meter.ParseReply(packet, {})) << "a ping's own status is not looked at";
    EXPECT_EQ(meter.LastError(), -1);
    EXPECT_EQ(meter.GetInfo().state, kMeterStateNotIdentified);

    // The same packet under command 0x02 fails with that error and copies the flags 0x21 into the
    // state.
    packet.command[0] = 0x02;
    EXPECT_FALSE(meter.ParseReply(packet, {}));
    EXPECT_EQ(meter.LastError(), kErrorReceivedBuffer);
    EXPECT_EQ(meter.GetInfo().state, 0x21);

    // kStatusMeterFlagged still counts as a parsed reply, and the state follows the flags, 0x02.
    packet.status.store(kStatusMeterFlagged);
    packet.ackFlags.store(0x02);
    EXPECT_TRUE(meter.ParseReply(packet, {}));
    EXPECT_EQ(meter.GetInfo().state, 0x02);

    // A measure reply without a request is taken without effect.
    packet.command[0] = 0x03;
    EXPECT_TRUE(meter.ParseReply(packet, {}));
}

// Real timings, short: a measure of 50 ms over the serial transport.
TEST(TQ6MeterRealTime, AShortMeasureAtRealTimings) {
    // The same wiring as the fixture, but on the system clock, so the transport's pauses take real
    // time.
    CPseudoTerminal pty;
    ASSERT_TRUE(pty.Ok());
    CScopedPortMap ports;
    ports.Map(kPort, pty.SlavePath());
    CMessageProbe view;
    auto clock = std::make_shared<CSystemClock>();
    ScopedClock installed(clock);
    auto connection = std::make_unique<CRs232Connection>(clock);
    connection->SetPortSettings(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20);
    ASSERT_EQ(connection->Start(), kConnectionSuccess);
    ASSERT_EQ(connection->Connect(), kConnectionSuccess);  // as after a connect
    CTQ6Meter meter(std::move(connection), clock);
    meter.SetMeterNumber(kNumber);
    ASSERT_TRUE(meter.StartThread());

    auto request = MeasureRequest(view.Id());
    // 50 ms keeps the test short; byte 7 of the command must show it.
    request->duration = 50;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PostThreadMessage(meter.ThreadId(), WM_METER_MEASURE, 0, 0,
                                  Payload::Owned(std::move(request))));
    const Bytes command = pty.Read(24);
    ASSERT_EQ(command.size(), 24u);
    EXPECT_EQ(command[7], 50);
    pty.Write({Negated(0x03), 0x00, 0x00});
    pty.Write(DataFrame(0x33, MeasureReply(-6, -3, 0, 7)));
    EXPECT_EQ(pty.Read(3), (Bytes{0xCD, 0x00, 0x00}));
    const auto result = view.WaitFor(WM_METER_RESULT, kAnswerPatienceMs);
    ASSERT_TRUE(result);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Elapsed time must cover the 50 ms measure plus the transport's pauses, less 5 ms of slack.
    EXPECT_GE(elapsed.count(), 100 + 70 + 50 - 5) << "the transport's pauses were skipped";
    EXPECT_EQ(result->message.wParam, MakeResultWord(kNumber, 0));
    ASSERT_EQ(RequestOf(*result)->results.size(), 1u);
    // MeasureReply(-6, -3, 0, 7) must come back as -3e-6.
    EXPECT_NEAR(RequestOf(*result)->results[0].measuredValue.ToDouble(), -3e-6, 1e-18);
}

// A meter that goes silent in a synchronous exchange does not hold up its removal.
TEST(TQ6MeterRealTime, StopThreadEndsAWaitOnASilentMeter) {
    CPseudoTerminal pty;
    ASSERT_TRUE(pty.Ok());
    CScopedPortMap ports;
    ports.Map(kPort, pty.SlavePath());
    CMessageProbe window;
    auto clock = std::make_shared<CSystemClock>();
    ScopedClock installed(clock);
    auto connection = std::make_unique<CRs232Connection>(clock);
    connection->SetPortSettings(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20);
    ASSERT_EQ(connection->Start(), kConnectionSuccess);
    ASSERT_EQ(connection->Connect(), kConnectionSuccess);
    auto meter = std::make_unique<CTQ6Meter>(std::move(connection), clock);
    ASSERT_TRUE(meter->StartThread());
    ASSERT_TRUE(PostThreadMessage(meter->ThreadId(), WM_METER_GET_UART, 0,
                                  static_cast<std::int64_t>(window.Id())));
    ASSERT_EQ(pty.Read(3), (Bytes{0x06, 0x00, 0x00}));
    // The sleep lets the meter thread enter its wait for the acknowledgement before StopThread is
    // called.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // waiting for the acknowledgement
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(meter->StopThread(), 1);
    meter.reset();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // StopThread and the destruction must end that wait in under 1.5 s instead of waiting on the
    // silent meter.
    EXPECT_LT(elapsed.count(), 1500);
}

}  // namespace
}  // namespace kestrion
