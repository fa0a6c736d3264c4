// Transactions of the USB transport against a simulated second-generation meter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "meters-usb/UsbTestSupport.h"
#include "meters/MeterTestSupport.h"
#include "meters/transport/ConnectionErrors.h"

namespace kestrion::usbtest {
namespace {

using UsbConnectionTest = UsbBusTest;

// Three transactions run in turn on one connection. A status of -1 is what every successful
// transaction in this file ends with.
TEST_F(UsbConnectionTest, PingAndReadsRunAgainstTheMeter) {
    Attach();
    auto ping = Ping();
    Run(ping);
    // Ping asks for no reply bytes, so its acknowledgement is the whole exchange and ackStatus and
    // ackFlags stay 0.
    EXPECT_EQ(ping->status.load(), -1);
    EXPECT_EQ(ping->ackStatus.load(), 0);
    EXPECT_EQ(ping->ackFlags.load(), 0);

    auto texts = ReadTexts();
    Run(texts);
    EXPECT_EQ(texts->status.load(), -1);
    // Records: serial number, hardware version, loader version, technician, model, software.
    const metersim::SimDeviceTexts expected;
    // Each record is a 40-byte field read by TextRecord. Records 1 and 3 are not compared here.
    EXPECT_EQ(TextRecord(*texts, 0), expected.serialNumber);
    EXPECT_EQ(TextRecord(*texts, 2), expected.loaderVersion);
    EXPECT_EQ(TextRecord(*texts, 4), expected.model);
    EXPECT_EQ(TextRecord(*texts, 5), expected.softwareVersion);

    auto letter = ReadPortLetter();
    Run(letter);
    EXPECT_EQ(letter->status.load(), -1);
    // The port-letter read asks for a single reply byte.
    EXPECT_EQ(letter->replyData[0], 'C');

    // Every data reply was acknowledged as good, none as bad.
    EXPECT_EQ(Engine().HostAcksGood(), 2u);
    EXPECT_EQ(Engine().HostAcksBad(), 0u);
    EXPECT_EQ(Engine().CommandsReceived(), 3u);
    // The connection found the simulated backend's in and out pipes rather than some other
    // endpoints.
    EXPECT_EQ(connection_->InPipe().number, CSimulatedUsbBackend::kInPipe);
    EXPECT_EQ(connection_->OutPipe().number, CSimulatedUsbBackend::kOutPipe);
}

TEST_F(UsbConnectionTest, AsynchronousMeasureDeliversTheReadingAndTellsTheMeterThread) {
    Attach();
    Engine().PlaceSample(1.25e-3);
    // Passing meterThread_'s id as the completion endpoint is what makes the connection post
    // WM_METER_PACKET_DONE at the end.
    auto measure = Measure(1, 1000, meterThread_.Id());
    Run(measure);
    ASSERT_EQ(measure->status.load(), -1);
    // The reply words are big-endian; word 2 is not checked.
    EXPECT_EQ(BigEndianWord(*measure, 0), 1u);     // kind
    EXPECT_EQ(BigEndianWord(*measure, 1), 1000u);  // duration
    // Casting to int32 reads the exponent word as signed, so a word of 0xFFFFFFFD gives -3.
    const auto exponent = static_cast<std::int32_t>(BigEndianWord(*measure, 3));
    const auto mantissa = static_cast<std::int32_t>(BigEndianWord(*measure, 4));
    // The value is rebuilt as (mantissa + word5 x 1e-7 + word6 x 1e-14) x 10^exponent. For
    // example, exponent -3, mantissa 1 and word5 = 2500000 would give 1.25 x 1e-3.
    const double value =
        (mantissa + BigEndianWord(*measure, 5) * 1e-7 + BigEndianWord(*measure, 6) * 1e-14) *
        std::pow(10.0, exponent);
    EXPECT_NEAR(value, 1.25e-3, 1e-12);
    EXPECT_EQ(Engine().HostAcksGood(), 1u);

    // The message carries wParam 1 for success and the packet's own address in its payload, so the
    // meter thread can match it to its request. Pending 0 shows only one message was posted.
    auto done = meterThread_.WaitFor(WM_METER_PACKET_DONE, 2000);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->message.wParam, 1u);
    EXPECT_EQ(done->message.payload.Get<structMeterPacket>(), measure.get());
    EXPECT_EQ(meterThread_.Pending(), 0u);
}

// A packet built with completion endpoint 0 finishes without posting any message; 50 ms of real
// time is enough to see that none arrives.
TEST_F(UsbConnectionTest, SynchronousPacketPostsNothing) {
    Attach();
    auto texts = ReadTexts();
    Run(texts);
    EXPECT_FALSE(meterThread_.WaitNext(50));
}

// Each case gives an injected fault and how many times it fires, the meter's status flags, and the
// expected status and ackFlags. The last field says whether a completion message must arrive.
struct AckCase {
    const char* name;
    SimFault fault;
    int faultCount;
    std::uint8_t statusFlags;
    int status;
    int ackFlags;
    bool completionPosted;
};

class UsbAcknowledgementTest : public UsbBusTest, public ::testing::WithParamInterface<AckCase> {};

// Every case names meterThread_ as the completion endpoint. Whether a message arrives therefore
// depends on how far the transaction got, and its wParam is 1 only when the status is -1.
TEST_P(UsbAcknowledgementTest, DeviceTextsTransactionEndsWithTheExpectedStatus) {
    const AckCase& c = GetParam();
    Attach();
    Engine().SetFault(c.fault, c.faultCount);
    Engine().SetStatusFlags(c.statusFlags);
    auto texts = ReadTexts(meterThread_.Id());
    Run(texts);
    EXPECT_EQ(texts->status.load(), c.status);
    EXPECT_EQ(texts->ackFlags.load(), c.ackFlags);
    // When no message is expected, the wait is cut to 50 ms of real time to keep the suite fast.
    auto done = meterThread_.WaitFor(WM_METER_PACKET_DONE, c.completionPosted ? 2000 : 50);
    EXPECT_EQ(done.has_value(), c.completionPosted);
    if (done) {
        EXPECT_EQ(done->message.wParam, c.status == -1 ? 1u : 0u);
    }
}

// The lambda at the end turns each case's name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Faults, UsbAcknowledgementTest,
    ::testing::Values(
        // The meter echoes the command code: the packet ends before its data phase, with
        // its done event and without a completion message.
        AckCase{"WrongAck", SimFault::WrongAck, 1, 0, kErrorReceivedBuffer, 0, false},
        // The data frame's checksum is off: data kept, bad host acknowledgement, 50.
        AckCase{"BadChecksum", SimFault::BadChecksum, 1, 0, kStatusMeterFlagged, 0x82, true},
        // The last byte of the data frame is missing: a short delivery.
        AckCase{"ShortReply", SimFault::ShortReply, 1, 0, kErrorReceivedBuffer, 0, true},
        // The meter flags a condition: 50, but the data phase still runs.
        AckCase{"Flagged", SimFault::Silence, 0, 0x01, kStatusMeterFlagged, 0x01, true}),
    [](const auto& info) { return std::string(info.param.name); });

