#include "meters/transport/UsbConnection.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "meters/MeterMessages.h"
#include "meters/transport/ConnectionErrors.h"
#include "platform/Log.h"

namespace kestrion {

namespace {

constexpr char kLogArea[] = "usb";

}  // namespace

CUsbConnection::CUsbConnection(std::shared_ptr<IUsbBackend> backend, std::shared_ptr<IClock> clock)
    : clock_(clock ? std::move(clock) : CurrentClock()),
      backend_(std::move(backend)),
      abort_(CEvent::Mode::ManualReset, false, clock_),
      reader_("ReaderThread"),
      writer_("WorkerThread") {
    ApplyUsbDebugEnvironment();
    writer_.SetCancelHook([this] {
        abort_.Set();
        CancelTransfers();
    });
    reader_.SetCancelHook([this] { CancelTransfers(); });
}

CUsbConnection::~CUsbConnection() {
    Stop();
}

bool CUsbConnection::WorkerBusy(const CTransportWorker& worker) {
    const int state = worker.State();
    return state == CTransportWorker::kBusy || state == CTransportWorker::kStarting;
}

bool CUsbConnection::WorkerRunning(const CTransportWorker& worker) {
    const int state = worker.State();
    return state != CTransportWorker::kNotStarted && state != CTransportWorker::kEnded;
}

void CUsbConnection::CancelTransfers() {
    const UsbDeviceHandle device = device_.load();
    if (backend_ && device != kNoUsbDevice)
        backend_->CancelTransfers(device);
}

int CUsbConnection::Start(UsbDeviceHandle device, std::size_t deviceCount) {
    device_.store(device);
    deviceCount_.store(deviceCount);
    return Start();
}

int CUsbConnection::Start() {
    const UsbDeviceHandle device = device_.load();
    structUsbDeviceInfo info;
    if (!backend_ || device == kNoUsbDevice || backend_->GetDeviceInfo(device, info) != kUsbOk) {
        lastError_.store(kErrorUsbDescriptor);
        return kConnectionFailure;
    }
    abort_.Reset();
    if (!WorkerRunning(writer_))
        writer_.Start();
    if (!WorkerRunning(reader_))
        reader_.Start();
    return WorkerRunning(reader_) ? kConnectionSuccess : kConnectionFailure;
}

int CUsbConnection::Stop() {
    // A transaction in progress is told to give up first (its waits end, its transfers are
    // cancelled), so stopping takes milliseconds even when the meter has gone silent.
    abort_.Set();
    CancelTransfers();
    writer_.Stop();
    reader_.Stop();
    // No worker is left to be busy, so nothing can hold the connection open.
    connected_.store(false);
    if (const UsbDeviceHandle device = device_.exchange(kNoUsbDevice);
        backend_ && device != kNoUsbDevice) {
        backend_->Close(device);
        clock_->SleepMs(kStopPauseMs);
    }
    return kConnectionSuccess;
}

int CUsbConnection::Connect() {
    const UsbDeviceHandle device = device_.load();
    if (!backend_ || device == kNoUsbDevice || backend_->Open(device) != kUsbOk) {
        lastError_.store(kErrorUsbPipes);
        return kConnectionFailure;
    }
    connected_.store(true);
    return kConnectionSuccess;
}

int CUsbConnection::Disconnect() {
    if (WorkerBusy(writer_) || WorkerBusy(reader_))
        return kConnectionFailure;
    connected_.store(false);
    return kConnectionSuccess;
}

int CUsbConnection::WaitIdle(bool wait) {
    const auto busyBits = [this] {
        return (reader_.IsIdle() ? 0 : kReaderWorkerBit) |
               (writer_.IsIdle() ? 0 : kWriterWorkerBit);
    };
    const int bits = busyBits();
    if (bits == 0 || !wait)
        return bits;
    CTransportWorker::WaitAllIdle({&reader_, &writer_}, *clock_, kIdleWaitRoundMs, kIdleWaitRounds);
    return busyBits();
}

int CUsbConnection::RestartWorkers(int mask) {
    if ((mask & (kReaderWorkerBit | kWriterWorkerBit)) == 0)
        return 1;
    // The stuck transaction is made to give up before its workers are replaced.
    abort_.Set();
    bool restarted = true;
    if ((mask & kReaderWorkerBit) != 0)
        restarted = reader_.Restart() && restarted;
    if ((mask & kWriterWorkerBit) != 0)
        restarted = writer_.Restart() && restarted;
    abort_.Reset();
    return restarted ? kConnectionSuccess : kConnectionFailure;
}

int CUsbConnection::Submit(std::shared_ptr<structMeterPacket> packet) {
    if (!packet)
        return kConnectionFailure;
    // A reader still busy with an earlier read would leave the new command's
    // acknowledgement unread, so it counts as busy as much as the writer.
    if (!writer_.IsIdle() || !reader_.IsIdle()) {
        lastError_.store(kErrorBusy);
        return kConnectionFailure;
    }
    const bool handed =
        writer_.Handover([this, packet = std::move(packet)] { RunTransaction(packet); });
    if (!handed) {
        lastError_.store(kErrorBusy);
        return kConnectionFailure;
    }
    return kConnectionSuccess;
}

structUsbPipe CUsbConnection::InPipe() const {
    std::lock_guard lock(pipesMutex_);
    return inPipe_;
}

structUsbPipe CUsbConnection::OutPipe() const {
    std::lock_guard lock(pipesMutex_);
    return outPipe_;
}

bool CUsbConnection::LookUpPipes(structUsbPipe& in, structUsbPipe& out) {
    structUsbDeviceInfo info;
    if (backend_->GetDeviceInfo(device_.load(), info) != kUsbOk)
        return false;
    bool haveIn = false;
    bool haveOut = false;
    for (const structUsbInterface& interface : info.interfaces) {
        for (const structUsbPipe& pipe : interface.pipes) {
            if (!haveIn && pipe.direction == kUsbPipeIn) {
                in = pipe;
                haveIn = true;
            } else if (!haveOut && pipe.direction == kUsbPipeOut) {
                out = pipe;
                haveOut = true;
            }
        }
    }
    std::lock_guard lock(pipesMutex_);
    inPipe_ = haveIn ? in : structUsbPipe{};
    outPipe_ = haveOut ? out : structUsbPipe{};
    return haveIn && haveOut;
}

bool CUsbConnection::HandReadJob(const std::shared_ptr<structReadJob>& job, std::uint8_t pipe) {
    return reader_.Handover([this, job, pipe] {
        // The read ends when the writer's wait does, however late this thread got to it.
        const std::int64_t left = std::max<std::int64_t>(job->deadlineMs - clock_->NowMs(), 0);
        std::size_t transferred = 0;
        job->result = backend_->Transfer(device_.load(), pipe, true, job->buffer.data(),
                                         job->wanted, transferred, left);
        job->transferred = transferred <= job->wanted ? transferred : job->wanted;
        job->done = job->transferred == job->wanted;
        job->finished.Set();
    });
}

int CUsbConnection::ReadFailureCode(const structReadJob& job, int otherwise) {
    return job.result == kUsbErrorNoDevice ? kErrorDeviceLost : otherwise;
}

CUsbConnection::ReadOutcome CUsbConnection::AwaitRead(structMeterPacket& packet,
                                                      const std::shared_ptr<structReadJob>& job,
                                                      std::int64_t timeoutMs) {
    // abort_ comes first: its clock is the connection's, and a stop wins over the rest.
    const int woke =
        job ? CEvent::WaitAny({&abort_, &packet.cancelEvent, &job->finished}, timeoutMs)
            : CEvent::WaitAny({&abort_, &packet.cancelEvent}, timeoutMs);
    if (woke == 0 || woke == 1)
        return ReadOutcome::Cancelled;
    if (woke < 0)
        return ReadOutcome::TimedOut;
    if (job->done)
        return ReadOutcome::Complete;
    // Nothing at all within the read's own time-out is the meter not answering, whichever
    // of the two equal time-outs ran out first; part of an answer is a broken one.
    return job->transferred == 0 ? ReadOutcome::Nothing : ReadOutcome::Short;
}

void CUsbConnection::SettleReader(bool cancelFirst) {
    if (reader_.IsIdle())
        return;
    if (!cancelFirst) {
        // The read has ended (its job said so); the reader is only finishing up.
        const int woke = CEvent::WaitAny({&abort_, &reader_.DoneEvent()}, kReaderGraceMs);
        if (woke >= 0 || reader_.IsIdle())
            return;
    }
    // End the read. A cancel can come just before the reader's transfer begins, so it is
    // repeated until the reader is free, for at most the grace period of real time. A stop
    // or restart ends this at once: the worker's own shutdown then deals with the reader.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReaderGraceMs);
    while (!reader_.IsIdle() && !abort_.IsSet() && std::chrono::steady_clock::now() < end) {
        CancelTransfers();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string CUsbConnection::DeviceText() const {
    return "device " + std::to_string(device_.load());
}

void CUsbConnection::TraceRead(const structReadJob& job, ReadOutcome outcome) const {
    if (!LogEnabled(LogLevel::Trace))
        return;
    std::string text = DeviceText() + " received ";
    switch (outcome) {
        case ReadOutcome::Complete:
        case ReadOutcome::Short:
            // The reader has finished with the job: its bytes may be read.
            text += HexBytes(std::span<const std::uint8_t>(job.buffer.data(), job.transferred));
            break;
        case ReadOutcome::Nothing:
            text += "nothing";
            break;
        case ReadOutcome::Cancelled:
            text += "nothing (cancelled)";
            break;
        case ReadOutcome::TimedOut:
            text += "nothing (timed out)";
            break;
    }
    LogWrite(LogLevel::Trace, kLogArea, text);
}

std::size_t CUsbConnection::WriteOut(std::uint8_t pipe, std::uint8_t* data, std::size_t length) {
    KESTRION_LOG(LogLevel::Trace, kLogArea,
                 DeviceText() + " sent " + HexBytes(std::span<const std::uint8_t>(data, length)));
    std::size_t transferred = 0;
    if (backend_->Transfer(device_.load(), pipe, false, data, length, transferred,
                           kWriteTimeoutMs) != kUsbOk) {
        return 0;
    }
    return transferred;
}

void CUsbConnection::RunTransaction(const std::shared_ptr<structMeterPacket>& packet) {
    structMeterPacket& p = *packet;
    // Lengths come from the packet's maker; never send or read beyond the buffers.
    if (const auto refused = CheckTq6PacketLengths(p)) {
        p.status.store(*refused);
        p.doneEvent.Set();
        return;
    }
    // A device that cannot describe its pipes fails the transaction with 22 and still ends
    // it, so that a waiting meter never takes an untouched packet for a success.
    structUsbPipe in;
    structUsbPipe out;
    if (!LookUpPipes(in, out)) {
        p.status.store(kErrorUsbPipes);
        p.doneEvent.Set();
        return;
    }
    const std::uint8_t code = p.command[0];
    const bool silentAllowed = code == kSilentCommand;

    // The acknowledgement read is under way before the command goes out, so that no byte
    // of the answer can be missed.
    auto ackJob = std::make_shared<structReadJob>(kTq6AckLength, kAckTimeoutMs, clock_);
    if (!reader_.IsIdle() || !HandReadJob(ackJob, in.number))
        ackJob.reset();

    if (WriteOut(out.number, p.command.data(), p.commandLength) < p.commandLength) {
        p.status.store(kErrorTransmission);
        SettleReader(true);
        p.doneEvent.Set();
        return;
    }

    bool ackGood = false;
    const ReadOutcome ack = AwaitRead(p, ackJob, kAckTimeoutMs);
    if (ackJob)
        TraceRead(*ackJob, ack);
    switch (ack) {
        case ReadOutcome::Complete:
            ackGood =
                TakeTq6Ack(std::span<const std::uint8_t>(ackJob->buffer.data(), kTq6AckLength), p);
            if (!ackGood)
                p.status.store(kErrorReceivedBuffer);
            break;
        case ReadOutcome::Short:
            p.status.store(ReadFailureCode(*ackJob, kErrorReceivedBuffer));
            break;
        case ReadOutcome::Nothing:
            if (!silentAllowed)
                p.status.store(ReadFailureCode(*ackJob, kErrorNotResponding));
            break;
        case ReadOutcome::Cancelled:
        case ReadOutcome::TimedOut:
            if (!silentAllowed)
                p.status.store(kErrorNotResponding);
            break;
    }
    SettleReader(ack == ReadOutcome::Cancelled || ack == ReadOutcome::TimedOut);

    // Unlike the serial transport, a USB packet whose acknowledgement failed (wrong, short
    // or missing) ends here with its done event alone, without WM_METER_PACKET_DONE: a
    // completion thread learns of the failure only by its own wait (a measure's requester
    // by its time-out). And a port-setting letter read that the meter leaves unanswered
    // keeps status -1. That is what the meter thread and the switchboard have always seen of
    // a USB meter, so the shared framing (Tq6Protocol) leaves both to this transport.
    const std::uint32_t n = p.replyLength;
    if (ackGood && n > 0) {
        const std::int64_t timeout = DataTimeoutMs(p.duration);
        auto dataJob = std::make_shared<structReadJob>(n + kTq6FrameOverhead, timeout, clock_);
        if (!HandReadJob(dataJob, in.number)) {
            p.status.store(kErrorAsyncTransfer);
            p.doneEvent.Set();
            return;
        }
        const ReadOutcome data = AwaitRead(p, dataJob, timeout);
        TraceRead(*dataJob, data);
        if (data == ReadOutcome::Complete) {
            // A complete read holds the whole frame.
            std::optional<Tq6Acknowledgement> hostAck = TakeTq6Frame(
                std::span<const std::uint8_t>(dataJob->buffer.data(), dataJob->transferred), p);
            if (!hostAck)
                p.status.store(kErrorReceivedBuffer);
            else if (WriteOut(out.number, hostAck->data(), hostAck->size()) < hostAck->size())
                p.status.store(kErrorTransmission);
        } else if (data == ReadOutcome::Short) {
            p.status.store(ReadFailureCode(*dataJob, kErrorReceivedBuffer));
        } else if (!silentAllowed) {
            p.status.store(data == ReadOutcome::Nothing
                               ? ReadFailureCode(*dataJob, kErrorNotResponding)
                               : kErrorNotResponding);
        }
        SettleReader(data == ReadOutcome::Cancelled || data == ReadOutcome::TimedOut);
        // Told only now, when the checksum and the host acknowledgement are done and the
        // status is final, so the meter never parses a packet that is still changing.
        if (p.completionThread != 0) {
            PostThreadMessage(p.completionThread, WM_METER_PACKET_DONE,
                              p.status.load() == kConnectionNoError ? 1 : 0, 0,
                              Payload::Shared(packet));
        }
    }
    p.doneEvent.Set();
}

}  // namespace kestrion
