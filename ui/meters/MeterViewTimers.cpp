#include "ui/meters/MeterViewTimers.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace kestrion {

CMeterViewTimers::CMeterViewTimers(std::function<void(int id)> fire) : fire_(std::move(fire)) {}

CMeterViewTimers::~CMeterViewTimers() {
    KillAll();
}

void CMeterViewTimers::Set(int id, std::int64_t milliseconds) {
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        // A delay step of a run is counted down here; coarse timers may be 5 % late.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, id] {
            if (fire_)
                fire_(id);
        });
    }
    // QTimer counts in int milliseconds; a longer wait is clamped to about 24 days.
    const std::int64_t clamped =
        std::clamp<std::int64_t>(milliseconds, 0, std::numeric_limits<int>::max());
    timer->start(std::chrono::milliseconds(clamped));
}

void CMeterViewTimers::Kill(int id) {
    const auto found = timers_.find(id);
    if (found != timers_.end() && found->second)
        found->second->stop();
}

void CMeterViewTimers::KillAll() {
    for (auto& [id, timer] : timers_) {
        if (timer)
            timer->stop();
    }
}

bool CMeterViewTimers::Active(int id) const {
    const auto found = timers_.find(id);
    return found != timers_.end() && found->second && found->second->isActive();
}

}  // namespace kestrion
