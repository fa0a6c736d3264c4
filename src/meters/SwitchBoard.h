// CSwitchBoard: the dispatcher thread that finds the meters on the serial ports and the USB
// bus, runs one meter thread per meter found, keeps the meter list, polls the meters' status
// and routes requests that address a meter by index or by number to that meter's thread.
// It also tests serial ports and applies new serial settings for the settings dialogs.
// Everything reaches it as thread messages; it answers with window messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "meters/Meter.h"
#include "meters/MeterInfo.h"
#include "meters/transport/IUsbBackend.h"
#include "platform/Clock.h"
#include "platform/MessageThread.h"
#include "platform/Messages.h"

namespace kestrion {

// The descriptions list that WM_SB_STATE and WM_SB_LIST carry. Every receiver gets its own
// copy (an owned payload), so that no window ever reads the switchboard's live list.
using MeterDescriptions = std::vector<structMeterInfo>;

// "%s Via %s %s": meter kind, connection and port text, for menus and the wizard.
std::u16string FormatMeterDescription(const structMeterInfo& info);

class CUsbManager;

class CSwitchBoard {
public:
    static constexpr int kStateNeverScanned = 0;
    static constexpr int kStateReady = 1;
    static constexpr int kStateScanning = 2;

    // Countdown of a scan, in ticks of the main frame's 300 ms timer.
    static constexpr int kSerialCountdownTicks = 40;
    static constexpr int kQuickCountdownTicks = 13;
    // Pause after disconnecting a meter before its thread is stopped.
    static constexpr std::int64_t kDisconnectPauseMs = 20;
    // Pause between reserving a meter and asking it for its port-setting letter.
    static constexpr std::int64_t kUartReservePauseMs = 100;
    // WaitMeterReady: status requests, and the pause after each.
    static constexpr int kReadyPolls = 20;
    static constexpr std::int64_t kReadyPollPauseMs = 250;
    // The state bit a second-generation meter sets while it is busy.
    static constexpr std::int64_t kStateBusyBit = 0x20;

    // Refusal codes in the low word of the switchboard's own answers.
    static constexpr std::int64_t kRefusalNoMeterWindow = 3;  // no such meter (with a window)
    static constexpr std::int64_t kRefusalReserved = 5;       // reserved by another window
    static constexpr std::int64_t kRefusalConfigNotReady = 6;
    static constexpr std::int64_t kRefusalUartNotReady = 1;
    static constexpr std::int64_t kRefusalMeterBusy = 24;    // bare code: meter not ready
    static constexpr std::int64_t kRefusalStateOffset = 50;  // bare code: state + 50

    // `mainFrame` receives the meter-found, meter-info and device-settings notices (0:
    // none). `clock` times the switchboard's own pauses (the installed clock when none).
    explicit CSwitchBoard(EndpointId mainFrame = 0, std::shared_ptr<IClock> clock = nullptr);
    // Runs the exit routine if the owner has not.
    ~CSwitchBoard();
    CSwitchBoard(const CSwitchBoard&) = delete;
    CSwitchBoard& operator=(const CSwitchBoard&) = delete;

    // Starts the switchboard thread; true once it takes messages.
    bool Start();
    EndpointId ThreadId() const { return thread_.Id(); }
    // The exit routine: ends and joins the switchboard thread, then stops and joins every
    // meter thread. Nothing the switchboard started runs afterwards.
    void Exit();

    // Search options, written by the main frame before it requests a scan.
    std::atomic<bool> includeUsb{true};
    std::atomic<bool> includeSerial{true};
    // Search second-generation instead of first-generation meters on the serial ports.
    std::atomic<bool> secondGeneration{false};
    // 0: all ports; otherwise the only COM port probed.
    std::atomic<int> portLimit{0};

    int State() const { return state_.load(); }

    // Callable on any thread. Stops and deletes every meter and empties both lists.
    void RemoveAllMeters();
    // Reserves every meter for nobody (WM_METER_RESERVE (0, 0)), which stops the status
    // polling of second-generation meters until they are released or removed.
    void ReserveAllMeters();
    // Callable on any thread: a copy of the current descriptions list.
    MeterDescriptions Descriptions() const;
    // Callable on any thread: the current info of the meter at `index`, if there is one.
    std::optional<structMeterInfo> MeterInfoAt(std::size_t index) const;
    // Callable on any thread: the number of meters in the list.
    std::int64_t MeterCount() const;

    // The USB bus that scans including USB watch: the libusb backend unless one is set
    // here (the demo mode and the tests set the simulated bus). Set before Start.
    void SetUsbBackend(std::shared_ptr<IUsbBackend> backend);
    // The USB identifiers a meter is recognised by; unless set, each scan reads them from
    // the settings file and the environment (UsbMeterIdentifiersFromEnvironment).
    void SetUsbIdentifiers(const structUsbMatch& ids);

    // Called on every tick. The desktop keeps the computer from going to sleep while the
    // program runs (it resets the system's idle timer); there is no portable way to do
    // that below the UI, so the default does nothing and the desktop layer installs its
    // own. Set before Start; runs on the switchboard thread.
    void SetKeepAwakeHook(std::function<void()> hook);

