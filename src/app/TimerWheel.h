// Repeating timers on a monotonic millisecond clock for front ends without a window system
// (the command line, the headless frame, tests); the caller's loop fires them one at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace kestrion {

class CTimerWheel {
public:
    // Starts timer `id`, repeating every `periodMs` from `nowMs`; a running timer of that
    // id restarts. Periods below 1 ms count as 1 ms, so that a timer never fires in a loop.
    void Set(int id, std::int64_t periodMs, std::int64_t nowMs);
    // Harmless for a timer that does not run.
    void Kill(int id);
    bool IsSet(int id) const { return timers_.count(id) != 0; }
    bool Empty() const { return timers_.empty(); }

    // When the earliest timer is due; nothing while no timer runs.
    std::optional<std::int64_t> NextDueMs() const;
    // The earliest timer due at `nowMs`, re-armed one period after `nowMs` (a late loop
    // gets one firing, not a burst); nothing when none is due. Fire one timer at a time:
    // its handler may kill or restart the others.
    std::optional<int> TakeDue(std::int64_t nowMs);

private:
    struct structTimer {
        std::int64_t periodMs = 1;
        std::int64_t dueMs = 0;
    };
    std::map<int, structTimer> timers_;
};

}  // namespace kestrion
