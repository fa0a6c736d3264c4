/*
 * Keeps each timer's period and next due time in a map keyed by id. NextDueMs and TakeDue both
 * scan every entry, so their cost grows with the number of running timers.
 */
#include "app/TimerWheel.h"

#include <algorithm>

namespace kestrion {

void CTimerWheel::Set(int id, std::int64_t periodMs, std::int64_t nowMs) {
    const std::int64_t period = std::max<std::int64_t>(periodMs, 1);
    timers_[id] = structTimer{period, nowMs + period};
}

void CTimerWheel::Kill(int id) {
    timers_.erase(id);
}

std::optional<std::int64_t> CTimerWheel::NextDueMs() const {
    std::optional<std::int64_t> next;
    for (const auto& [id, timer] : timers_) {
        if (!next || timer.dueMs < *next)
            next = timer.dueMs;
    }
    return next;
}

std::optional<int> CTimerWheel::TakeDue(std::int64_t nowMs) {
    auto earliest = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // Only a strictly earlier due time replaces the pick, and the map runs in id order, so
        // timers due at the same moment fire lowest id first, one per call.
        if (it->second.dueMs <= nowMs &&
            (earliest == timers_.end() || it->second.dueMs < earliest->second.dueMs))
            earliest = it;
    }
    if (earliest == timers_.end())
        return std::nullopt;
    earliest->second.dueMs = nowMs + earliest->second.periodMs;
    return earliest->first;
}

}  // namespace kestrion
