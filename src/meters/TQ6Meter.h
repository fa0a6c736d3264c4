// CTQ6Meter: the meter thread of a second-generation meter. Every exchange with the device
// is one packet transaction on the meter's transport (USB or serial): run synchronously
// (the meter thread waits for it) or asynchronously (the transport posts
// WM_METER_PACKET_DONE back to the meter thread, which then parses the reply).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "meters/DeviceSettings.h"
#include "meters/Meter.h"
#include "meters/Tq6Protocol.h"
#include "meters/transport/IConnection.h"
#include "meters/transport/MeterPacket.h"

namespace kestrion {

// What a transaction's reply fills: the request of a measure, the settings record of a
// device-texts read or write. The port-setting letter always goes to the meter's own record.
struct structTransactionTarget {
    structMeterRequest* request = nullptr;
    structDeviceSettings* settings = nullptr;
};

class CTQ6Meter final : public CMeter {
public:
    // Grace waits of a synchronous transaction that has not ended in its expected time.
    static constexpr std::int64_t kReplyMarginMs = 200;
    static constexpr std::int64_t kSerialBusyWaitMs = 2000;
    static constexpr std::int64_t kUsbBusyWaitMs = 1000;
    static constexpr std::int64_t kSerialCancelWaitMs = 1000;
    static constexpr std::int64_t kUsbCancelWaitMs = 50;
    // Pauses after a ping and after the device texts while connecting.
    static constexpr std::int64_t kConnectPauseMs = 200;
    static constexpr std::int64_t kDisconnectWaitMs = 50;

    // The meter owns `connection` from now on (it may be null: a meter without transport).
    explicit CTQ6Meter(std::unique_ptr<IConnection> connection,
                       std::shared_ptr<IClock> clock = nullptr);
    ~CTQ6Meter() override;

    // Disconnects if connected and tells the thread to quit; 1 when the quit was posted.
    int StopThread() override;
    // Takes `info` with the meter's own number.
    void SetInfo(const structMeterInfo& info) override;
    // The meter has a transport and the transport is connected.
    bool IsConnected() const override;
    // A synchronous status read; refused while the transport is busy.
    bool RequestStatus() override;
    // Connects the transport, pings, reads the device texts and the port-setting letter.
    // True when connected and ready.
    bool Connect() override;
    // Ends a transaction in progress, disconnects and destroys the transport. A meter
    // whose transport is gone cannot connect again. Always false.
    bool Disconnect() override;

    // The meter's port-setting record (the letter last read or written).
    structPortSetting GetPortSetting() const;

    std::int64_t WindowModel() const override { return kMeterModelTQ6; }
    // Connected, and no connection error since (a flagged condition is no error).
    bool AnsweredConnect(std::int64_t outcome) const override;
    // No connection error since the connect (a flagged condition is no error).
    bool StaysListedAfterScan() const override;
    // The serial number text read as a decimal number from 1 to 65535; anything else gives
    // kMeterNumberNotNumeric (the result word keeps 16 bits of a number).
    std::int64_t IdentifiedNumber() const override;
    // A meter on the USB bus may be plugged in at any time; serial ones are listed alike.
    bool ListedWhenConnected() const override { return true; }
    std::optional<structPortSetting> PortSettingToShow() const override { return GetPortSetting(); }

    // Runs one transaction of `type` (Tq6Transaction). With a completion thread the call
    // returns once the packet is handed over and the transport posts WM_METER_PACKET_DONE
    // to that thread; with 0 it waits for the end and parses the reply. Last error 24 when
    // the transport is busy.
    bool Transact(int type, EndpointId completionThread, const structTransactionTarget& target);

    // Turns a finished packet into the meter's state, last error and the target's data (a
    // measure's request also gets the meter's status flags). False when the transaction
    // failed (a connection error, or a reading whose checksum failed: last error 14). Safe
    // on any packet contents.
    bool ParseReply(const structMeterPacket& packet, const structTransactionTarget& target);

protected:
    void PreTranslateMessage(Message& message) override;

private:
    std::shared_ptr<IConnection> Connection() const;
    bool IsSerial() const;
    // Waits for the packet's end or the meter's stop; true when the packet ended.
    bool WaitDone(structMeterPacket& packet, std::int64_t ms);
    void SetTransaction(std::shared_ptr<structMeterPacket> packet);
    void ClearTransaction(const std::shared_ptr<structMeterPacket>& packet);

    void OnMeasure(std::unique_ptr<structMeterRequest> request);
    void OnPacketDone(std::shared_ptr<structMeterPacket> packet);
    void OnStatus(EndpointId answerThread, EndpointId answerWindow);
    void OnConnect(EndpointId answerThread, std::uint64_t device);
    void OnWriteConfig(EndpointId answerThread, std::unique_ptr<structDeviceSettings> settings);
    void OnGetPortLetter(EndpointId window);
    void OnSetPortLetter(char letter, EndpointId window);

    // Guards the transport pointer, the transaction in progress and the port-setting
    // record: StopThread and Disconnect may run on another thread than the meter's.
    mutable std::mutex mutex_;
    std::shared_ptr<IConnection> connection_;
    std::shared_ptr<structMeterPacket> transaction_;
    structPortSetting portSetting_;
    // The measure request whose asynchronous transaction runs (meter thread only).
    std::unique_ptr<structMeterRequest> pendingRequest_;
    // Identified once; a release makes only an identified meter ready again.
    std::atomic<bool> identified_{false};
};

// A meter on COM `port` that opens it with the serial settings of `settings` (baud rate,
// parity, data bits, stop bits), its transport's worker started (the switchboard's probe and
// its port test make theirs here). Null when the worker cannot start.
std::unique_ptr<CTQ6Meter> MakeSerialTq6Meter(int port, const structMeterInfo& settings);

}  // namespace kestrion
