// The main frame without a window system, for the command line, the benchmarks and the
// tests: a loop that delivers window messages and fires timers on the calling thread, and a
// frame whose meter windows are models without widgets. The same frame logic and meter
// windows as the desktop's run inside it, so a run's delay steps are counted down and
// answered here as well.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/FrameController.h"
#include "app/MeterWindowModel.h"
#include "app/TimerWheel.h"
#include "app/WindowDispatcher.h"

namespace kestrion {

// Window messages and timers of one thread, driven by PumpOnce.
class CHeadlessLoop {
public:
    using TimerHandler = std::function<void(int id)>;

    CWindowDispatcher& Dispatcher() { return dispatcher_; }

    // Timers belong to an owner (any address), whose handler fires them.
    void SetTimerHandler(const void* owner, TimerHandler handler);
    void RemoveTimers(const void* owner);
    void SetTimer(const void* owner, int id, std::int64_t milliseconds);
    void KillTimer(const void* owner, int id);
    bool HasTimers(const void* owner) const;

    // Handles the next event -- the earliest due timer, or the messages queued -- waiting
    // until `deadlineMs` (on NowMs's clock) at most. False when nothing came by then.
    bool PumpOnce(std::int64_t deadlineMs);

    // Monotonic milliseconds.
    static std::int64_t NowMs();

private:
    struct structOwner {
        CTimerWheel wheel;
        TimerHandler handler;
    };
    std::map<const void*, structOwner> owners_;
    CWindowDispatcher dispatcher_;
};

// A frame on a headless loop. Meter windows are models without widgets; message boxes go
// to `messages`.
class CHeadlessFrame final : public IFrameHost {
public:
    CHeadlessFrame(CHeadlessLoop& loop, IOperatorMessages& messages,
                   std::shared_ptr<IClock> clock = nullptr);
    ~CHeadlessFrame() override;
    CHeadlessFrame(const CHeadlessFrame&) = delete;
    CHeadlessFrame& operator=(const CHeadlessFrame&) = delete;

    CFrameController& Controller() { return *controller_; }
    CSwitchBoard& Board() { return controller_->Board(); }
    EndpointId Window() const { return controller_->Window(); }

    // Starts the switchboard and the tick; with `firstScan` the first scan too.
    bool Start(bool firstScan = false);
    // Asks for a scan and pumps until it has ended (or `timeoutMs`, or `stop` says so);
    // the meter list when it ended.
    std::optional<MeterDescriptions> Scan(std::int64_t timeoutMs,
                                          const std::function<bool()>& stop = {});

    // IFrameHost
    IOperatorMessages& Messages() override { return messages_; }
    void SetTimer(int id, std::int64_t milliseconds) override;
    void KillTimer(int id) override;
    CMeterWindowModel* CreateMeterWindow(std::int64_t model, std::int64_t number,
                                         std::uint64_t identity) override;
    void DestroyMeterWindow(CMeterWindowModel& window) override;
    void ShowMeterWindow(CMeterWindowModel&) override {}
    void MetersChanged(int, int) override {}
    void ShowPortSearchDialog(bool) override {}
    void ShowRs232Dialog(bool) override {}
    void RefreshRs232Dialog() override {}
    void CloseNow() override { closed_ = true; }
    bool Closed() const { return closed_; }

private:
    class CMeterWindow;

    CHeadlessLoop& loop_;
    IOperatorMessages& messages_;
    std::map<const CMeterWindowModel*, std::unique_ptr<CMeterWindow>> windows_;
    bool closed_ = false;
    std::unique_ptr<CFrameController> controller_;
};

}  // namespace kestrion
