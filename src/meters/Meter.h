// CMeter: the base of every meter thread. Each meter found runs its own message thread;
// report views, meter windows and the switchboard talk to it only by posting messages, and
// it answers by posting (and, once, sending) messages back. The base keeps the meter's
// description and flags, safe to read from the switchboard's thread, and handles the
// exchanges both meter generations share: delays, reservation and result reporting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/Great.h"
#include "meters/DeviceSettings.h"
#include "meters/MeterInfo.h"
#include "meters/MeterRequest.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/MessageThread.h"
#include "platform/Messages.h"
#include "report/Measurement.h"

namespace kestrion {

class CMeter {
public:
    // How long StopThread waits (real time) for a meter thread to end once told to.
    static constexpr std::int64_t kStopTimeoutMs = 2000;

    // Ends the thread (and waits for it) if it still runs.
    virtual ~CMeter();
    CMeter(const CMeter&) = delete;
    CMeter& operator=(const CMeter&) = delete;

    // Starts the meter's thread; true once its queue takes messages. One life per object.
    bool StartThread();
    // The meter thread's identifier while it runs; 0 before and after.
    EndpointId ThreadId() const { return thread_.Id(); }

    // Ends the meter's thread; 1 on success. The owner deletes the object afterwards (the
    // destructor joins a thread that is still winding down).
    virtual int StopThread();
    virtual structMeterInfo GetInfo() const;
    // Replaces the description (second-generation meter only).
    virtual void SetInfo(const structMeterInfo& info);
    virtual bool IsConnected() const { return connected_.load(); }
    // Asks the device for its status (second-generation meter only).
    virtual bool RequestStatus() { return false; }
    // Connects and identifies (second-generation meter only).
    virtual bool Connect() { return false; }
    virtual bool Disconnect() { return false; }

    // --- what the switchboard asks of a meter; each model answers for itself ------------

    // The model whose meter window shows this meter (kMeterModelTQ4, kMeterModelTQ6): the
    // model the switchboard announces with WM_SB_METER_FOUND.
    virtual std::int64_t WindowModel() const = 0;
    // Whether the meter identified itself when told to connect; `outcome` is the lParam of
    // its WM_METER_CONNECTED answer (1 when it connected).
    virtual bool AnsweredConnect(std::int64_t outcome) const = 0;
    // Whether the meter stays in the list when a scan ends.
    virtual bool StaysListedAfterScan() const = 0;
    // The number the meter goes by once it has identified itself.
    virtual std::int64_t IdentifiedNumber() const { return MeterNumber(); }
    // Whether the list is rebuilt (and announced, once no scan counts down) as soon as the
    // meter has answered its connect: a meter that may come at any time (plugged in) is;
    // one that only a scan finds waits for the scan's end.
    virtual bool ListedWhenConnected() const { return false; }
    // The port-setting letter record shown with the meter's description, for a meter that
    // has one.
    virtual std::optional<structPortSetting> PortSettingToShow() const { return std::nullopt; }
    // Whether new serial settings are applied to the meter in place (SetPortSettings, then
    // Identify on its port) rather than by a new scan.
    virtual bool HasConfigurableSerialPort() const { return false; }
    // The serial settings (communications-property codes) the next Identify opens its port
    // with; only for a meter with a configurable serial port.
    virtual void SetPortSettings(std::uint32_t baud, std::uint16_t parity, std::uint16_t dataBits,
                                 std::uint16_t stopBits);
    // Opens COM `port` and asks the meter to identify itself; true when it answered. Only for
    // a meter with a configurable serial port.
    virtual bool Identify(int port);

    std::int64_t MeterNumber() const { return number_.load(); }
    // Sets the meter number and the description's number field.
    void SetMeterNumber(std::int64_t number);
    // The meter window that shows this meter, 0 when none is open.
    EndpointId MeterWindow() const { return meterWindow_.load(); }
    void SetMeterWindow(EndpointId window) { meterWindow_.store(window); }
    // Identified and usable (the switchboard polls and uses only ready meters).
    bool IsReady() const { return ready_.load(); }
    // The last error code; -1 none.
    int LastError() const { return lastError_.load(); }
    // Before the thread runs and after it has ended.
    bool IsEnded() const { return !thread_.IsRunning(); }

protected:
    explicit CMeter(std::shared_ptr<IClock> clock, const char* threadName);

    // Handles one thread message on the meter thread. The base handles none.
    virtual void PreTranslateMessage(Message& message);

    // Posts WM_QUIT to the meter thread; false when it does not run.
    bool QuitThread();
    // Waits (real time) for the thread to end; true when it has.
    bool WaitThreadEnd(std::int64_t realTimeoutMs);
    // Quits and joins the thread. A derived destructor calls this first, so that the
    // thread never runs on members that are already gone.
    void EndThread();

    // A pause on the meter's clock that a stop cuts short; true when it was cut short.
    bool Pause(std::int64_t ms);
    bool Stopping() const { return stopEvent_.IsSet(); }
    void SetStopping() { stopEvent_.Set(); }
    // Set (and never reset) once the meter is being stopped; waits watch it.
    CEvent& StopEvent() { return stopEvent_; }

    // The exchanges both generations share.
    void OnDelay(std::unique_ptr<structMeterRequest> request);
    void OnDelayDone();
    void OnReserve(std::uint64_t owner);
    void OnRelease();

    // Answers a request that succeeded: to the meter window alone when it asked, otherwise
    // to the meter window (sent, with a copy) and then to the requester.
    void ReportSuccess(std::unique_ptr<structMeterRequest> request);
    // Answers a request that failed with `code`: the requester, then the meter window.
    void ReportFailure(std::unique_ptr<structMeterRequest> request, int code);

    // Messages to the meter window go out only while it exists.
    bool PostToMeterWindow(std::uint32_t id, std::uint64_t wParam = 0, std::int64_t lParam = 0,
                           Payload payload = {});

    // A record of one reading: value, kind and the time now, with its derived fields.
    static CMeasurement MakeReading(const CGreat& value, std::int64_t kind);

    // The description, under the lock that makes it readable from other threads.
    template <class F>
    void EditInfo(F&& edit) {
        std::lock_guard lock(infoMutex_);
        edit(info_);
    }
    std::int64_t State() const;
    void SetState(std::int64_t state);

    IClock& Clock() const { return *clock_; }

    const std::shared_ptr<IClock> clock_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> ready_{false};
    std::atomic<int> lastError_{-1};

private:
    void Handle(Message& message);

    mutable std::mutex infoMutex_;
    structMeterInfo info_;
    std::atomic<EndpointId> meterWindow_{0};
    std::atomic<std::int64_t> number_{-1};
    CEvent stopEvent_;
    // The delay request a meter window is counting down (meter thread only).
    std::unique_ptr<structMeterRequest> delayRequest_;
    const std::string threadName_;
    CMessageThread thread_;
};

}  // namespace kestrion
