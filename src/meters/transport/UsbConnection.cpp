#include "meters/transport/UsbConnection.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "meters/MeterMessages.h"
#include "meters/transport/ConnectionErrors.h"

namespace kestrion {

CUsbConnection::CUsbConnection(std::shared_ptr<IUsbBackend> backend, std::shared_ptr<IClock> clock)
    : clock_(clock ? std::move(clock) : CurrentClock()),
      backend_(std::move(backend)),
      abort_(CEvent::Mode::ManualReset, false, clock_),
      reader_("ReaderThread"),
      writer_("WorkerThread") {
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
    int bits = busyBits();
    if (bits == 0 || !wait)
        return bits;
    for (int poll = 0; poll < kIdlePolls && bits != 0; ++poll) {
        clock_->SleepMs(kIdlePollMs);
        bits = busyBits();
    }
    return bits;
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
        backend_->Transfer(device_.load(), pipe, true, job->buffer.data(), job->wanted, transferred,
                           left);
        job->transferred = transferred <= job->wanted ? transferred : job->wanted;
        job->done = job->transferred == job->wanted;
        job->finished.Set();
    });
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

std::size_t CUsbConnection::WriteOut(std::uint8_t pipe, std::uint8_t* data, std::size_t length) {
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
    if (p.commandLength == 0 || p.commandLength > structMeterPacket::kBufferSize) {
        p.status.store(kErrorTransmission);
        p.doneEvent.Set();
        return;
    }
    if (p.replyLength > structMeterPacket::kBufferSize) {
        p.status.store(kErrorReceivedBuffer);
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
    auto ackJob = std::make_shared<structReadJob>(kAckLength, kAckTimeoutMs, clock_);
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
    switch (ack) {
        case ReadOutcome::Complete: {
            const auto expected = static_cast<std::uint8_t>(0x100 - code);
            if (ackJob->buffer[0] != expected) {
                p.status.store(kErrorReceivedBuffer);
                break;
            }
            p.ackStatus.store(ackJob->buffer[1]);
            p.ackFlags.store(ackJob->buffer[2]);
            p.status.store((ackJob->buffer[2] & 0x03) != 0 ? kStatusMeterFlagged
                                                           : kConnectionNoError);
            ackGood = true;
            break;
        }
        case ReadOutcome::Short:
            p.status.store(kErrorReceivedBuffer);
            break;
        case ReadOutcome::Nothing:
        case ReadOutcome::Cancelled:
        case ReadOutcome::TimedOut:
            if (!silentAllowed)
                p.status.store(kErrorNotResponding);
            break;
    }
    SettleReader(ack == ReadOutcome::Cancelled || ack == ReadOutcome::TimedOut);

    const std::uint32_t n = p.replyLength;
    if (ackGood && n > 0) {
        const std::int64_t timeout = DataTimeoutMs(p.duration);
        auto dataJob = std::make_shared<structReadJob>(n + kFrameOverhead, timeout, clock_);
        if (!HandReadJob(dataJob, in.number)) {
            p.status.store(kErrorAsyncTransfer);
            p.doneEvent.Set();
            return;
        }
        const ReadOutcome data = AwaitRead(p, dataJob, timeout);
        if (data == ReadOutcome::Complete) {
            const auto& frame = dataJob->buffer;
            std::uint8_t sum = 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                p.replyData[i] = frame[3 + i];
                sum = static_cast<std::uint8_t>(sum + frame[3 + i]);
            }
            const bool valid = sum == frame[3 + n];
            std::array<std::uint8_t, kAckLength> hostAck = {
                static_cast<std::uint8_t>(0x100 - frame[0]), 0,
                valid ? std::uint8_t{0} : kChecksumFailedFlags};
            if (!valid) {
                p.ackFlags.store(kChecksumFailedFlags);
                p.status.store(kStatusMeterFlagged);
            }
            if (WriteOut(out.number, hostAck.data(), hostAck.size()) < hostAck.size())
                p.status.store(kErrorTransmission);
        } else if (data == ReadOutcome::Short) {
            p.status.store(kErrorReceivedBuffer);
        } else if (!silentAllowed) {
            p.status.store(kErrorNotResponding);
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
