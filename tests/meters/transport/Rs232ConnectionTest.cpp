/*
 * Drives CRs232Connection against a pseudo-terminal whose slave end is mapped to logical port 5,
 * while each test plays the meter on the other end: it reads what the transport sent and writes
 * the meter's answer back. A test builds a packet with MakePacket and hands it to Submit, then
 * checks the bytes on the wire. It then waits for the WM_METER_PACKET_DONE message in the
 * completion_ probe, whose wParam is 1 for success and 0 for failure, and reads the status fields
 * left in the packet. Manual clocks let pauses and time-outs be stepped exactly; the system clock
 * is used where real blocking reads or real timings are the point. A busy connection refuses new
 * work, so tests wait for idle before each further Submit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "meters/MeterMessages.h"
#include "meters/MeterTestSupport.h"
#include "meters/transport/ConnectionErrors.h"
#include "meters/transport/PseudoTerminal.h"
#include "meters/transport/Rs232Connection.h"
#include "meters/transport/SerialSettings.h"
#include "platform/Clock.h"
#include "platform/MessageProbe.h"

namespace kestrion {
namespace {

using testing::Bytes;
using testing::CAreaLog;
using testing::CPseudoTerminal;
using testing::CScopedPortMap;

constexpr int kPort = 5;
// Bounds every real-time wait in these tests so that a broken transport fails the test instead of
// hanging it.
constexpr std::int64_t kPatienceMs = 2000;  // real time; only reached when a test fails

// Measures on the steady clock, independently of whatever clock the connection was given.
std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

// Two's-complement negation mod 256: 0x01 gives 0xFF, 0x02 gives 0xFE, 0x55 gives 0xAB and 0x5A
// gives 0xA6. 0 stays 0 because 0x100 truncates to 0. The meter's acknowledgement starts with the
// negated command code, and the host answers a reply header with its negated first byte.
std::uint8_t Negated(std::uint8_t byte) {
    return static_cast<std::uint8_t>(0x100 - byte);
}

// Accumulates in unsigned int so nothing overflows, then keeps the low byte: the data below sums
// to 0x145 and gives 0x45.
std::uint8_t Sum(const Bytes& bytes) {
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Waits in real time for the worker to turn idle (it does so just after the completion
// message goes out); a fake clock would let WaitIdle's polls pass in no real time at all.
bool BecomesIdle(const IConnection& connection) {
    const auto start = std::chrono::steady_clock::now();
    while (!connection.IsIdle()) {
        if (ElapsedMs(start) > kPatienceMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The command is copied into the packet's fixed command array, so it must fit there. A completion
// id of 0 names no receiver, as in the tests that want no completion message for a packet.
std::shared_ptr<structMeterPacket> MakePacket(const Bytes& command, std::uint32_t replyLength,
                                              std::uint32_t duration, EndpointId completion) {
    auto packet = std::make_shared<structMeterPacket>();
    std::copy(command.begin(), command.end(), packet->command.begin());
    packet->commandLength = static_cast<std::uint32_t>(command.size());
    packet->replyLength = replyLength;
    packet->duration = duration;
    packet->completionThread = completion;
    return packet;
}

class Rs232ConnectionTest : public ::testing::Test {
protected:
    // The ASSERT stops the test when no pseudo-terminal could be made. The map makes opening port
    // 5 open the terminal's slave path.
    void SetUp() override {
        ASSERT_TRUE(pty_.Ok());
        ports_.Map(kPort, pty_.SlavePath());
    }

    // Start comes before Connect, so the worker exists to take submissions. EXPECT instead of
    // ASSERT lets the helper still return the connection when a step fails. The baud rate defaults
    // to 9600.
    std::unique_ptr<CRs232Connection> Connected(std::shared_ptr<IClock> clock,
                                                std::uint32_t baud = BAUD_9600) {
        auto connection = std::make_unique<CRs232Connection>(std::move(clock));
        connection->SetPortSettings(kPort, baud, PARITY_NONE, DATABITS_8, STOPBITS_20);
        EXPECT_EQ(connection->Start(), kConnectionSuccess);
        EXPECT_EQ(connection->Connect(), kConnectionSuccess);
        EXPECT_TRUE(connection->IsConnected());
        return connection;
    }

    // The completion message for `packet`; its wParam, or -1 when none came.
    int CompletionFor(const std::shared_ptr<structMeterPacket>& packet) {
        // Blocks up to kPatienceMs on the probe for the next completion message.
        auto done = completion_.WaitFor(WM_METER_PACKET_DONE, kPatienceMs);
        if (!done)
            return -1;
        // Checks that the message carries this very packet, so a stray completion from another
        // packet is caught.
        EXPECT_EQ(done->message.payload.Get<structMeterPacket>(), packet.get());
        return static_cast<int>(done->message.wParam);
    }

    CPseudoTerminal pty_;
    CScopedPortMap ports_;
    // Thread-kind endpoint whose Id() is put into packets as their completion receiver.
    CMessageProbe completion_{EndpointKind::Thread};
};

TEST_F(Rs232ConnectionTest, CommandWithoutReplyAtRealTimings) {
    // Real clock: the elapsed-time check below needs the pause to take real time.
    auto connection = Connected(std::make_shared<CSystemClock>());
    auto packet = MakePacket({0x55, 0x00, 0x00}, 0, 200, completion_.Id());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(connection->Submit(packet), kConnectionSuccess);
    EXPECT_EQ(pty_.Read(3), (Bytes{0x55, 0x00, 0x00}));
    // Acknowledgement AB (0x55 negated), then status byte 0x07, then flags 0x00. These land in
    // ackStatus and ackFlags.
    pty_.Write({0xAB, 0x07, 0x00});
    EXPECT_EQ(CompletionFor(packet), 1);
    // 95 ms leaves timer slack on the 100 ms pause that comes before the acknowledgement read.
    EXPECT_GE(ElapsedMs(start), 95) << "the acknowledgement was read before its pause";
    EXPECT_TRUE(packet->doneEvent.Wait(kPatienceMs));
    EXPECT_EQ(packet->status.load(), kConnectionNoError);
    EXPECT_EQ(packet->ackStatus.load(), 0x07);
    EXPECT_EQ(packet->ackFlags.load(), 0x00);
    // A one-byte read with a 100 ms time-out; an empty result means the host sent no
    // acknowledgement of its own.
    EXPECT_TRUE(pty_.Read(1, 100).empty()) << "nothing may follow a reply-less command";
    // WaitIdle returns 0 once no worker is busy.
    EXPECT_EQ(connection->WaitIdle(true), 0);
}

TEST_F(Rs232ConnectionTest, DataReplyChecksumAndMeterFlags) {
    const Bytes data = {0x10, 0x20, 0x30, 0xF0, 0x05};  // sum 0x45 (mod 256)
    // Each case sets the meter's flags byte and whether the checksum is right. A failed checksum
    // or flag bit 0 or 1 gives kStatusMeterFlagged and wParam 0. With a failed checksum, ackFlags
    // holds 0x82 whatever the meter sent (cases 2 and 4). Bit 2 (0x04) passes into ackFlags and
    // still counts as success.
    const struct {
        const char* what;
        std::uint8_t flags;
        bool goodChecksum;
        int status;
        int ackFlags;
        int wParam;
    } cases[] = {
        {"clean reply", 0x00, true, kConnectionNoError, 0x00, 1},
        {"checksum mismatch", 0x00, false, kStatusMeterFlagged, 0x82, 0},
        {"meter flags bit 0", 0x01, true, kStatusMeterFlagged, 0x01, 0},
        {"meter flags bit 1 and a bad checksum", 0x02, false, kStatusMeterFlagged, 0x82, 0},
        {"other flag bits are no problem", 0x04, true, kConnectionNoError, 0x04, 1},
    };
    auto clock = std::make_shared<CManualClock>();  // pauses pass at once
    auto connection = Connected(clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A reply length of 5 matches the data bytes, and each case uses a fresh packet.
        auto packet = MakePacket({0x01, 0x00, 0x00}, static_cast<std::uint32_t>(data.size()), 400,
                                 completion_.Id());
        ASSERT_EQ(connection->Submit(packet), kConnectionSuccess);
        ASSERT_EQ(pty_.Read(3), (Bytes{0x01, 0x00, 0x00}));
        // FF is 0x01 negated, 0x33 becomes ackStatus, and 5A 00 05 is a header whose last byte is
        // the data length.
        Bytes reply = {0xFF, 0x33, c.flags, 0x5A, 0x00, 0x05};  // acknowledgement, header
        reply.insert(reply.end(), data.begin(), data.end());
        // A good checksum is 0x45; adding 1 makes it 0x46 for the mismatch cases.
        reply.push_back(static_cast<std::uint8_t>(Sum(data) + (c.goodChecksum ? 0 : 1)));
        pty_.Write(reply);
        // The host answers with A6 00 and then its checksum verdict: 0x00 when it matched, 0x82
        // when not. The meter's own flags are not echoed here.
        EXPECT_EQ(pty_.Read(3), (Bytes{Negated(0x5A), 0x00,
                                       static_cast<std::uint8_t>(c.goodChecksum ? 0 : 0x82)}));
        EXPECT_EQ(CompletionFor(packet), c.wParam);
        EXPECT_EQ(packet->status.load(), c.status);
        EXPECT_EQ(packet->ackFlags.load(), c.ackFlags);
        EXPECT_EQ(packet->ackStatus.load(), 0x33);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), packet->replyData.begin()))
            << "the data must be delivered even when the checksum fails";
        // The next loop iteration submits again, and a busy connection would refuse it.
        ASSERT_TRUE(BecomesIdle(*connection));
    }
}

// The meter waits for the host's acknowledgement of its reply; a command that follows at once
// (a connect's port-letter query follows the texts) must not clear it from the output first.
TEST_F(Rs232ConnectionTest, TheHostAcknowledgementSurvivesACommandThatFollowsAtOnce) {
    // A manual clock so the 100 ms pause passes without real waiting.
    auto connection = Connected(std::make_shared<CManualClock>());
    // No completion receiver, so the probe later holds only the letter query's message.
    auto texts = MakePacket({0x01, 0x00, 0x00}, 2, 0, 0);
    ASSERT_EQ(connection->Submit(texts), kConnectionSuccess);
    ASSERT_EQ(pty_.Read(3), (Bytes{0x01, 0x00, 0x00}));
    // 0x83 is 0x41 + 0x42, so the host accepts this reply and sends A6 00 00.
    pty_.Write({0xFF, 0x00, 0x00, 0x5A, 0x00, 0x02, 0x41, 0x42, 0x83});
    // The next command goes out the moment the worker is free, as the meter thread sends it,
    // while the acknowledgement may still be on its way to the other end.
    const auto start = std::chrono::steady_clock::now();
    // Spins without sleeping so the next command is submitted as early as possible after the
    // worker frees.
    while (!connection->IsIdle() && ElapsedMs(start) < kPatienceMs) {
    }
    ASSERT_EQ(texts->status.load(), kConnectionNoError);
    auto letter = MakePacket({0x06, 0x00, 0x00}, 0, 0, completion_.Id());
    ASSERT_EQ(connection->Submit(letter), kConnectionSuccess);
    // Reading all six bytes at once checks the order: the host acknowledgement A6 00 00 arrives
    // whole, and the new command 06 00 00 follows it.
    EXPECT_EQ(pty_.Read(6), (Bytes{0xA6, 0x00, 0x00, 0x06, 0x00, 0x00}));
    pty_.Write({0xFA, 0x00, 0x00});
    EXPECT_EQ(CompletionFor(letter), 1);
}

// A wrong acknowledgement is a damaged answer (14), none at all a meter that does not
// answer (17).
TEST_F(Rs232ConnectionTest, WrongAcknowledgementFailsWith14AndAMissingOneWith17) {
    auto clock = std::make_shared<CManualClock>();
    auto connection = Connected(clock);

    // The meter echoes the command code instead of its negation.
    auto echoed = MakePacket({0x02, 0x00, 0x00}, 4, 200, completion_.Id());
    ASSERT_EQ(connection->Submit(echoed), kConnectionSuccess);
    ASSERT_EQ(pty_.Read(3), (Bytes{0x02, 0x00, 0x00}));
    pty_.Write({0x02, 0x00, 0x00});
    EXPECT_EQ(CompletionFor(echoed), 0);
    EXPECT_EQ(echoed->status.load(), kErrorReceivedBuffer);
    // -1 shows that no acknowledgement status was taken from the wrong answer.
    EXPECT_EQ(echoed->ackStatus.load(), -1);
    EXPECT_TRUE(pty_.Read(1, 50).empty()) << "no host acknowledgement after a wrong one";
    ASSERT_TRUE(BecomesIdle(*connection));

    // The meter stays silent: 3 bytes at 100 ms each, after the 100 ms pause.
    auto silent = MakePacket({0x02, 0x00, 0x00}, 0, 200, completion_.Id());
    // Deadlines are measured from the manual clock's current time, which earlier transactions may
    // have moved.
    const std::int64_t start = clock->NowMs();
    ASSERT_EQ(connection->Submit(silent), kConnectionSuccess);
    ASSERT_EQ(pty_.Read(3).size(), 3u);
    // Waits until the worker has set its read deadline at start + 400 before moving time, so the
    // advance cannot slip past a read that is not yet waiting.
    ASSERT_TRUE(clock->WaitForDeadline(start + 100 + 300, kPatienceMs))
        << ::testing::PrintToString(clock->Deadlines());
    // One ms short of the deadline. The 20 ms of real sleep gives the worker time to react if it
    // wrongly gave up, and WaitIdle(false) being non-zero shows it is still busy.
    clock->AdvanceTo(start + 100 + 299);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(connection->WaitIdle(false) != 0) << "gave up before 300 ms";
    // Reaching the deadline ends the acknowledgement read, and the packet fails with
    // kErrorNotResponding.
    clock->AdvanceTo(start + 100 + 300);
    EXPECT_EQ(CompletionFor(silent), 0);
    EXPECT_EQ(silent->status.load(), kErrorNotResponding);
    EXPECT_TRUE(connection->IsConnected()) << "the port stays open after a failed transaction";
}

TEST_F(Rs232ConnectionTest, PausesAndTimeOutsOfADataTransaction) {
    // pause is the wait after the acknowledgement before the data read starts, and constant is the
    // read-time-out constant the port gets for that read. For the first case the deadlines are
    // 100, then 100 + 800 = 900, then 900 + 100 × (240 + 4) + 2540 = 27840.
    const struct {
        std::uint32_t baud;
        std::uint32_t replyLength, duration;
        std::int64_t pause, constant;
    } cases[] = {
        {BAUD_9600, 240, 400, 800, 2540}, {BAUD_1200, 240, 400, 800, 4980},
        {BAUD_9600, 28, 299, 369, 420},   {BAUD_115200, 1, 450, 850, 150},
        {BAUD_4800, 1, 0, 70, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        // Each case gets its own clock and connection, so deadlines start at 0 and the port opens
        // at that case's baud rate.
        auto clock = std::make_shared<CManualClock>(false);  // every wait needs a push
        auto connection = Connected(clock, c.baud);
        auto packet = MakePacket({0x06, 0x00, 0x00}, c.replyLength, c.duration, completion_.Id());
        ASSERT_EQ(connection->Submit(packet), kConnectionSuccess);
        ASSERT_EQ(pty_.Read(3).size(), 3u);

        // The first deadline is the 100 ms pause. The acknowledgement is written before time
        // moves, so its read is satisfied at once.
        ASSERT_TRUE(clock->WaitForDeadline(100, kPatienceMs));
        pty_.Write({0xFA, 0x00, 0x00});
        clock->AdvanceTo(100);

        const std::int64_t pauseEnd = 100 + c.pause;
        ASSERT_TRUE(clock->WaitForDeadline(pauseEnd, kPatienceMs))
            << ::testing::PrintToString(clock->Deadlines());
        clock->AdvanceTo(pauseEnd);

        const std::int64_t readEnd = pauseEnd + 100 * (c.replyLength + 4) + c.constant;
        ASSERT_TRUE(clock->WaitForDeadline(readEnd, kPatienceMs))
            << ::testing::PrintToString(clock->Deadlines());
        // While the data read waits, the port's read-time-out constant equals the case's value.
        EXPECT_EQ(connection->Port().ReadTimeout(), c.constant);
        // Header 7E 00 00, then replyLength bytes of 0x01, then a checksum equal to replyLength
        // mod 256 (240 gives 0xF0, 28 gives 0x1C).
        Bytes frame = {0x7E, 0x00, 0x00};
        frame.resize(3 + c.replyLength, 0x01);
        frame.push_back(static_cast<std::uint8_t>(c.replyLength));
        pty_.Write(frame);
        // 0x82 is 0x7E negated, and the trailing 00 marks a matching checksum.
        EXPECT_EQ(pty_.Read(3), (Bytes{Negated(0x7E), 0x00, 0x00}));
        EXPECT_EQ(CompletionFor(packet), 1);
        ASSERT_TRUE(BecomesIdle(*connection));
        EXPECT_EQ(connection->Port().ReadTimeout(), 0u) << "the time-out constant was not restored";
    }
}

TEST_F(Rs232ConnectionTest, SubmitWhileBusyIsRefusedAndLeavesTheRunningTransactionAlone) {
    // The manual clock stays unmoved, so the first transaction waits for its acknowledgement as
    // long as the test needs.
    auto connection = Connected(std::make_shared<CManualClock>());
    auto first = MakePacket({0x02, 0x00, 0x00}, 0, 200, completion_.Id());
    auto second = MakePacket({0x55, 0x00, 0x00}, 0, 200, completion_.Id());
    ASSERT_EQ(connection->Submit(first), kConnectionSuccess);
    // Refused at once, with GetErrorCode giving the reason.
    EXPECT_EQ(connection->Submit(second), kConnectionFailure);
    EXPECT_EQ(connection->GetErrorCode(), kErrorBusy);
    // WaitIdle(false) reports the busy writer's bit right away instead of 0.
    EXPECT_EQ(connection->WaitIdle(false), kWriterWorkerBit);
    // 39 polls of 5 ms pass on the fake clock, well within the 300 ms acknowledgement wait.
    EXPECT_EQ(connection->WaitIdle(true), kWriterWorkerBit);
    EXPECT_FALSE(connection->IsIdle());

    EXPECT_EQ(pty_.Read(3), (Bytes{0x02, 0x00, 0x00}));
    // Only the first command's three bytes went out; a 50 ms read finds nothing more.
    EXPECT_TRUE(pty_.Read(1, 50).empty()) << "the refused command reached the wire";
    // FE is 0x02 negated, and status 0x01 ends up in ackStatus.
    pty_.Write({0xFE, 0x01, 0x00});
    EXPECT_EQ(CompletionFor(first), 1);
    EXPECT_EQ(first->ackStatus.load(), 0x01);
    // The refused packet produced no completion message of its own.
    EXPECT_EQ(completion_.Pending(), 0u);

    ASSERT_TRUE(BecomesIdle(*connection));
    // The same packet is accepted once the connection is idle again.
    ASSERT_EQ(connection->Submit(second), kConnectionSuccess);
    EXPECT_EQ(pty_.Read(3), (Bytes{0x55, 0x00, 0x00}));
    pty_.Write({0xAB, 0x00, 0x00});
    EXPECT_EQ(CompletionFor(second), 1);
}

TEST_F(Rs232ConnectionTest, ClosingNeverHangsOnASilentMeter) {
    // The same stuck transaction is ended once through Stop and once through the destructor.
    for (const bool byDestruction : {false, true}) {
        SCOPED_TRACE(byDestruction ? "destroyed" : "stopped");
        // A real clock makes the read below a true blocking read that closing has to interrupt.
        auto connection = Connected(std::make_shared<CSystemClock>());
        // The meter acknowledges and then never sends its 240 bytes: a read of about 27 s.
        auto packet = MakePacket({0x01, 0x00, 0x00}, 240, 0, completion_.Id());
        ASSERT_EQ(connection->Submit(packet), kConnectionSuccess);
        ASSERT_EQ(pty_.Read(3).size(), 3u);
        pty_.Write({0xFF, 0x00, 0x00});
        // 250 real ms lets the worker get past the pause and into the long data read.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_FALSE(connection->IsIdle());

        const auto start = std::chrono::steady_clock::now();
        if (byDestruction) {
            connection.reset();
        } else {
            EXPECT_EQ(connection->Stop(), kConnectionSuccess);
            EXPECT_FALSE(connection->IsConnected());
            EXPECT_FALSE(connection->Port().IsOpen());
        }
        // Far below the read's 27 s, so closing cut the read short.
        EXPECT_LT(ElapsedMs(start), 1000);
        // The cut-short packet still gets its completion, marked failed, and its doneEvent is
        // already set when closing returns.
        EXPECT_EQ(CompletionFor(packet), 0);
        EXPECT_EQ(packet->status.load(), kErrorReceivedBuffer);
        EXPECT_TRUE(packet->doneEvent.Wait(0));
    }
}

TEST_F(Rs232ConnectionTest, PacketLeftToTheTransportIsFreedOnceByWhoeverFinishesLast) {
    enum class Receiver { Alive, Gone, None };
    for (const Receiver receiver : {Receiver::Alive, Receiver::Gone, Receiver::None}) {
        SCOPED_TRACE(static_cast<int>(receiver));
        auto connection = Connected(std::make_shared<CManualClock>());
        // Shared into the deleter, so the count outlives the packet it counts.
        auto frees = std::make_shared<std::atomic<int>>(0);
        CMessageProbe meterThread(EndpointKind::Thread);
        // Gone: the receiver closes before the submit, so the completion cannot be delivered to
        // it.
        if (receiver == Receiver::Gone)
            meterThread.Close();
        // The deleter counts deletions, so any double free or leak shows in frees.
        std::shared_ptr<structMeterPacket> packet(new structMeterPacket,
                                                  [frees](structMeterPacket* p) {
                                                      ++*frees;
                                                      delete p;
                                                  });
        packet->command[0] = 0x55;
        packet->commandLength = 3;
        // None: id 0, so no completion is addressed at all.
        packet->completionThread = receiver == Receiver::None ? 0 : meterThread.Id();
        ASSERT_EQ(connection->Submit(packet), kConnectionSuccess);
        // The meter thread gives up on the busy transport and lets go of its reference.
        std::weak_ptr<structMeterPacket> watch = packet;
        // Once the test drops its own reference, only the transport keeps the packet alive.
        packet.reset();
        EXPECT_EQ(frees->load(), 0) << "freed while the worker still uses it";

        ASSERT_EQ(pty_.Read(3).size(), 3u);
        pty_.Write({0xAB, 0x00, 0x00});
        if (receiver == Receiver::Alive) {
            // Moving the payload out of the message keeps the message's reference to the packet
            // after the worker has finished.
            Payload held;
            if (auto done = meterThread.WaitFor(WM_METER_PACKET_DONE, kPatienceMs)) {
                held = std::move(done->message.payload);
            }
            ASSERT_TRUE(held.Holds<structMeterPacket>());
            ASSERT_TRUE(BecomesIdle(*connection));
            EXPECT_EQ(frees->load(), 0) << "the completion message must keep it alive";
            // Dropping the held payload leaves the worker's reference as the last one.
            held.Reset();
        } else {
            ASSERT_TRUE(BecomesIdle(*connection));
        }
        // The worker's reference goes with its job, just after the job reports idle.
        const auto start = std::chrono::steady_clock::now();
        while (!watch.expired() && ElapsedMs(start) < kPatienceMs) std::this_thread::yield();
        // Exactly one deletion in each of the three cases.
        EXPECT_EQ(frees->load(), 1);
    }
}

TEST_F(Rs232ConnectionTest, RestartingAStuckWorkerGivesAWorkingTransport) {
    auto connection = Connected(std::make_shared<CSystemClock>());
    EXPECT_EQ(connection->RestartWorkers(kReaderWorkerBit), 1) << "no reader on a serial port";
    // The meter will acknowledge and then never send its 240 bytes, which leaves the writer stuck
    // in a read.
    auto stuck = MakePacket({0x01, 0x00, 0x00}, 240, 0, completion_.Id());
    ASSERT_EQ(connection->Submit(stuck), kConnectionSuccess);
    ASSERT_EQ(pty_.Read(3).size(), 3u);
    pty_.Write({0xFF, 0x00, 0x00});
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(connection->WaitIdle(false), kWriterWorkerBit);

    const auto start = std::chrono::steady_clock::now();
    // RestartWorkers must replace the stuck writer within a second, without waiting out the read.
    EXPECT_EQ(connection->RestartWorkers(kWriterWorkerBit), kConnectionSuccess);
    EXPECT_LT(ElapsedMs(start), 1000);
    // The abandoned packet is completed as failed.
    EXPECT_EQ(CompletionFor(stuck), 0);
    EXPECT_TRUE(connection->IsIdle());

    // The replacement worker carries out a full transaction on the same open port.
    auto ping = MakePacket({0x55, 0x00, 0x00}, 0, 200, completion_.Id());
    ASSERT_EQ(connection->Submit(ping), kConnectionSuccess);
    EXPECT_EQ(pty_.Read(3), (Bytes{0x55, 0x00, 0x00}));
    pty_.Write({0xAB, 0x00, 0x00});
    EXPECT_EQ(CompletionFor(ping), 1);
}

TEST_F(Rs232ConnectionTest, ConnectReportsWhyThePortCannotBeUsed) {
    // Built without a clock and never started, so only Connect's own checks are exercised.
    CRs232Connection missing;
    missing.SetPortSettings(kPort + 1, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20);
    // Mapped after SetPortSettings; the mapping only needs to exist when Connect opens the port.
    ports_.Map(kPort + 1, "/nonexistent/tty");
    EXPECT_EQ(missing.Connect(), kConnectionFailure);
    EXPECT_FALSE(missing.IsConnected());
    EXPECT_EQ(missing.GetErrorCode(), kErrorOpenFailed);

    CRs232Connection badBaud;
    // A baud value Connect refuses, leaving kErrorBaudRate and no open port.
    badBaud.SetPortSettings(kPort, 0x0C00, PARITY_NONE, DATABITS_8, STOPBITS_20);
    EXPECT_EQ(badBaud.Connect(), kConnectionFailure);
    EXPECT_EQ(badBaud.GetErrorCode(), kErrorBaudRate);
    EXPECT_FALSE(badBaud.Port().IsOpen());

    // Without a started worker nothing can be submitted.
    auto packet = MakePacket({0x55, 0x00, 0x00}, 0, 200, completion_.Id());
    // Submit fails with kErrorBusy here too, and WaitIdle(false) reports the writer bit although
    // nothing runs.
    EXPECT_EQ(badBaud.Submit(packet), kConnectionFailure);
    EXPECT_EQ(badBaud.GetErrorCode(), kErrorBusy);
    EXPECT_EQ(badBaud.WaitIdle(false), kWriterWorkerBit);
}

TEST_F(Rs232ConnectionTest, LengthsBeyondThePacketBuffersAreRefusedUnsent) {
    auto connection = Connected(std::make_shared<CManualClock>());
    const struct {
        std::uint32_t commandLength, replyLength;
        int status;
    } cases[] = {
        {0, 0, kErrorTransmission},
        {513, 0, kErrorTransmission},
        {3, 513, kErrorReceivedBuffer},
    };
    for (const auto& c : cases) {
        // MakePacket's command is three bytes; the length is then overwritten with the value under
        // test.
        auto packet = MakePacket({0x55, 0x00, 0x00}, c.replyLength, 200, completion_.Id());
        packet->commandLength = c.commandLength;
        // Submit accepts the packet. The length check happens in the transaction and is reported
        // only through the completion.
        ASSERT_EQ(connection->Submit(packet), kConnectionSuccess);
        EXPECT_EQ(CompletionFor(packet), 0);
        EXPECT_EQ(packet->status.load(), c.status);
        // Nothing reaches the wire for a refused length.
        EXPECT_TRUE(pty_.Read(1, 30).empty());
        ASSERT_TRUE(BecomesIdle(*connection));
    }
}

// Every packet each way is traced at Trace in the area "serial", naming the port, with its
// bytes as they went over the wire; at any higher threshold the transport logs nothing.
TEST_F(Rs232ConnectionTest, PacketsAreTracedWithThePortAndTheirBytes) {
    auto clock = std::make_shared<CManualClock>();
    auto connection = Connected(clock);
    {
        // Captures the "serial" area at Trace until the end of this block, so the second half runs
        // under a new capture.
        CAreaLog log("serial", LogLevel::Trace);
        auto texts = MakePacket({0x01, 0x00, 0x00}, 2, 0, completion_.Id());
        ASSERT_EQ(connection->Submit(texts), kConnectionSuccess);
        ASSERT_EQ(pty_.Read(3), (Bytes{0x01, 0x00, 0x00}));
        // The data 41 42 sum to 0x83, so 0x84 is off by one and the host answers with verdict
        // 0x82.
        pty_.Write({0xFF, 0x33, 0x00, 0x5A, 0x00, 0x03, 0x41, 0x42, 0x84});  // checksum off
        EXPECT_EQ(pty_.Read(3), (Bytes{0xA6, 0x00, 0x82}));
        EXPECT_EQ(CompletionFor(texts), 0);
        ASSERT_TRUE(BecomesIdle(*connection));

        // An acknowledgement that never comes: its read gives up after 300 ms.
        auto ping = MakePacket({0x55, 0x00, 0x00}, 0, 200, completion_.Id());
        const std::int64_t start = clock->NowMs();
        ASSERT_EQ(connection->Submit(ping), kConnectionSuccess);
        ASSERT_EQ(pty_.Read(3).size(), 3u);
        // The acknowledgement read ends at start + 100 ms pause + 300 ms.
        ASSERT_TRUE(clock->WaitForDeadline(start + 100 + 300, kPatienceMs));
        clock->AdvanceTo(start + 100 + 300);
        EXPECT_EQ(CompletionFor(ping), 0);
        ASSERT_TRUE(BecomesIdle(*connection));
        // The acknowledgement is logged as its own three-byte receive and the rest of the frame as
        // one line. The port is named COM5 after kPort, and the timed-out read logs "received
        // nothing".
        EXPECT_EQ(log.Take(), (std::vector<std::string>{
                                  "trace COM5 sent 01 00 00",
                                  "trace COM5 received FF 33 00",
                                  "trace COM5 received 5A 00 03 41 42 84",
                                  "trace COM5 sent A6 00 82",
                                  "trace COM5 sent 55 00 00",
                                  "trace COM5 received nothing",
                              }));
    }

    // A Debug threshold, with a transaction that completes cleanly.
    CAreaLog log("serial", LogLevel::Debug);
    auto texts = MakePacket({0x01, 0x00, 0x00}, 2, 0, completion_.Id());
    ASSERT_EQ(connection->Submit(texts), kConnectionSuccess);
    ASSERT_EQ(pty_.Read(3).size(), 3u);
    pty_.Write({0xFF, 0x00, 0x00, 0x5A, 0x00, 0x03, 0x41, 0x42, 0x83});
    EXPECT_EQ(pty_.Read(3), (Bytes{0xA6, 0x00, 0x00}));
    EXPECT_EQ(CompletionFor(texts), 1);
    ASSERT_TRUE(BecomesIdle(*connection));
    EXPECT_TRUE(log.Take().empty());
}
}  // namespace
}  // namespace kestrion
