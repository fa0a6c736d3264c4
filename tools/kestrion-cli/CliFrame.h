// The main frame of the meter commands (`meters`, `read`, `acquire`): the app layer's frame
// without widgets on a loop of the command's own thread. It ticks the switchboard, gives
// every meter found its meter window -- the same meter-window models as the desktop's, so a
// delay step of a run is counted down and answered -- and says when a scan has ended. The
// command's own windows (the requester of `read`, the report view of `acquire`) are opened
// on the loop's dispatcher next to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

#include "CliOperator.h"
#include "MeterSearch.h"
#include "acquisition/AcquisitionHost.h"
#include "app/HeadlessFrame.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/PortMap.h"

namespace kestrion {

class CCliFrame {
public:
    // A scan ends when its countdown does (40 ticks at most, 12 s) or earlier; this leaves
    // room for identifications that answer late and for a slow machine.
    static constexpr std::int64_t kScanTimeoutMs = 30000;
    // A change of a meter's owner (the release once its meter window is attached, a
    // reservation) takes one round through the switchboard and the meter thread.
    static constexpr std::int64_t kOwnerChangeTimeoutMs = 3000;

    // Applies `search` to the frame's switchboard (and makes its ports the active port
    // map); the frame's message boxes are printed to `err`, and answered cautiously.
    CCliFrame(const structSearchOptions& search, std::FILE* err);
    // Runs End.
    ~CCliFrame();
    CCliFrame(const CCliFrame&) = delete;
    CCliFrame& operator=(const CCliFrame&) = delete;

    CHeadlessLoop& Loop() { return loop_; }
    CHeadlessFrame& Frame() { return frame_; }
    CSwitchBoard& Board() { return frame_.Board(); }

    // Starts the switchboard and its tick; false when the switchboard does not start.
    bool Start();
    // Runs one scan to its end; the meters found, nothing when it did not end in time (or
    // `stop` said so first).
    std::optional<MeterDescriptions> Scan(const std::function<bool()>& stop = {});
    // Pumps the loop until the meter at `index` is owned by `owner` (0: nobody), or for a
    // while at most; without a meter at `index` there is nothing to wait for.
    void AwaitOwner(std::int64_t index, std::uint64_t owner);
    // The switchboard, its meter threads and the meter windows end, and the previous port
    // map is back. Nothing the frame started runs afterwards; harmless when repeated.
    void End();

private:
    const CPortMap previousPorts_;
    bool ended_ = false;
    CHeadlessLoop loop_;
    CCliOperator messages_;
    CHeadlessFrame frame_;
};

// A report view without widgets on a headless loop: its window is opened on the loop's
// dispatcher and handled by `handler`; its timers run on the loop and fire through the
// handler given to OnTimer.
class CLoopReportView final : public IAcquisitionView {
public:
    CLoopReportView(CHeadlessLoop& loop, IWindowHandler& handler);
    ~CLoopReportView() override;
    CLoopReportView(const CLoopReportView&) = delete;
    CLoopReportView& operator=(const CLoopReportView&) = delete;

    void OnTimer(CHeadlessLoop::TimerHandler handler);
    bool TimersRunning() const { return loop_.HasTimers(this); }
    // From then on the switchboard sends the window its state and list notices, as to the
    // main frame. Subscribe before a scan, so that the view sees it and binds its meter.
    void Subscribe(CSwitchBoard& board) const;

    // IAcquisitionView
    EndpointId Window() const override { return window_; }
    void SetTimer(int id, std::int64_t milliseconds) override;
    void KillTimer(int id) override;

private:
    CHeadlessLoop& loop_;
    EndpointId window_;
};

}  // namespace kestrion
