// The numbered timers of a meter window: the window models ask for them by number, as they
// would of a window of their own, and get the number back when one fires.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kestrion {

class CMeterViewTimers {
public:
    // `fire` is called with the timer's number every time it elapses.
    explicit CMeterViewTimers(std::function<void(int id)> fire);
    ~CMeterViewTimers();
    CMeterViewTimers(const CMeterViewTimers&) = delete;
    CMeterViewTimers& operator=(const CMeterViewTimers&) = delete;

    // Starts (or restarts with the new interval) a repeating timer.
    void Set(int id, std::int64_t milliseconds);
    void Kill(int id);
    // Stops every timer; nothing fires afterwards.
    void KillAll();
    bool Active(int id) const;

private:
    std::function<void(int id)> fire_;
    // A killed timer is only stopped, never deleted: the model kills its timer from inside
    // the timer's own timeout, where deleting the QTimer would pull it from under Qt.
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace kestrion
