// CFrameController: the main frame without widgets. It owns the switchboard, ticks it every
// 300 ms, runs scans ("Find Meters"), keeps the meter names of the Meters menu and the
// meter status bar, creates one meter window per meter found (keyed by the meter's own
// identity, not its number), relays the meter windows' requests, carries out the port
// search options and the RS232 connection test, and defers a close while a scan runs.
// The Qt main frame, the command line and the tests drive this one class.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MeterDialogs.h"
#include "app/MeterWindowModel.h"
#include "app/WindowDispatcher.h"
#include "core/OperatorMessages.h"
#include "meters/SwitchBoard.h"
#include "platform/Clock.h"

namespace kestrion {

// Messages of the frame's dialogs and helpers to the frame.
inline constexpr std::uint32_t WM_FRAME_RS232_CLOSED = WM_APP + 0x2d;   // wParam 1 OK, 2 Cancel
inline constexpr std::uint32_t WM_FRAME_PORT_SETTINGS = WM_APP + 0x34;  // wParam port
inline constexpr std::uint32_t WM_FRAME_SEARCH_CLOSED = WM_APP + 0x35;  // wParam 1 OK, 2 Cancel
// The serial port probe of a scan has finished (owned std::vector<std::u16string>: the
// labels of the ports that opened). The probe runs on a thread of its own.
inline constexpr std::uint32_t WM_FRAME_PROBE_DONE = WM_APP + 0xb0;

// The frame's timers.
inline constexpr int kFrameTickTimer = 1;          // 300 ms: the switchboard's tick
inline constexpr int kFrameTestTimeoutTimer = 2;   // 8000 ms: an RS232 test timed out
inline constexpr int kFrameTestProgressTimer = 3;  // 400 ms: the test's progress bar
inline constexpr int kFrameClosePendingTimer = 4;  // 250 ms: close once the scan has ended
inline constexpr std::int64_t kFrameTickMs = 300;
inline constexpr std::int64_t kFrameTestTimeoutMs = 8000;
inline constexpr std::int64_t kFrameTestProgressMs = 400;
inline constexpr std::int64_t kFrameClosePendingMs = 250;

// The Meters menu's command identifiers.
inline constexpr int kIdSearchOptions = 32770;
inline constexpr int kIdFindMeters = 32771;
inline constexpr int kIdFirstMeter = 32772;
inline constexpr int kIdLastMeter = 32790;

// The frame's outside world: its widgets, timers and message boxes.
class IFrameHost {
public:
    virtual ~IFrameHost() = default;
    virtual IOperatorMessages& Messages() = 0;
    virtual void SetTimer(int id, std::int64_t milliseconds) = 0;
    virtual void KillTimer(int id) = 0;

    // Creates a meter window for a meter of `model` and returns its model, owned by the
    // host; nothing when the window cannot be created.
    virtual CMeterWindowModel* CreateMeterWindow(std::int64_t model, std::int64_t number,
                                                 std::uint64_t identity) = 0;
    // The window goes (its meter was replaced or dropped). The model dies with it.
    virtual void DestroyMeterWindow(CMeterWindowModel& window) = 0;
    virtual void ShowMeterWindow(CMeterWindowModel& window) = 0;

    // The meter names, the scan state or the meter status bar changed: rebuild the Meters
    // menu, grey or enable it, repaint the status bar; `beepHz` (0: none) on a change of
    // the indicator.
    virtual void MetersChanged(int beepHz, int beepMs) = 0;

    // Show or hide the two tool dialogs, and show their models' current state.
    virtual void ShowPortSearchDialog(bool show) = 0;
    virtual void ShowRs232Dialog(bool show) = 0;
    virtual void RefreshRs232Dialog() = 0;

    // A close asked for during a scan may now proceed.
    virtual void CloseNow() = 0;

    // Whether a report window's measurement run is on: a scan, a port change or a meter
    // configuration would take the meter from under it.
    virtual bool RunInProgress() const { return false; }
};

// Told when a command that clears or reserves the meters is refused during a run.
inline constexpr char16_t kMetersBusyText[] =
    u"A measurement is running. The meters can not be searched for or reconfigured while it "
    u"runs.\nPlease stop the measurement first.";
inline constexpr char16_t kMetersBusyCaption[] = u"MEASUREMENT IN PROGRESS!";

class CFrameController final : public IWindowHandler {
public:
    // Opens the frame's window on `dispatcher` and makes the switchboard with it as its
    // main frame; `clock` times the switchboard's pauses (the installed clock when none).
    CFrameController(CWindowDispatcher& dispatcher, IFrameHost& host,
                     std::shared_ptr<IClock> clock = nullptr);
    // Runs Exit if the owner has not.
    ~CFrameController() override;
    CFrameController(const CFrameController&) = delete;
    CFrameController& operator=(const CFrameController&) = delete;

