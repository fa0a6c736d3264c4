// Auto-reset and manual-reset events with timed waits on the injectable clock, the
// signalling primitive between meter threads and transport workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Clock.h"

namespace kestrion {

class CEvent {
public:
    enum class Mode { AutoReset, ManualReset };

    // The clock is the one installed when the event is made unless one is given.
    explicit CEvent(Mode mode, bool initiallySet = false);
    CEvent(Mode mode, bool initiallySet, std::shared_ptr<IClock> clock);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // True when the event was (or became) set within `timeoutMs` (kInfinite: no limit).
    // An auto-reset event is reset by the wait that sees it set.
    bool Wait(std::int64_t timeoutMs = kInfinite);

    // A pause of `ms` that ends early when the event is set; true when it ended early.
    // A fake clock may let the pause pass at once (WaitKind::Pause).
    bool PauseUnlessSet(std::int64_t ms);

    IClock& Clock() const { return *clock_; }

    // Waits until one of `events` is set or `timeoutMs` passes, using the first event's
    // clock. Returns the index of the event that ended the wait (reset if auto-reset), or -1
    // on time-out. Every event must outlive the call.
    static int WaitAny(std::initializer_list<CEvent*> events, std::int64_t timeoutMs);

private:
    struct Watcher;

    bool WaitFor(std::int64_t timeoutMs, WaitKind kind);
    bool TryConsumeLocked();
    void AddWatcher(const std::shared_ptr<Watcher>& watcher);
    void RemoveWatcher(const std::shared_ptr<Watcher>& watcher);

    const Mode mode_;
    std::shared_ptr<IClock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_;
    std::vector<std::shared_ptr<Watcher>> watchers_;
};

}  // namespace kestrion