// This repeats the checksum fault to check the content as well. The serial number is still
// decoded, and exactly one host acknowledgement is bad with none good.
TEST_F(UsbConnectionTest, BadChecksumStillDeliversTheDataAndAcknowledgesItAsBad) {
    Attach();
    Engine().SetFault(SimFault::BadChecksum, 1);
    auto texts = ReadTexts();
    Run(texts);
    EXPECT_EQ(texts->status.load(), kStatusMeterFlagged);
    EXPECT_EQ(TextRecord(*texts, 0), metersim::SimDeviceTexts{}.serialNumber);
    EXPECT_EQ(Engine().HostAcksBad(), 1u);
    EXPECT_EQ(Engine().HostAcksGood(), 0u);
}

// The manual clock moves only when the test moves it. WaitForDeadline waits up to 5000 ms of real
// time for the 250 ms deadline, so the later clock moves cannot happen before the wait is set up.
TEST_F(UsbConnectionTest, MissingAcknowledgementTimesOutAfter250Ms) {
    Attach();
    Engine().SetFault(SimFault::Silence, 1);
    auto ping = Ping(meterThread_.Id());
    ASSERT_EQ(connection_->Submit(ping), kConnectionSuccess);
    ASSERT_TRUE(clock_->WaitForDeadline(250, 5000));
    // At 249 the transaction must still be open, proving the time-out does not fire early; Done
    // polls only 30 ms of real time here.
    clock_->AdvanceTo(249);
    EXPECT_FALSE(Done(ping, 30));
    clock_->AdvanceTo(250);
    ASSERT_TRUE(Done(ping));
    EXPECT_EQ(ping->status.load(), kErrorNotResponding);
    // Ended before its data phase: no completion message.
    EXPECT_FALSE(meterThread_.WaitNext(50));
    EXPECT_TRUE(Eventually([&] { return connection_->IsIdle(); }));
}

