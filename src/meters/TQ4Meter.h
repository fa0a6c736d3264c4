// CTQ4Meter: the meter thread of a first-generation meter on a serial port. The meter speaks
// a short ASCII protocol ("TMR" for a reading, "ZR" to zero it) and has no identification
// command: a port holds one when it answers "TMR" with a well-formed reading.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "meters/Meter.h"
#include "meters/transport/RS232.h"

namespace kestrion {

class CTQ4Meter final : public CMeter {
public:
    static constexpr std::uint32_t kIdentifyReadTimeoutMs = 1500;

    // Texts that describe a recognised first-generation meter.
    static constexpr const char16_t* kModelText = u"Old TQ4 Sensors to PC Interface";
    static constexpr const char16_t* kSerialText = u"2001.1.1";
    static constexpr const char16_t* kHardwareText = u"1.0.0.0";
    static constexpr const char16_t* kSoftwareText = u"1.0.0.0";

    CTQ4Meter();
    explicit CTQ4Meter(std::shared_ptr<IClock> clock);
    ~CTQ4Meter() override;

    // Opens COM `port` with the meter's port settings and asks for a reading. True when the
    // port is open afterwards (a meter answered). May run on another thread than the meter's
    // (the switchboard's port test and settings), never at the same time as a request.
    bool Identify(int port) override;

    // The port settings Identify applies (communications-property codes).
    void SetPortSettings(std::uint32_t baud, std::uint16_t parity, std::uint16_t dataBits,
                         std::uint16_t stopBits) override;

    std::int64_t WindowModel() const override { return kMeterModelTQ4; }
    // The meter answered a reading with its port's settings (whatever the connect answered).
    bool AnsweredConnect(std::int64_t outcome) const override;
    bool StaysListedAfterScan() const override;
    // The switchboard opens the port itself, so new settings take effect by identifying the
    // meter again.
    bool HasConfigurableSerialPort() const override { return true; }

    bool IsConnected() const override { return rs232_.IsOpen(); }
    // Closes the port; returns whether it is still open.
    bool Disconnect() override;
    // Closes the port (ending a read that waits on a silent meter), tells the thread to
    // quit and waits for it, at most kStopTimeoutMs. 1 when it has ended.
    int StopThread() override;

    // The read time-out constant while a request of `durationMs` is served:
    // duration x 1.2 + 500 ms, whole milliseconds.
    static std::uint32_t ReadTimeoutFor(std::int64_t durationMs);

    const RS232& Port() const { return rs232_; }

protected:
    void PreTranslateMessage(Message& message) override;

private:
    // The reply text, empty when none usable came (see Tq4ReplyText). A reply that fell
    // short sets the last error and `cameShort`: 17 when nothing came, 25 when the port's
    // device went away, 14 for a reply cut short.
    std::string ReadReply(bool* cameShort = nullptr);
    bool TakeReading(CGreat& reading);
    bool Zero();
    void ServeMeasurement(std::unique_ptr<structMeterRequest> request);
    void OnConnect(EndpointId answerThread, std::int64_t port);

    // Keeps Identify (on the switchboard's thread) and a request (on the meter's) from
    // using the port at once. Closing the port from StopThread does not take it.
    std::mutex ioMutex_;
    RS232 rs232_;
};

}  // namespace kestrion
