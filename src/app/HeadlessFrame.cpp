/*
 * Runs the frame logic without a window system. CHeadlessLoop keeps a timer wheel and handler per
 * owner address, and each PumpOnce call either drains the queued window messages, fires one due
 * timer or waits. CHeadlessFrame is the IFrameHost of one CFrameController: its own timers go to
 * the controller's OnTimer, and each meter window is a widgetless view that owns its model and is
 * a timer owner of its own. Scan starts a scan through the controller and pumps the loop until the
 * controller no longer reports one. Teardown ends the controller first, then the windows, then the
 * frame's timers.
 */
#include "app/HeadlessFrame.h"

#include <algorithm>
#include <utility>

namespace kestrion {

// --- loop ---------------------------------------------------------------------------------

std::int64_t CHeadlessLoop::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CHeadlessLoop::SetTimerHandler(const void* owner, TimerHandler handler) {
    // operator[] makes the owner's entry on first use, so the handler may be set before or after
    // its timers.
    owners_[owner].handler = std::move(handler);
}

void CHeadlessLoop::RemoveTimers(const void* owner) {
    owners_.erase(owner);
}

void CHeadlessLoop::SetTimer(const void* owner, int id, std::int64_t milliseconds) {
    // An owner with no handler set still gets an entry here; its timers are taken when due but
    // nothing runs (the check before the call).
    owners_[owner].wheel.Set(id, milliseconds, NowMs());
}

void CHeadlessLoop::KillTimer(const void* owner, int id) {
    const auto found = owners_.find(owner);
    if (found != owners_.end())
        found->second.wheel.Kill(id);
}

bool CHeadlessLoop::HasTimers(const void* owner) const {
    const auto found = owners_.find(owner);
    return found != owners_.end() && !found->second.wheel.Empty();
}

bool CHeadlessLoop::PumpOnce(std::int64_t deadlineMs) {
    while (true) {
        // Messages first: a timer never overtakes the answer it may be waiting for.
        if (dispatcher_.HasQueued()) {
            dispatcher_.Drain();
            return true;
        }
        const std::int64_t now = NowMs();
        const void* dueOwner = nullptr;
        std::int64_t dueAt = 0;
        for (const auto& [owner, entry] : owners_) {
            const auto next = entry.wheel.NextDueMs();
            // Among the timers already due, the earliest wins; on a tie the first owner in map
            // order keeps it. With now 120 and owners due at 100 and 90, the owner due at 90
            // fires, and only that one timer per call.
            if (next && *next <= now && (dueOwner == nullptr || *next < dueAt)) {
                dueOwner = owner;
                dueAt = *next;
            }
        }
        if (dueOwner != nullptr) {
            structOwner& entry = owners_[dueOwner];
            if (const auto id = entry.wheel.TakeDue(now)) {
                // The handler may remove its owner: keep a copy.
                const TimerHandler handler = entry.handler;
                if (handler)
                    handler(*id);
            }
            return true;
        }
        if (now >= deadlineMs)
            return false;
        // The wait ends at the earliest due time, capped by the deadline and never before now:
        // with deadline 1000, a timer due at 700 and now 650, the loop waits until 700 and then
        // looks again.
        std::int64_t wakeMs = deadlineMs;
        for (const auto& [owner, entry] : owners_) {
            if (const auto next = entry.wheel.NextDueMs())
                wakeMs = std::min(wakeMs, *next);
        }
        dispatcher_.WaitUntil(std::chrono::steady_clock::time_point(
            std::chrono::milliseconds(std::max(wakeMs, now))));
    }
}

// --- frame --------------------------------------------------------------------------------

class CHeadlessFrame::CMeterWindow final : public IMeterWindowView {
public:
    CMeterWindow(CHeadlessLoop& loop, IOperatorMessages& messages)
        : loop_(loop), messages_(messages) {}
    ~CMeterWindow() override {
        model.reset();  // ends a pending delay while the timers still exist
        loop_.RemoveTimers(this);
    }
    void Refresh() override {}
    void SetTimer(int id, std::int64_t milliseconds) override {
        loop_.SetTimer(this, id, milliseconds);
    }
    void KillTimer(int id) override { loop_.KillTimer(this, id); }
    IOperatorMessages& Messages() override { return messages_; }

    std::unique_ptr<CMeterWindowModel> model;

private:
    CHeadlessLoop& loop_;
    IOperatorMessages& messages_;
};

CHeadlessFrame::CHeadlessFrame(CHeadlessLoop& loop, IOperatorMessages& messages,
                               std::shared_ptr<IClock> clock)
    : loop_(loop),
      messages_(messages),
      controller_(std::make_unique<CFrameController>(loop.Dispatcher(), *this, std::move(clock))) {
    // The frame's own timers (tick, test, close-pending) are all handed to the controller.
    loop_.SetTimerHandler(this, [this](int id) { controller_->OnTimer(id); });
}

CHeadlessFrame::~CHeadlessFrame() {
    // The switchboard and every meter thread end before the windows they answer go.
    controller_.reset();
    windows_.clear();
    // Runs after the controller is gone, so nothing re-arms the frame's timers.
    loop_.RemoveTimers(this);
}

bool CHeadlessFrame::Start(bool firstScan) {
    return controller_->Start(firstScan);
}

std::optional<MeterDescriptions> CHeadlessFrame::Scan(std::int64_t timeoutMs,
                                                      const std::function<bool()>& stop) {
    controller_->FindMeters();
    // No scan under way after FindMeters means there is nothing to wait for.
    if (!controller_->Scanning())
        return std::nullopt;
    const std::int64_t deadline = CHeadlessLoop::NowMs() + timeoutMs;
    while (controller_->Scanning()) {
        if (stop && stop())
            return std::nullopt;
        const std::int64_t now = CHeadlessLoop::NowMs();
        if (now >= deadline)
            return std::nullopt;
        // Wake at least every tick, so that `stop` is looked at.
        loop_.PumpOnce(std::min(deadline, now + kFrameTickMs));
    }
    return controller_->LastList();
}

void CHeadlessFrame::SetTimer(int id, std::int64_t milliseconds) {
    loop_.SetTimer(this, id, milliseconds);
}

void CHeadlessFrame::KillTimer(int id) {
    loop_.KillTimer(this, id);
}

CMeterWindowModel* CHeadlessFrame::CreateMeterWindow(std::int64_t model, std::int64_t number,
                                                     std::uint64_t identity) {
    auto window = std::make_unique<CMeterWindow>(loop_, messages_);
    window->model = MakeMeterWindowModel(model, loop_.Dispatcher(), *window, controller_->Window(),
                                         number, identity);
    CMeterWindow* view = window.get();
    loop_.SetTimerHandler(view, [view](int id) {
        // The view's destructor resets the model before its timers are removed, so a timer can
        // find no model.
        if (view->model)
            view->model->OnTimer(id);
    });
    CMeterWindowModel* result = window->model.get();
    // Keyed by the model's address, so DestroyMeterWindow can find the window from the model it
    // gets; erasing it destroys the model and removes its timers.
    windows_[result] = std::move(window);
    return result;
}

void CHeadlessFrame::DestroyMeterWindow(CMeterWindowModel& window) {
    windows_.erase(&window);
}

}  // namespace kestrion