// With the same silence, reaching the 250 ms acknowledgement deadline ends this read with -1
// rather than an error code.
TEST_F(UsbConnectionTest, UnacknowledgedPortLetterReadIsNotAnError) {
    Attach();
    Engine().SetFault(SimFault::Silence, 1);
    auto letter = ReadPortLetter();
    ASSERT_EQ(connection_->Submit(letter), kConnectionSuccess);
    ASSERT_TRUE(clock_->WaitForDeadline(250, 5000));
    clock_->AdvanceTo(250);
    ASSERT_TRUE(Done(letter));
    EXPECT_EQ(letter->status.load(), -1);
}

// Each case gives command bytes, reply length, duration and the status expected once the data
// phase times out.
struct DataTimeoutCase {
    std::vector<std::uint8_t> command;
    std::uint32_t reply;
    std::uint32_t duration;
    int status;
};

// The meter acknowledges at 5 ms but its data would come 2 s later: the data phase gives
// up at 5 + duration x 1.5 + 200 ms.
TEST_F(UsbConnectionTest, MissingDataTimesOutAfterOneAndAHalfDurationsPlus200Ms) {
    SimConfig slow = QuietMeter();
    slow.timing.replyDelayMs = 2000;
    Attach(slow);
    const DataTimeoutCase cases[] = {
        {{0x01, 0x00, 0x00}, 240, 400, kErrorNotResponding},  // ends at 5 + 800
        {{0x06, 0x00, 0x00}, 1, 450, -1},                     // ends at 5 + 875, no error
    };
    for (const DataTimeoutCase& c : cases) {
        SCOPED_TRACE(c.duration);
        auto packet = MakePacket(c.command, c.reply, c.duration);
        const std::int64_t start = clock_->NowMs();
        // The end is derived from the connection's own DataTimeoutMs plus the 5 ms
        // acknowledgement. For 400 that is 400 x 1.5 + 200 = 800, so end = start + 805; for 450 it
        // is 675 + 200 = 875, so end = start + 880.
        const std::int64_t end = start + 5 + CUsbConnection::DataTimeoutMs(c.duration);
        ASSERT_EQ(connection_->Submit(packet), kConnectionSuccess);
        ASSERT_TRUE(clock_->WaitForDeadline(end, 5000));
        clock_->AdvanceTo(end - 1);
        EXPECT_FALSE(Done(packet, 30));
        clock_->AdvanceTo(end);
        ASSERT_TRUE(Done(packet));
        // The port-letter read ends with -1 after a data time-out, just as it does after a missing
        // acknowledgement.
        EXPECT_EQ(packet->status.load(), c.status);
        ASSERT_TRUE(Eventually([&] { return connection_->IsIdle(); }));
        // Let the late reply come and go before the next command.
        clock_->Advance(3000);
        Engine().Read();
    }
}

