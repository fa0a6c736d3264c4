// The serial transport of a second-generation meter: an RS232 port plus the worker that
// runs each packet's transaction (command, acknowledgement, data reply, host acknowledgement).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "meters/transport/IConnection.h"
#include "meters/transport/RS232.h"
#include "meters/transport/SerialSettings.h"
#include "meters/transport/TransportWorker.h"
#include "platform/Clock.h"
#include "platform/Events.h"

namespace kestrion {

class CRs232Connection final : public IConnection {
public:
    // Pause between sending a command and reading the meter's acknowledgement.
    static constexpr std::uint32_t kAckPauseMs = 100;

    CRs232Connection();
    explicit CRs232Connection(std::shared_ptr<IClock> clock);
    // Stops the worker (ending a transaction in progress) and closes the port.
    ~CRs232Connection() override;

    // The settings Connect applies; the creator sets them before Start.
    void SetPortSettings(int port, std::uint32_t baud, std::uint16_t parity, std::uint16_t dataBits,
                         std::uint16_t stopBits);
    int PortNumber() const { return port_; }
    std::uint32_t BaudCode() const { return baud_; }

    int Start() override;
    int Stop() override;
    int Connect() override;
    int Disconnect() override;
    int GetErrorCode() const override { return lastError_.load(); }
    bool IsConnected() const override { return connected_.load(); }
    int WaitIdle(bool wait) override;
    int RestartWorkers(int mask) override;
    bool IsIdle() const override { return worker_.IsIdle(); }
    int Submit(std::shared_ptr<structMeterPacket> packet) override;

    // The data-reply read time-out constant for a reply of `replyLength` bytes.
    static std::uint32_t ReplyTimeoutMs(std::uint32_t replyLength, std::uint32_t baudCode);
    // The pause before reading a data reply of a command that takes `durationMs`.
    static std::uint32_t ReplyPauseMs(std::uint32_t durationMs);

    RS232& Port() { return rs232_; }

private:
    // `port` names the port in the packet traces.
    void RunTransaction(const std::shared_ptr<structMeterPacket>& packet, std::uint32_t baudCode,
                        int port);
    void CancelTransaction();

    std::shared_ptr<IClock> clock_;
    RS232 rs232_;
    // Written by the creator before Start, read by the meter thread only.
    int port_ = 1;
    std::uint32_t baud_ = BAUD_9600;
    std::uint16_t parity_ = PARITY_NONE;
    std::uint16_t dataBits_ = DATABITS_8;
    std::uint16_t stopBits_ = STOPBITS_20;
    std::atomic<bool> connected_{false};
    std::atomic<int> lastError_{-1};
    // True while the last transaction ended cleanly: all that is left in the output then is
    // the host's acknowledgement of the meter's reply, which the meter waits for.
    std::atomic<bool> lastEndedClean_{false};
    // Set when the transaction in progress must give up (stop, restart); it cuts the job's
    // pauses short and makes it skip what remains.
    CEvent abort_;
    // Declared last: destroyed (and its thread joined) before the members its job uses.
    CTransportWorker worker_;
};

}  // namespace kestrion
