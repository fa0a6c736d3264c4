/*
 * Implements events whose set state is guarded by a per-event mutex and condition variable, with
 * every timed wait going through an IClock so a fake clock can drive it. Single-event waits go
 * through WaitFor, which clears an auto-reset event in the same step that sees it set. WaitAny
 * registers one shared Watcher with every event. Set raises the flag of each registered watcher
 * and wakes it, and WaitAny then checks the events in list order, taking the first one that is
 * set. The watcher is removed from every event before WaitAny returns.
 */
#include "platform/Events.h"

#include <algorithm>
#include <utility>

namespace kestrion {

// A multi-event wait's wake-up: each watched event raises `signalled` when it is set.
struct CEvent::Watcher {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};

// The clock is fixed at construction, so installing another clock later does not affect an
// existing event.
CEvent::CEvent(Mode mode, bool initiallySet) : CEvent(mode, initiallySet, CurrentClock()) {}

CEvent::CEvent(Mode mode, bool initiallySet, std::shared_ptr<IClock> clock)
    : mode_(mode), clock_(std::move(clock)), set_(initiallySet) {}

CEvent::~CEvent() = default;

void CEvent::Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    // A manual-reset event stays set, so every waiter may pass; an auto-reset event can be
    // consumed by only one waiter, so waking one is enough.
    if (mode_ == Mode::ManualReset) {
        cv_.notify_all();
    } else {
        cv_.notify_one();
    }
    // This takes the event's lock and then the watcher's. WaitAny never holds an event's lock
    // while it holds the watcher's lock, so this order cannot deadlock.
    for (const auto& watcher : watchers_) {
        std::lock_guard watcherLock(watcher->mutex);
        watcher->signalled = true;
        watcher->cv.notify_all();
    }
}

// No notification is needed here, because waiters are only waiting for the event to become set.
void CEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool CEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool CEvent::Wait(std::int64_t timeoutMs) {
    return WaitFor(timeoutMs, WaitKind::Timeout);
}

bool CEvent::PauseUnlessSet(std::int64_t ms) {
    // A negative pause is clamped to 0, so it becomes an immediate check.
    return WaitFor(std::max<std::int64_t>(ms, 0), WaitKind::Pause);
}

bool CEvent::WaitFor(std::int64_t timeoutMs, WaitKind kind) {
    // The deadline is taken before locking, so time spent waiting for the mutex counts against the
    // timeout.
    const std::int64_t deadline = clock_->DeadlineAfter(timeoutMs);
    std::unique_lock lock(mutex_);
    const bool ready = clock_->WaitUntil(
        lock, cv_, deadline, [this] { return set_; }, kind);
    if (ready && mode_ == Mode::AutoReset)
        set_ = false;
    return ready;
}

// The caller must hold mutex_.
bool CEvent::TryConsumeLocked() {
    if (!set_)
        return false;
    if (mode_ == Mode::AutoReset)
        set_ = false;
    return true;
}

void CEvent::AddWatcher(const std::shared_ptr<Watcher>& watcher) {
    std::lock_guard lock(mutex_);
    watchers_.push_back(watcher);
}

void CEvent::RemoveWatcher(const std::shared_ptr<Watcher>& watcher) {
    std::lock_guard lock(mutex_);
    std::erase(watchers_, watcher);
}

int CEvent::WaitAny(std::initializer_list<CEvent*> events, std::int64_t timeoutMs) {
    if (events.size() == 0)
        return -1;
    // Only the first event's clock sets the deadline and runs the wait.
    IClock& clock = (*events.begin())->Clock();
    const std::int64_t deadline = clock.DeadlineAfter(timeoutMs);
    // The watcher is registered before the first scan, so a Set that lands between the scan and
    // the wait raises signalled and is not lost.
    auto watcher = std::make_shared<Watcher>();
    for (CEvent* event : events) event->AddWatcher(watcher);

    int found = -1;
    for (;;) {
        int index = 0;
        for (CEvent* event : events) {
            std::lock_guard lock(event->mutex_);
            // When several events are set, the lowest index wins, and only that one is consumed.
            if (event->TryConsumeLocked()) {
                found = index;
                break;
            }
            ++index;
        }
        if (found >= 0)
            break;
        std::unique_lock lock(watcher->mutex);
        const bool woke = clock.WaitUntil(
            lock, watcher->cv, deadline, [&] { return watcher->signalled; }, WaitKind::Timeout);
        // The flag is cleared so that the next round sleeps until a fresh Set. The scan at the top
        // of the loop rechecks the real states.
        watcher->signalled = false;
        if (!woke)
            break;
    }
    // One last look: an event set just as the time ran out still counts.
    if (found < 0) {
        int index = 0;
        for (CEvent* event : events) {
            std::lock_guard lock(event->mutex_);
            if (event->TryConsumeLocked()) {
                found = index;
                break;
            }
            ++index;
        }
    }
    // Unregistering stops any later Set from touching this call's watcher.
    for (CEvent* event : events) event->RemoveWatcher(watcher);
    return found;
}

}  // namespace kestrion
