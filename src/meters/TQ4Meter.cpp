/*
 * Serves one serial first-generation meter from its own message thread. PreTranslateMessage
 * dispatches connect, measure, delay, reserve and release messages. Identify takes a full-length
 * reply to the read command as proof that a meter is on a port, and records the outcome in the
 * meter info. ServeMeasurement holds ioMutex_ while it runs Zero or TakeReading once per step of a
 * request, then reports the collected results. lastError_ carries the latest failure code into
 * those reports. StopThread and the destructor close the port without the mutex, so a blocked read
 * returns.
 */
#include "meters/TQ4Meter.h"

#include <algorithm>
#include <array>
#include <utility>

#include "meters/MeterMessages.h"
#include "meters/ResultWord.h"
#include "meters/Tq4Reply.h"
#include "meters/transport/ConnectionErrors.h"
#include "meters/transport/PortMap.h"

namespace kestrion {

namespace {

// Sends the text's bytes with no terminator added; the result is whatever the port's Write
// reports.
bool WriteText(RS232& port, std::string_view text) {
    return port.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

CTQ4Meter::CTQ4Meter() : CTQ4Meter(CurrentClock()) {}

CTQ4Meter::CTQ4Meter(std::shared_ptr<IClock> clock)
    : CMeter(std::move(clock), "TQ4Meter"), rs232_(clock_) {
    EditInfo([](structMeterInfo& info) {
        info.model = kMeterModelTQ4;
        info.transport = kMeterTransportSerial;
        info.state = kMeterStateNotIdentified;
        // No port until Identify records the one it tried, whether or not a meter answered there.
        info.port = -1;
        // Reserved until the switchboard attaches the meter window and releases it.
        info.owner = 1;
        info.baud = BAUD_1200;
        info.dataBits = DATABITS_7;
        info.parity = PARITY_NONE;
        info.stopBits = STOPBITS_20;
    });
}

CTQ4Meter::~CTQ4Meter() {
    // A request blocked on a silent meter ends when its port goes.
    SetStopping();
    // Closed before EndThread so that a thread blocked in a port read can get out of it and end.
    rs232_.Close();
    EndThread();
}

void CTQ4Meter::SetPortSettings(std::uint32_t baud, std::uint16_t parity, std::uint16_t dataBits,
                                std::uint16_t stopBits) {
    EditInfo([&](structMeterInfo& info) {
        info.baud = baud;
        info.parity = parity;
        info.dataBits = dataBits;
        info.stopBits = stopBits;
    });
}

bool CTQ4Meter::AnsweredConnect(std::int64_t) const {
    // The outcome is ignored: only Identify's full-reply branch puts the meter in standby.
    return StaysListedAfterScan();
}

bool CTQ4Meter::StaysListedAfterScan() const {
    return GetInfo().state == kMeterStateStandby;
}

std::uint32_t CTQ4Meter::ReadTimeoutFor(std::int64_t durationMs) {
    // The clamp keeps the result within uint32: at the upper bound, 3,000,000,000 x 6 / 5 + 500 =
    // 3,600,000,500. A request of 1000 ms gives 1700 ms; a negative duration gives 500 ms.
    const std::int64_t duration = std::clamp<std::int64_t>(durationMs, 0, 3'000'000'000);
    return static_cast<std::uint32_t>(duration * 6 / 5 + 500);
}

bool CTQ4Meter::Identify(int port) {
    // Held for the whole exchange so a request on the meter thread cannot use the port between the
    // open and the reply.
    std::lock_guard io(ioMutex_);
    const structMeterInfo settings = GetInfo();
    if (!rs232_.OpenConfigured(port, settings.baud, settings.parity, settings.dataBits,
                               settings.stopBits)) {
        lastError_.store(rs232_.ErrorCode());
        return false;
    }
    // A stop that arrived while the port was opening closes it again and reports no meter.
    if (Stopping()) {
        rs232_.Close();
        return false;
    }
    rs232_.SetReadTimeout(kIdentifyReadTimeoutMs);
    if (!WriteText(rs232_, kTq4ReadCommand)) {
        lastError_.store(rs232_.ErrorCode());
        // A failed write leaves the port open and the meter info untouched, so this can return
        // true without any reply.
        return rs232_.IsOpen();
    }
    const std::string reply = ReadReply();
    // With no usable reply the port is closed and the info goes back to not identified; it keeps
    // the port number tried and drops any old texts.
    if (reply.empty()) {
        ready_.store(false);
        rs232_.Close();
        connected_.store(false);
        EditInfo([port](structMeterInfo& info) {
            info.state = kMeterStateNotIdentified;
            info.port = port;
            for (auto& text : info.texts) text.clear();
        });
    } else {
        ready_.store(true);
        connected_.store(true);
        EditInfo([port](structMeterInfo& info) {
            info.model = kMeterModelTQ4;
            info.transport = kMeterTransportSerial;
            info.state = kMeterStateStandby;
            info.port = port;
            info.texts[kMeterTextModel] = kModelText;
            info.texts[kMeterTextSerialNumber] = kSerialText;
            info.texts[kMeterTextHardwareVersion] = kHardwareText;
            info.texts[kMeterTextSoftwareVersion] = kSoftwareText;
        });
    }
    return rs232_.IsOpen();
}

bool CTQ4Meter::Disconnect() {
    if (rs232_.IsOpen())
        rs232_.Close();
    return rs232_.IsOpen();
}

int CTQ4Meter::StopThread() {
    SetStopping();  // cuts a zeroing pause or a delay short
    if (rs232_.IsOpen())
        rs232_.Close();  // ends a read that waits on a silent meter
    const EndpointId id = ThreadId();
    // An id of 0 means no thread is running, so there is nothing to wait for.
    if (id == 0)
        return 1;
    QuitThread();
    // Called on the meter thread itself, it cannot wait for its own end; the quit request takes
    // effect after this returns.
    if (id == GetCurrentThreadId())
        return 1;
    return WaitThreadEnd(kStopTimeoutMs) ? 1 : 0;
}

std::string CTQ4Meter::ReadReply(bool* cameShort) {
    // Set first so that every early return below counts as short; it turns false only once the
    // full reply length has come.
    if (cameShort != nullptr)
        *cameShort = true;
    if (!rs232_.IsOpen()) {
        lastError_.store(kErrorNotOpened);
        return {};
    }
    std::array<std::uint8_t, kTq4ReplyLength> reply{};
    // Exactly kTq4ReplyLength bytes are expected; anything fewer within the read time-out is a
    // short reply.
    const std::size_t got = rs232_.Read(reply.data(), reply.size());
    if (got < reply.size()) {
        lastError_.store(rs232_.ReadShortfallCode());
        return {};
    }
    if (cameShort != nullptr)
        *cameShort = false;
    return Tq4ReplyText(reply.data(), got, rs232_.ReadTimeout() >= kTq4DecimalPointTimeoutMs);
}

bool CTQ4Meter::TakeReading(CGreat& reading) {
    if (!rs232_.IsOpen()) {
        lastError_.store(kErrorNotOpened);
        connected_.store(false);
        return false;
    }
    // Stale bytes left in the receive buffer would otherwise be read as the answer to this
    // command.
    rs232_.Purge(RS232::kPurgeRxClear);
    if (!WriteText(rs232_, kTq4ReadCommand)) {
        lastError_.store(rs232_.ErrorCode());
        connected_.store(false);
        return false;
    }
    bool cameShort = false;
    const std::string reply = ReadReply(&cameShort);
    // A reply that is no number (a garbled fifth character, for one) is no reading: it
    // must not be recorded as a valid 0. One that fell short has its own error already.
    const auto value = reply.empty() ? std::nullopt : Tq4Reading(reply);
    if (!value) {
        if (!cameShort)
            lastError_.store(kErrorReceivedBuffer);
        return false;
    }
    reading = *value;
    return true;
}

bool CTQ4Meter::Zero() {
    if (!rs232_.IsOpen()) {
        lastError_.store(kErrorNotOpened);
        return false;
    }
    if (!WriteText(rs232_, kTq4ZeroCommand)) {
        lastError_.store(rs232_.ErrorCode());
        return false;
    }
    // The meter sends nothing back; what it may send while it zeroes is thrown away.
    Pause(rs232_.ReadTimeout());
    rs232_.Purge(RS232::kPurgeRxClear);
    return true;
}

void CTQ4Meter::ServeMeasurement(std::unique_ptr<structMeterRequest> request) {
    if (!request)
        return;
    request->status = kConnectionNoError;
    PostToMeterWindow(WM_METER_BUSY, 0, 0);
    bool succeeded = true;
    {
        std::lock_guard io(ioMutex_);
        // One time-out serves every step of the request; it also sets how long Zero pauses.
        rs232_.SetReadTimeout(ReadTimeoutFor(request->duration));
        const bool zeroing = request->kind == kRequestKindZero;
        for (std::int64_t step = 0; step < request->count; ++step) {
            // Checked before each step, so a stop ends the loop and the request is reported as
            // failed with kErrorNotOpened.
            if (Stopping()) {
                lastError_.store(kErrorNotOpened);
                succeeded = false;
                break;
            }
            // Zero leaves this at 0, so each zeroing step records a reading of 0.
            CGreat reading(std::int64_t{0});
            const bool done = zeroing ? Zero() : TakeReading(reading);
            if (done)
                request->results.push_back(MakeReading(reading, request->kind));
            else
                succeeded = false;  // the remaining steps are still taken
        }
    }
    // Success needs every step to succeed. With a count of 3 and a failed second read, the request
    // goes back with two results and that step's error, unless a later failure replaced it.
    if (succeeded)
        ReportSuccess(std::move(request));
    else
        ReportFailure(std::move(request), lastError_.load());
}

void CTQ4Meter::OnConnect(EndpointId answerThread, std::int64_t port) {
    // A port past the map's last one gets no WM_METER_CONNECTED answer at all.
    if (port > CPortMap::kLastPort)
        return;
    const bool found = Identify(static_cast<int>(port));
    // The result word packs the meter number with the last error, which a successful Identify
    // leaves as it was; lParam is 1 when a meter answered.
    PostThreadMessage(answerThread, WM_METER_CONNECTED,
                      MakeResultWord(MeterNumber(), lastError_.load()), found ? 1 : 0);
}

void CTQ4Meter::PreTranslateMessage(Message& message) {
    switch (message.id) {
        case WM_METER_MEASURE:
            ServeMeasurement(message.payload.Take<structMeterRequest>());
            break;
        case WM_METER_DELAY:
            OnDelay(message.payload.Take<structMeterRequest>());
            break;
        case WM_METER_DELAY_DONE:
            OnDelayDone();
            break;
        case WM_METER_CONNECT:
            OnConnect(message.wParam, message.lParam);
            break;
        case WM_METER_RESERVE:
            OnReserve(static_cast<std::uint64_t>(message.lParam));
            break;
        case WM_METER_RELEASE:
            OnRelease();
            break;
        default:
            break;  // status, configuration and port-setting messages are not for this meter
    }
}

}  // namespace kestrion
