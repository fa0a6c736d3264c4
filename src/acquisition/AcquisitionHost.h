// What a measurement run needs from around it, apart from the operator: the meter side
// (the switchboard, reached only through posted messages plus its few caller-thread
// operations) and the view that owns the run (its window, its timers, its redraws and the
// settings dialogs a run may open). The desktop view, the command line and the tests each
// provide their own.
#pragma once

#include <cstdint>
#include <optional>

#include "meters/MeterInfo.h"
#include "platform/Messages.h"

namespace kestrion {

// The switchboard as a run sees it.
class IMeterLink {
public:
    virtual ~IMeterLink() = default;
    // 0 never scanned, 1 ready, 2 scanning.
    virtual int SwitchboardState() const = 0;
    virtual std::int64_t MeterCount() const = 0;
    // The description of the meter at `index` in the switchboard's list, if there is one.
    virtual std::optional<structMeterInfo> DescriptionAt(std::int64_t index) const = 0;
    // Posts a thread message to the switchboard (WM_SB_RESERVE, WM_SB_RELEASE,
    // WM_METER_MEASURE, WM_METER_DELAY). False when it could not be posted; the payload is
    // then destroyed.
    virtual bool PostToSwitchboard(Message message) = 0;
    // The switchboard's WaitMeterReady: blocks the caller for about 5 s at most.
    virtual bool WaitMeterReady(std::int64_t index) = 0;
};

// Timer identifiers of the view window.
inline constexpr int kWatchdogTimer = 1;
inline constexpr int kProgressTimer = 4;

// The view that owns a run.
class IAcquisitionView {
public:
    virtual ~IAcquisitionView() = default;
    // The window that receives WM_METER_RESULT and owns the meter during a run.
    virtual EndpointId Window() const = 0;
    // One-shot or repeating timers are the view's business; the run calls OnTimer(id) each
    // time one fires and kills them itself. Setting a running timer restarts it.
    virtual void SetTimer(int id, std::int64_t milliseconds) = 0;
    virtual void KillTimer(int id) = 0;
    // Refresh the table from the store and redraw (buttons, progress, graph).
    virtual void Refresh() {}
    // The buttons' state changed (see structRunControls).
    virtual void ControlsChanged() {}
    // Manual entry (selected meter -2) instead of a run.
    virtual void RunManualEntry() {}
    // The position settings dialog; true when confirmed.
    virtual bool OpenPositionSettings() { return false; }
};

}  // namespace kestrion