    EndpointId Window() const { return window_; }
    // For settings before Start (the USB bus, the search options).
    CSwitchBoard& Board() { return *board_; }

    // Starts the switchboard thread, the first scan and the 300 ms tick. False when the
    // switchboard does not start.
    bool Start(bool firstScan = true);
    // Shut-down: the probe thread, every meter window and the switchboard (with its meter
    // threads) end; nothing they started runs afterwards.
    void Exit();

    // --- commands ---
    // "Find Meters...": a scan, unless one runs (or no transport is chosen: a warning).
    void FindMeters();
    // A meter item of the Meters menu (i counted from 0): shows that meter's window.
    void OpenMeter(std::size_t i);
    // WM_CLOSE: true when the frame may close now. During a scan the operator is asked once
    // whether to close when it ends.
    bool RequestClose();
    void OnTimer(int id);

    // The port search options dialog: opening it, and its OK / Cancel / "Settings".
    void OpenSearchOptions();
    void CloseSearchOptions(bool ok);
    void OpenPortSettings(int port);
    // The RS232 connection dialog's "Test connection", OK and Cancel.
    void TestConnection();
    void CloseRs232(bool ok);

    // --- state ---
    bool Scanning() const { return scanning_; }
    bool ClosePending() const { return closePending_; }
    bool RescanPending() const { return rescanPending_; }
    bool TestSucceeded() const { return testSucceeded_; }
    // The names of the meters of the last completed scan, in switchboard order.
    const std::vector<std::u16string>& MeterNames() const { return meterNames_; }
    // The meters of the last list the switchboard announced, in switchboard order.
    const MeterDescriptions& LastList() const { return lastList_; }
    // The labels of the serial ports that opened during the last scan's probe.
    const std::vector<std::u16string>& PortNames() const { return portNames_; }
    const CMeterStatusBarModel& StatusBar() const { return statusBar_; }
    CPortSearchModel& PortSearch() { return portSearch_; }
    CRs232DialogModel& Rs232() { return rs232_; }
    const structMeterInfo& CurrentRs232Record() const { return rs232Record_; }
    // The meter windows, in the order they were created.
    std::vector<CMeterWindowModel*> MeterWindows() const;
    // The window of the meter with this identity; null when none.
    CMeterWindowModel* FindMeterWindow(std::uint64_t identity) const;

    void OnWindowMessage(EndpointId self, Message& message) override;

private:
    // True (and the operator told why) when a run is on.
    bool RefusedDuringRun();
    void StartScan();
    void OnProbeDone(std::vector<std::u16string> ports);
    void OnScanState(std::uint64_t state);
    void OnScanList(const MeterDescriptions* list, std::uint64_t state);
    void OnMeterFound(std::int64_t number, std::int64_t model, std::uint64_t identity);
    void OnMeterInfo(std::int64_t number, std::uint64_t identity, Payload payload);
    void OnPortSetting(std::uint32_t id, std::uint64_t wParam, std::int64_t lParam,
                       Payload payload);
    void OnConfigResult(std::int64_t code);
    void OnTestResult(bool success);
    void ApplyRs232();
    void DropMeterWindows();
    void DropMeterWindow(std::uint64_t identity);
    // The window for a message that names its meter by number only: the first of that
    // number. Null when none.
    CMeterWindowModel* WindowOfNumber(std::int64_t number) const;
    void PostToBoard(std::uint32_t id, std::uint64_t wParam = 0, std::int64_t lParam = 0,
                     Payload payload = {});
    void CopySearchOptions(const structSearchChoice& choice);
    structSearchChoice BoardSearchOptions() const;
    void JoinProbe();

    CWindowDispatcher& dispatcher_;
    IFrameHost& host_;
    EndpointId window_ = 0;
    std::unique_ptr<CSwitchBoard> board_;
    bool started_ = false;
    bool exited_ = false;

    bool scanning_ = false;
    bool scanStartSeen_ = false;
    bool closePending_ = false;
    bool rescanPending_ = false;
    bool testSucceeded_ = false;
    std::vector<std::u16string> meterNames_;
    MeterDescriptions lastList_;
    std::vector<std::u16string> portNames_;
    CMeterStatusBarModel statusBar_;
    CPortSearchModel portSearch_;
    CRs232DialogModel rs232_;
    structMeterInfo rs232Record_;

    // Meter windows by meter identity, and their creation order.
    std::map<std::uint64_t, CMeterWindowModel*> windows_;
    std::vector<std::uint64_t> windowOrder_;
    // The meter window that asked for a port-setting letter, by meter number: the answer
    // names only the number.
    std::map<std::int64_t, EndpointId> uartAskers_;

    std::thread probe_;
};

// The serial ports COM1 to COM15 that open, as "COM%u..." labels, in ascending order.
std::vector<std::u16string> ProbeSerialPortLabels();

}  // namespace kestrion