    // Remembered serial settings: one record (transport 0) per COM port whose settings
    // were applied, used instead of the defaults when that port is probed. Not stored.
    // Callable on any thread.
    //
    // If settings are remembered for `port`, copies that record's model, transport, port,
    // texts and four serial settings into `record` and returns true; otherwise false and
    // `record` is left as it was.
    bool FindPortSettings(std::int64_t port, structMeterInfo& record) const;
    // Overwrites the remembered record of the record's port, or appends one (serial
    // records only; false for any other).
    bool RememberPortSettings(const structMeterInfo& record);
    // Every remembered record, in the order they were first remembered.
    std::vector<structMeterInfo> RememberedPortSettings() const;
    // With `rememberedFirst`, tries FindPortSettings first and returns 0 when it succeeds.
    // Otherwise copies the info (model, transport, port, texts, settings) of the first
    // serial meter on `port` into `record` and returns its meter-list entry, which the
    // caller hands back as wParam of WM_SB_APPLY_PORT; 0 (record unchanged) without one.
    // An entry is the meter's thread identifier: identifiers are never reused, so an entry
    // kept while the list changes names no meter rather than another one.
    std::uint64_t GetPortSettings(std::int64_t port, structMeterInfo& record,
                                  bool rememberedFirst) const;

    // On the caller's thread (a report view's): asks the meter at `index` for its status
    // up to 20 times, 250 ms apart, until its busy bit (0x20) clears. True when the meter's
    // state is then 0. Only when the index is valid and the switchboard ready.
    bool WaitMeterReady(std::int64_t index);

private:
    struct ScanCounters {
        int usbFound = 0;
        int usbAnswered = 0;
        int serialProbed = 0;
        int serialAnswered = 0;
    };

    void Handle(Message& message);

    void OnScan(EndpointId window);
    void OnSubscribe(EndpointId window);
    void OnRegister(EndpointId window);
    void OnConnected(std::uint64_t resultWord, std::int64_t outcome);
    void OnTick();
    void OnRequest(std::uint32_t id, std::uint64_t index, Payload payload);
    void OnReserve(std::uint64_t index, EndpointId window);
    void OnRelease(std::uint64_t index, EndpointId window);
    // `identity` (the meter's thread) names the meter; 0 falls back to the first of `number`.
    void OnSetMeterWindow(EndpointId window, std::int64_t number, std::uint64_t identity);
    void OnUsbDevice(std::uint64_t kind, std::int64_t device, Payload payload);
    void OnStatusInfo(std::int64_t code, Payload payload);
    void OnShowMeter(std::uint64_t index);
    void OnMeterMeasure(std::int64_t number, Payload payload);
    void OnWriteConfig(std::int64_t number, Payload payload);
    void OnUart(std::uint32_t id, std::uint64_t wParam, EndpointId window);
    void OnConfigResult(std::uint64_t resultWord, std::int64_t code);
    void OnUartDone(std::int64_t number);
    void OnApplyPort(std::uint64_t entry, Payload payload);
    void OnTestPort(Payload payload);
    bool TestPort(const structMeterInfo& record);

    // Starts a new USB manager on this thread's identifier (the old one goes first).
    void StartUsbManager();
    // Reserves every meter for nobody and removes them all (scan, port test).
    void ClearMeters();

    // Probes COM1-COM15 (or the port limit) and starts a meter on every port that opens.
    // Returns the number of meters created.
    int ProbeSerialPorts(bool secondGen);
    // Numbers and starts `meter`, sends it to identify itself and lists it. False (meter
    // stopped and deleted) when it cannot be reached.
    bool LaunchMeter(std::unique_ptr<CMeter> meter, std::int64_t connectParam);
    void FinishScan();

    // Takes the meter out of the list (under the lock) if it is still there and stops it.
    void RemoveMeter(const std::shared_ptr<CMeter>& meter);
    // The first meter numbered `number` / whose thread is `thread`; null when none. Lock held.
    std::shared_ptr<CMeter> FindByNumberLocked(std::int64_t number) const;
    std::shared_ptr<CMeter> FindByThreadLocked(EndpointId thread) const;
    // The meter of `number` whose meter window is `window`; else the first of `number` with
    // a window.
    std::shared_ptr<CMeter> FindMeterWindowLocked(std::int64_t number, EndpointId window) const;
    std::ptrdiff_t PositionLocked(const std::shared_ptr<CMeter>& meter) const;
    // A copy of the meter list, for work that must not hold the lock.
    std::vector<std::shared_ptr<CMeter>> MetersSnapshot() const;
    static void StopMeter(std::shared_ptr<CMeter> meter);
    void RebuildDescriptions();

    bool Subscribe(EndpointId window);
    // Posts to every subscriber, dropping those that are gone. With `withList`, each one
    // receives its own copy of the descriptions.
    void Notify(std::uint32_t id, std::uint64_t wParam, bool withList);
    Payload DescriptionsCopy() const;

    const EndpointId mainFrame_;
    const std::shared_ptr<IClock> clock_;
    std::atomic<int> state_{kStateNeverScanned};

    // Switchboard thread only.
    ScanCounters counters_;
    int countdown_ = 0;
    std::int64_t numberCounter_ = 0;
    std::vector<EndpointId> subscribers_;
    // The first status answer since start-up is always announced.
    bool statusAnnounced_ = false;
    // Recreated at every scan that includes USB; deleted when the thread has ended.
    std::unique_ptr<CUsbManager> usbManager_;

    // Set before Start.
    std::shared_ptr<IUsbBackend> usbBackend_;
    std::optional<structUsbMatch> usbIds_;
    std::function<void()> keepAwake_;

    // Guards the meter list, the descriptions and the remembered settings, which callers'
    // threads read and change.
    mutable std::mutex mutex_;
    // Shared, so that work on a meter outside the lock (an identification on this thread)
    // never runs on an object that a removal from another thread has freed.
    std::vector<std::shared_ptr<CMeter>> meters_;
    MeterDescriptions descriptions_;
    std::vector<structMeterInfo> remembered_;

    CMessageThread thread_;
};

}  // namespace kestrion
