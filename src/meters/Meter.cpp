#include "meters/Meter.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "meters/MeterMessages.h"
#include "meters/ResultWord.h"
#include "meters/transport/ConnectionErrors.h"

namespace kestrion {

CMeter::CMeter(std::shared_ptr<IClock> clock, const char* threadName)
    : clock_(clock ? std::move(clock) : CurrentClock()),
      stopEvent_(CEvent::Mode::ManualReset, false, clock_),
      threadName_(threadName) {}

CMeter::~CMeter() {
    EndThread();
}

bool CMeter::StartThread() {
    return thread_.Start([this](Message& message) { Handle(message); }, threadName_);
}

int CMeter::StopThread() {
    return 1;
}

bool CMeter::QuitThread() {
    return thread_.Quit();
}

bool CMeter::WaitThreadEnd(std::int64_t realTimeoutMs) {
    // Thread ends are bounded in real time, whatever clock the protocol runs on.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    while (thread_.IsRunning()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.Join();
    return true;
}

void CMeter::EndThread() {
    stopEvent_.Set();
    thread_.Quit();
    thread_.Join();
    if (thread_.ExitCode() != 0)
        lastError_.store(kErrorThreadExit);
}

void CMeter::Handle(Message& message) {
    PreTranslateMessage(message);
}

void CMeter::PreTranslateMessage(Message&) {}

structMeterInfo CMeter::GetInfo() const {
    std::lock_guard lock(infoMutex_);
    structMeterInfo info = info_;
    info.identity = ThreadId();
    return info;
}

void CMeter::SetInfo(const structMeterInfo&) {}

void CMeter::SetPortSettings(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t) {}

bool CMeter::Identify(int) {
    return false;
}

void CMeter::SetMeterNumber(std::int64_t number) {
    number_.store(number);
    EditInfo([number](structMeterInfo& info) { info.number = number; });
}

std::int64_t CMeter::State() const {
    std::lock_guard lock(infoMutex_);
    return info_.state;
}

void CMeter::SetState(std::int64_t state) {
    EditInfo([state](structMeterInfo& info) { info.state = state; });
}

bool CMeter::Pause(std::int64_t ms) {
    return stopEvent_.PauseUnlessSet(ms);
}

bool CMeter::PostToMeterWindow(std::uint32_t id, std::uint64_t wParam, std::int64_t lParam,
                               Payload payload) {
    const EndpointId window = MeterWindow();
    if (window == 0 || !IsWindow(window))
        return false;
    return PostMessage(window, id, wParam, lParam, std::move(payload));
}

CMeasurement CMeter::MakeReading(const CGreat& value, std::int64_t kind) {
    CMeasurement record;
    record.kind = kind;
    // The value with the time stamp of now, the corrected value and the validity flag;
    // the acquisition adds type, unit, sensor and name when it stores the record.
    record.SetValue(value, record.measurementType, record.unitCode, record.completeFlag);
    return record;
}

void CMeter::ReportSuccess(std::unique_ptr<structMeterRequest> request) {
    const EndpointId window = MeterWindow();
    const bool windowOpen = window != 0 && IsWindow(window);
    if (window != 0 && request->window == window) {
        PostMessage(window, WM_METER_IDLE, kIdleOwnRequest, 0, Payload::Owned(std::move(request)));
        return;
    }
    // A meter being stopped does not wait for a window: whoever stops it may be the very
    // thread that would have to answer.
    if (windowOpen && !Stopping()) {
        // The window only looks at the readings while the meter waits; the request itself
        // goes on to the requester, so the window gets its own copy.
        SendMessage(window, WM_METER_IDLE, kIdleResultFollows, 0,
                    Payload::Make<structMeterRequest>(*request));
    }
    const EndpointId requester = request->window;
    PostMessage(requester, WM_METER_RESULT, MakeResultWord(MeterNumber(), kResultSuccess), 0,
                Payload::Owned(std::move(request)));
}

void CMeter::ReportFailure(std::unique_ptr<structMeterRequest> request, int code) {
    request->status = code;
    const EndpointId requester = request->window;
    PostMessage(requester, WM_METER_RESULT, MakeResultWord(MeterNumber(), code), 0,
                Payload::Owned(std::move(request)));
    PostToMeterWindow(WM_METER_IDLE, kIdleFailed, code);
}

void CMeter::OnDelay(std::unique_ptr<structMeterRequest> request) {
    if (!request)
        return;
    request->status = kConnectionNoError;
    const std::int64_t duration = std::max<std::int64_t>(request->duration, 0);
    const EndpointId window = MeterWindow();
    if (window != 0 && IsWindow(window)) {
        delayRequest_ = std::move(request);
        if (PostMessage(window, WM_METER_DELAY_START, ThreadId(), duration))
            return;                          // the window counts down and posts WM_METER_DELAY_DONE
        request = std::move(delayRequest_);  // it closed meanwhile
    }
    // No meter window counts the delay down: the meter counts it itself, so that a delay
    // step of a report succeeds whether or not a meter window is open.
    if (Pause(duration)) {
        ReportFailure(std::move(request), static_cast<int>(kResultNotConnected));
        return;
    }
    const EndpointId requester = request->window;
    PostMessage(requester, WM_METER_RESULT, MakeResultWord(MeterNumber(), kResultSuccess), 0,
                Payload::Owned(std::move(request)));
}

void CMeter::OnDelayDone() {
    if (!delayRequest_)
        return;
    auto request = std::move(delayRequest_);
    const EndpointId requester = request->window;
    PostMessage(requester, WM_METER_RESULT, MakeResultWord(MeterNumber(), kResultSuccess), 0,
                Payload::Owned(std::move(request)));
}

void CMeter::OnReserve(std::uint64_t owner) {
    EditInfo([owner](structMeterInfo& info) { info.owner = owner; });
    PostToMeterWindow(WM_METER_OWNER, 0, 0);
}

void CMeter::OnRelease() {
    EditInfo([](structMeterInfo& info) { info.owner = 0; });
    PostToMeterWindow(WM_METER_OWNER, 1, 0);
}

}  // namespace kestrion
