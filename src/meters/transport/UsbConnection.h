// The USB transport of a second-generation meter: the meter's bulk pipes, a writer worker
// that runs each packet's transaction and a reader worker that waits for the meter's bytes,
// so that a transaction can be cancelled while a read is outstanding.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "meters/Tq6Protocol.h"
#include "meters/transport/IConnection.h"
#include "meters/transport/IUsbBackend.h"
#include "meters/transport/TransportWorker.h"
#include "platform/Clock.h"
#include "platform/Events.h"

namespace kestrion {

class CUsbConnection final : public IConnection {
public:
    // How long the meter has to acknowledge a command.
    static constexpr std::int64_t kAckTimeoutMs = 250;
    static constexpr std::int64_t kWriteTimeoutMs = 100;
    // How long the writer waits for the reader to finish a read that is still running.
    static constexpr std::int64_t kReaderGraceMs = 1000;
    // A port-setting letter read that the meter does not acknowledge is not an error.
    static constexpr std::uint8_t kSilentCommand = 0x06;
    static constexpr std::int64_t kStopPauseMs = 20;

    explicit CUsbConnection(std::shared_ptr<IUsbBackend> backend,
                            std::shared_ptr<IClock> clock = nullptr);
    // Stops both workers (ending a transaction in progress) and releases the device.
    ~CUsbConnection() override;

    // Takes the device and the attached-device count at attachment, checks that the
    // device describes itself (error 21 otherwise) and starts both workers.
    int Start(UsbDeviceHandle device, std::size_t deviceCount);
    // Starts with the device already given (error 21 without one).
    int Start() override;
    int Stop() override;
    // Opens the device's pipes; error 22 without a device or when it cannot be opened.
    int Connect() override;
    // Fails (and stays connected) while a transfer runs.
    int Disconnect() override;
    int GetErrorCode() const override { return lastError_.load(); }
    bool IsConnected() const override { return connected_.load(); }
    // Bit 0 (kReaderWorkerBit): reader busy; bit 1 (kWriterWorkerBit): writer busy.
    int WaitIdle(bool wait) override;
    int RestartWorkers(int mask) override;
    bool IsIdle() const override { return writer_.IsIdle() && reader_.IsIdle(); }
    int Submit(std::shared_ptr<structMeterPacket> packet) override;

    UsbDeviceHandle DeviceHandle() const { return device_.load(); }
    std::size_t DeviceCount() const { return deviceCount_.load(); }
    // The pipes found by the last transaction (number 0 before the first).
    structUsbPipe InPipe() const;
    structUsbPipe OutPipe() const;

    // Time-out of the data reply of a command that takes `durationMs`.
    static std::int64_t DataTimeoutMs(std::uint32_t durationMs) {
        return static_cast<std::int64_t>(durationMs) * 3 / 2 + 200;
    }

private:
    // One read handed to the reader. Shared between writer and reader, so a writer that
    // stops waiting never leaves the reader writing into memory that has gone.
    struct structReadJob {
        structReadJob(std::size_t want, std::int64_t timeoutMs,
                      const std::shared_ptr<IClock>& clock)
            : finished(CEvent::Mode::ManualReset, false, clock),
              wanted(want),
              deadlineMs(clock->DeadlineAfter(timeoutMs)) {}
        CEvent finished;
        std::size_t wanted;
        // Fixed when the job is made, so the read and the writer's wait end together.
        std::int64_t deadlineMs;
        // Written by the reader before `finished` is set.
        std::size_t transferred = 0;
        bool done = false;
        // The backend's result (kUsbOk, kUsbErrorNoDevice once the meter is unplugged, ...).
        int result = 0;
        std::array<std::uint8_t, structMeterPacket::kBufferSize + kTq6FrameOverhead> buffer{};
    };
    enum class ReadOutcome { Complete, Nothing, Short, Cancelled, TimedOut };
    // The code a read that fell short ends the transaction with: 25 when the meter was
    // unplugged under it, else `otherwise`.
    static int ReadFailureCode(const structReadJob& job, int otherwise);

    bool LookUpPipes(structUsbPipe& in, structUsbPipe& out);
    bool HandReadJob(const std::shared_ptr<structReadJob>& job, std::uint8_t pipe);
    // Waits for the read, the packet's cancel event or a stop, at most `timeoutMs`.
    ReadOutcome AwaitRead(structMeterPacket& packet, const std::shared_ptr<structReadJob>& job,
                          std::int64_t timeoutMs);
    // Returns once the reader is idle (or the connection stops). `cancelFirst` when the
    // writer stopped waiting for the read (cancel, stop, time-out): the read has the same
    // deadline, so ending it at once loses nothing and never leaves it running late.
    void SettleReader(bool cancelFirst);
    // Writes the bytes out (traced), answering how many went.
    std::size_t WriteOut(std::uint8_t pipe, std::uint8_t* data, std::size_t length);
    // "device <handle>", naming the meter in packet traces.
    std::string DeviceText() const;
    // Traces what a read brought (only its outcome when the reader may still hold the job).
    void TraceRead(const structReadJob& job, ReadOutcome outcome) const;
    void RunTransaction(const std::shared_ptr<structMeterPacket>& packet);
    void CancelTransfers();
    static bool WorkerBusy(const CTransportWorker& worker);
    static bool WorkerRunning(const CTransportWorker& worker);

    std::shared_ptr<IClock> clock_;
    std::shared_ptr<IUsbBackend> backend_;
    std::atomic<UsbDeviceHandle> device_{kNoUsbDevice};
    std::atomic<std::size_t> deviceCount_{0};
    std::atomic<bool> connected_{false};
    std::atomic<int> lastError_{-1};
    mutable std::mutex pipesMutex_;
    structUsbPipe inPipe_;
    structUsbPipe outPipe_;
    // Set while the connection stops or restarts its workers: ends the waits of a
    // transaction in progress.
    CEvent abort_;
    // Declared last: destroyed (and their threads joined) before what their jobs use.
    CTransportWorker reader_;
    CTransportWorker writer_;
};

}  // namespace kestrion