// Setting cancelEvent during the acknowledgement wait ends the transaction with
// kErrorNotResponding before the clock reaches 250. A fresh ping afterwards proves the reader is
// free again.
TEST_F(UsbConnectionTest, CancelEventEndsTheAcknowledgementWaitAtOnce) {
    Attach();
    Engine().SetFault(SimFault::Silence, 1);
    auto ping = Ping();
    ASSERT_EQ(connection_->Submit(ping), kConnectionSuccess);
    ASSERT_TRUE(clock_->WaitForDeadline(250, 5000));
    ping->cancelEvent.Set();
    ASSERT_TRUE(Done(ping));
    EXPECT_EQ(ping->status.load(), kErrorNotResponding);
    EXPECT_LT(clock_->NowMs(), 250);
    // The reader's outstanding read was ended too: the transport is free again.
    EXPECT_TRUE(Eventually([&] { return connection_->IsIdle(); }, 500));
    auto next = Ping();
    Run(next);
    EXPECT_EQ(next->status.load(), -1);
}

TEST_F(UsbConnectionTest, CancelDuringTheDataPhaseReportsTheFailureToTheMeterThread) {
    SimConfig slow = QuietMeter();
    slow.timing.replyDelayMs = 2000;
    Attach(slow);
    auto texts = ReadTexts(meterThread_.Id());
    ASSERT_EQ(connection_->Submit(texts), kConnectionSuccess);
    // 805 is the 5 ms acknowledgement plus DataTimeoutMs(400) = 800, so this deadline existing
    // means the data phase is under way.
    ASSERT_TRUE(clock_->WaitForDeadline(805, 5000));
    texts->cancelEvent.Set();
    ASSERT_TRUE(Done(texts));
    EXPECT_EQ(texts->status.load(), kErrorNotResponding);
    auto done = meterThread_.WaitFor(WM_METER_PACKET_DONE, 2000);
    ASSERT_TRUE(done);
    // Cancelling in the data phase posts a completion with wParam 0, unlike a cancel during the
    // acknowledgement wait.
    EXPECT_EQ(done->message.wParam, 0u);
}

TEST_F(UsbConnectionTest, BusyTransportRefusesASecondPacketAndKeepsTheFirst) {
    Attach();
    Engine().SetFault(SimFault::Silence, 1);
    auto first = Ping();
    ASSERT_EQ(connection_->Submit(first), kConnectionSuccess);
    ASSERT_TRUE(clock_->WaitForDeadline(250, 5000));
    // WaitIdle(false) returns a bitmask of busy workers. While the ping waits, the reader and the
    // writer are both busy.
    EXPECT_EQ(connection_->WaitIdle(false), kReaderWorkerBit | kWriterWorkerBit);
    EXPECT_FALSE(connection_->IsIdle());

    auto second = Ping();
    // The refused packet never reaches the meter (one command received) and its done event is
    // never set, so the caller must not wait on it.
    EXPECT_LT(connection_->Submit(second), 0);
    EXPECT_EQ(connection_->GetErrorCode(), kErrorBusy);
    // A transfer runs: the connection cannot be disconnected.
    EXPECT_LT(connection_->Disconnect(), 0);
    EXPECT_TRUE(connection_->IsConnected());

    clock_->AdvanceTo(250);
    ASSERT_TRUE(Done(first));
    EXPECT_EQ(first->status.load(), kErrorNotResponding);
    EXPECT_FALSE(second->doneEvent.IsSet());
    EXPECT_EQ(Engine().CommandsReceived(), 1u);
    ASSERT_TRUE(Eventually([&] { return connection_->IsIdle(); }));
    EXPECT_EQ(connection_->Disconnect(), kConnectionSuccess);
    EXPECT_FALSE(connection_->IsConnected());
}

