#include "meters/transport/Rs232Connection.h"

#include <array>
#include <span>
#include <string>
#include <utility>

#include "meters/MeterMessages.h"
#include "meters/Tq6Protocol.h"
#include "meters/transport/ConnectionErrors.h"
#include "platform/Log.h"

namespace kestrion {

namespace {

constexpr char kLogArea[] = "serial";

// One packet trace: "COM3 sent 55 00 00", "COM3 received AB 00 00", "COM3 received
// nothing".
void TracePacket(int port, const char* what, std::span<const std::uint8_t> bytes) {
    KESTRION_LOG(LogLevel::Trace, kLogArea,
                 "COM" + std::to_string(port) + " " + what +
                     (bytes.empty() ? std::string(" nothing") : " " + HexBytes(bytes)));
}

}  // namespace

CRs232Connection::CRs232Connection() : CRs232Connection(CurrentClock()) {}

CRs232Connection::CRs232Connection(std::shared_ptr<IClock> clock)
    : clock_(std::move(clock)),
      rs232_(clock_),
      abort_(CEvent::Mode::ManualReset, false, clock_),
      worker_("WorkerThread") {
    worker_.SetCancelHook([this] { CancelTransaction(); });
}

CRs232Connection::~CRs232Connection() {
    Stop();
}

void CRs232Connection::SetPortSettings(int port, std::uint32_t baud, std::uint16_t parity,
                                       std::uint16_t dataBits, std::uint16_t stopBits) {
    port_ = port;
    baud_ = baud;
    parity_ = parity;
    dataBits_ = dataBits;
    stopBits_ = stopBits;
}

void CRs232Connection::CancelTransaction() {
    abort_.Set();
    rs232_.CancelIo();
}

int CRs232Connection::Start() {
    const int state = worker_.State();
    if (state != CTransportWorker::kNotStarted && state != CTransportWorker::kEnded) {
        return kConnectionSuccess;
    }
    abort_.Reset();
    return worker_.Start() ? kConnectionSuccess : kConnectionFailure;
}

int CRs232Connection::Stop() {
    // The worker cannot be killed; a transaction in progress is cancelled instead (its
    // pauses cut short, a blocked read or write ended), so this returns within the grace
    // period plus a few milliseconds even when the meter has gone silent.
    worker_.Stop();
    if (connected_.load())
        Disconnect();
    return kConnectionSuccess;
}

int CRs232Connection::Connect() {
    rs232_.SetReadTimeout(0);
    const bool open = rs232_.OpenConfigured(port_, baud_, parity_, dataBits_, stopBits_);
    connected_.store(open);
    lastError_.store(open ? kConnectionNoError : rs232_.ErrorCode());
    return open ? kConnectionSuccess : kConnectionFailure;
}

int CRs232Connection::Disconnect() {
    if (rs232_.IsOpen())
        rs232_.Close();
    connected_.store(false);
    return rs232_.IsOpen() ? kConnectionFailure : kConnectionSuccess;
}

int CRs232Connection::WaitIdle(bool wait) {
    if (worker_.IsIdle())
        return 0;
    if (!wait)
        return kWriterWorkerBit;
    return CTransportWorker::WaitAllIdle({&worker_}, *clock_, kIdleWaitRoundMs, kIdleWaitRounds)
               ? 0
               : kWriterWorkerBit;
}

int CRs232Connection::RestartWorkers(int mask) {
    if ((mask & kWriterWorkerBit) == 0)
        return 1;
    lastEndedClean_.store(false);
    const bool restarted = worker_.Restart();
    abort_.Reset();  // the old job is gone; the new worker starts clean
    return restarted ? kConnectionSuccess : kConnectionFailure;
}

int CRs232Connection::Submit(std::shared_ptr<structMeterPacket> packet) {
    if (!packet)
        return kConnectionFailure;
    if (!worker_.IsIdle()) {
        lastError_.store(kErrorBusy);
        return kConnectionFailure;
    }
    rs232_.Purge(RS232::kPurgeRxClear);
    // Output is cleared only after a transaction that broke off: after a clean one it holds
    // nothing but the acknowledgement just written, which a quick next command (a connect's
    // port-letter query follows the texts at once) would otherwise cut off before it is sent.
    if (!lastEndedClean_.exchange(false))
        rs232_.Purge(RS232::kPurgeTxClear);
    // The job holds its own reference: the packet lives until the transaction has ended,
    // whatever the meter thread does with its reference meanwhile.
    const std::uint32_t baud = baud_;
    const int port = port_;
    const bool handed = worker_.Handover(
        [this, packet = std::move(packet), baud, port] { RunTransaction(packet, baud, port); });
    if (!handed) {
        lastError_.store(kErrorBusy);
        return kConnectionFailure;
    }
    return kConnectionSuccess;
}

std::uint32_t CRs232Connection::ReplyTimeoutMs(std::uint32_t replyLength, std::uint32_t baudCode) {
    // Codes at or above BAUD_9600 are the faster rates (BAUD_14400 and up).
    const std::uint32_t perByte = baudCode >= BAUD_9600 ? 10 : 20;
    return perByte * (replyLength + static_cast<std::uint32_t>(kTq6FrameOverhead)) + 100;
}

std::uint32_t CRs232Connection::ReplyPauseMs(std::uint32_t durationMs) {
    return (durationMs < 300 ? 70 : 400) + durationMs;
}

void CRs232Connection::RunTransaction(const std::shared_ptr<structMeterPacket>& packet,
                                      std::uint32_t baudCode, int port) {
    structMeterPacket& p = *packet;
    // Ends the transaction: records a failure code (or keeps the status the acknowledgement
    // gave), tells the completion thread, then sets the done event.
    constexpr int kKeepStatus = 0;
    const auto finish = [&](int failure) {
        if (failure != kKeepStatus)
            p.status.store(failure);
        lastEndedClean_.store(failure == kKeepStatus);
        if (p.completionThread != 0) {
            const bool ok = p.status.load() == kConnectionNoError;
            // A completion thread that has gone simply drops the message and its reference.
            PostThreadMessage(p.completionThread, WM_METER_PACKET_DONE, ok ? 1 : 0, 0,
                              Payload::Shared(packet));
        }
        p.doneEvent.Set();
    };

    // Lengths come from the packet's maker; never send or read beyond the buffers.
    if (const auto refused = CheckTq6PacketLengths(p))
        return finish(*refused);

    const std::span<const std::uint8_t> command(p.command.data(), p.commandLength);
    TracePacket(port, "sent", command);
    if (!rs232_.Write(p.command.data(), p.commandLength))
        return finish(kErrorTransmission);
    if (abort_.PauseUnlessSet(kAckPauseMs))
        return finish(kErrorReceivedBuffer);

    Tq6Acknowledgement ack{};
    rs232_.SetReadTimeout(0);
    const std::size_t ackGot = rs232_.Read(ack.data(), ack.size());
    const std::span<const std::uint8_t> ackReceived(ack.data(), ackGot);
    TracePacket(port, "received", ackReceived);
    // A short or wrong acknowledgement ends the transaction; none at all is a meter that
    // does not answer, or one that has gone.
    if (!TakeTq6Ack(ackReceived, p))
        return finish(ackGot < ack.size() ? rs232_.ReadShortfallCode() : kErrorReceivedBuffer);

    const std::uint32_t n = p.replyLength;
    if (n > 0) {
        if (abort_.PauseUnlessSet(ReplyPauseMs(p.duration)))
            return finish(kErrorReceivedBuffer);
        std::array<std::uint8_t, structMeterPacket::kBufferSize + kTq6FrameOverhead> frame{};
        const std::size_t frameLength = n + kTq6FrameOverhead;
        rs232_.SetReadTimeout(ReplyTimeoutMs(n, baudCode));
        const std::size_t got = rs232_.Read(frame.data(), frameLength);
        rs232_.SetReadTimeout(0);
        const std::span<const std::uint8_t> received(frame.data(), got);
        TracePacket(port, "received", received);
        const auto hostAck = TakeTq6Frame(received, p);
        if (!hostAck)
            return finish(got < frameLength ? rs232_.ReadShortfallCode() : kErrorReceivedBuffer);
        TracePacket(port, "sent", *hostAck);
        if (!rs232_.Write(hostAck->data(), hostAck->size()))
            return finish(kErrorTransmission);
    }
    finish(kKeepStatus);
}

}  // namespace kestrion