// ReadTexts waits 805 ms of clock time for its data, and the unplug comes inside that wait.
TEST_F(UsbConnectionTest, UnplugDuringTheDataPhaseAnswersAndLeaksNothing) {
    SimConfig slow = QuietMeter();
    slow.timing.replyDelayMs = 2000;
    Attach(slow);
    const UsbDeviceHandle device = connection_->DeviceHandle();
    auto texts = ReadTexts(meterThread_.Id());
    // The weak pointer lets the test see the packet freed only once no owner is left.
    std::weak_ptr<structMeterPacket> watch = texts;
    ASSERT_EQ(connection_->Submit(texts), kConnectionSuccess);
    ASSERT_TRUE(clock_->WaitForDeadline(805, 5000));

    backend_->Unplug(meter_);
    // The requester hears of the failure without any time passing, and that the meter went.
    ASSERT_TRUE(Done(texts));
    EXPECT_EQ(texts->status.load(), kErrorDeviceLost);
    EXPECT_LT(clock_->NowMs(), 805);
    auto done = meterThread_.WaitFor(WM_METER_PACKET_DONE, 2000);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->message.wParam, 0u);
    // The switchboard is told which device went.
    auto detach = switchboard_.WaitFor(WM_SB_USB_DEVICE, 2000);
    ASSERT_TRUE(detach);
    EXPECT_EQ(detach->message.wParam, kUsbDeviceDetached);
    EXPECT_EQ(static_cast<UsbDeviceHandle>(detach->message.lParam), device);

    // Later transactions fail at once instead of waiting for time-outs.
    ASSERT_TRUE(Eventually([&] { return connection_->IsIdle(); }));
    auto ping = Ping();
    Run(ping);
    // Once the device is gone, a new ping fails at once with kErrorUsbPipes.
    EXPECT_EQ(ping->status.load(), kErrorUsbPipes);

    // Once the meter lets go of the connection and the messages, the packet is freed.
    EXPECT_EQ(connection_->Stop(), kConnectionSuccess);
    connection_.reset();
    // The done message must be released too, because its payload holds the packet.
    done.reset();
    texts.reset();
    EXPECT_TRUE(watch.expired());
}

// Stop during a silent acknowledgement wait returns within one second of real time, though the
// manual clock never reaches the deadline. It sets the packet's done event and leaves the
// connection disconnected with handle kNoUsbDevice.
TEST_F(UsbConnectionTest, StopEndsASilentTransactionPromptly) {
    Attach();
    Engine().SetFault(SimFault::Silence, 1);
    auto ping = Ping();
    ASSERT_EQ(connection_->Submit(ping), kConnectionSuccess);
    ASSERT_TRUE(clock_->WaitForDeadline(250, 5000));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(connection_->Stop(), kConnectionSuccess);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_TRUE(ping->doneEvent.IsSet());
    EXPECT_FALSE(connection_->IsConnected());
    EXPECT_EQ(connection_->DeviceHandle(), kNoUsbDevice);
}

TEST_F(UsbConnectionTest, RestartedWorkersServeTheNextTransaction) {
    Attach();
    Engine().SetFault(SimFault::Silence, 1);
    auto stuck = Ping();
    ASSERT_EQ(connection_->Submit(stuck), kConnectionSuccess);
    ASSERT_TRUE(clock_->WaitForDeadline(250, 5000));
    // Restarting both workers ends the stuck ping and leaves no busy worker bit, so the next ping
    // runs normally.
    EXPECT_EQ(connection_->RestartWorkers(kReaderWorkerBit | kWriterWorkerBit), kConnectionSuccess);
    EXPECT_TRUE(stuck->doneEvent.IsSet());
    EXPECT_EQ(connection_->WaitIdle(false), 0);
    auto ping = Ping();
    Run(ping);
    EXPECT_EQ(ping->status.load(), -1);
    // With no worker bits given, RestartWorkers returns 1.
    EXPECT_EQ(connection_->RestartWorkers(0), 1);
}

// Each case pairs a fault below the meter protocol with the status the transaction must end with.
struct UsbFaultCase {
    const char* name;
    SimUsbFault fault;
    int status;
};

class UsbDeviceFaultTest : public UsbBusTest, public ::testing::WithParamInterface<UsbFaultCase> {};

// Failures below the meter protocol end the transaction with a code and its done event.
TEST_P(UsbDeviceFaultTest, TransactionEndsWithTheCode) {
    Attach();
    // Each fault fires once, so the second ping meets a healthy device.
    backend_->SetUsbFault(meter_, GetParam().fault, 1);
    auto ping = Ping(meterThread_.Id());
    Run(ping);
    EXPECT_EQ(ping->status.load(), GetParam().status);
    // No completion message is posted for these failures, even though meterThread_ is named.
    EXPECT_FALSE(meterThread_.WaitNext(50));
    // The device itself is fine afterwards.
    auto next = Ping();
    Run(next);
    EXPECT_EQ(next->status.load(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbDeviceFaultTest,
    ::testing::Values(UsbFaultCase{"ShortWrite", SimUsbFault::Write, kErrorTransmission},
                      UsbFaultCase{"NoDescription", SimUsbFault::DeviceInfo, kErrorUsbPipes},
                      UsbFaultCase{"NoPipes", SimUsbFault::NoPipes, kErrorUsbPipes}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbConnectionTest, StartAndConnectNeedADescribedOpenableDevice) {
    Attach();
    CUsbConnection bare(backend_, clock_);
    // Start with no arguments has no device to describe, so it fails with kErrorUsbDescriptor.
    // Connect then fails with kErrorUsbPipes.
    EXPECT_LT(bare.Start(), 0);
    EXPECT_EQ(bare.GetErrorCode(), kErrorUsbDescriptor);
    EXPECT_LT(bare.Connect(), 0);
    EXPECT_EQ(bare.GetErrorCode(), kErrorUsbPipes);

    const UsbDeviceHandle device = connection_->DeviceHandle();
    CUsbConnection described(backend_, clock_);
    backend_->SetUsbFault(meter_, SimUsbFault::DeviceInfo, 1);
    EXPECT_LT(described.Start(device, 1), 0);
    EXPECT_EQ(described.GetErrorCode(), kErrorUsbDescriptor);

    CUsbConnection unopenable(backend_, clock_);
    // Start succeeds here because the DeviceInfo fault fired once and is used up.
    ASSERT_EQ(unopenable.Start(device, 1), kConnectionSuccess);
    // The manager's connection is released here, freeing the device before the Open fault is set.
    connection_.reset();  // releases the device
    backend_->SetUsbFault(meter_, SimUsbFault::Open, 1);
    EXPECT_LT(unopenable.Connect(), 0);
    EXPECT_EQ(unopenable.GetErrorCode(), kErrorUsbPipes);
    EXPECT_FALSE(unopenable.IsConnected());
    // The Open fault fired only once, so a retried Connect succeeds.
    EXPECT_EQ(unopenable.Connect(), kConnectionSuccess);
}

// Every packet each way is traced at Trace in the area "usb", naming the device, with its
// bytes as they went over the bus; at any higher threshold the transport logs nothing.
TEST_F(UsbConnectionTest, PacketsAreTracedWithTheDeviceAndTheirBytes) {
    Attach();
    const std::string device = "device " + std::to_string(connection_->DeviceHandle());
    {
        // The expected order is command out, meter acknowledgement in, data frame in, host
        // acknowledgement out. That is the four packets of one transaction.
        testing::CAreaLog log("usb", LogLevel::Trace);
        auto letter = ReadPortLetter();
        Run(letter);
        ASSERT_EQ(letter->status.load(), -1);
        // The simulated meter answers with its letter 'C' (0x43) in a frame headed by the code.
        EXPECT_EQ(log.Take(), (std::vector<std::string>{
                                  "trace " + device + " sent 06 00 00",
                                  "trace " + device + " received FA 00 00",
                                  "trace " + device + " received 06 00 02 43 43",
                                  "trace " + device + " sent FA 00 00",
                              }));
    }

    // At a Debug threshold, a whole ReadTexts transaction adds no line.
    testing::CAreaLog log("usb", LogLevel::Debug);
    auto texts = ReadTexts();
    Run(texts);
    ASSERT_EQ(texts->status.load(), -1);
    EXPECT_TRUE(log.Take().empty());
}
}  // namespace
}  // namespace kestrion::usbtest
