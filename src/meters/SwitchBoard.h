// CSwitchBoard: the dispatcher thread that finds the meters on the serial ports, runs one
// meter thread per meter found, keeps the meter list and routes requests that address a
// meter by index to that meter's thread. Everything reaches it as thread messages; it
// answers with window messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "meters/Meter.h"
#include "meters/MeterInfo.h"
#include "platform/MessageThread.h"
#include "platform/Messages.h"

namespace kestrion {

// The descriptions list that WM_SB_STATE and WM_SB_LIST carry. Every receiver gets its own
// copy (an owned payload), so that no window ever reads the switchboard's live list.
using MeterDescriptions = std::vector<structMeterInfo>;

// "%s Via %s %s": meter kind, connection and port text, for menus and the wizard.
std::u16string FormatMeterDescription(const structMeterInfo& info);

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

    // `mainFrame` receives the meter-found notices (0: none).
    explicit CSwitchBoard(EndpointId mainFrame = 0);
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

    // Search options, written by the main frame before it requests a scan. USB is not
    // searched yet; the option is kept for the search dialog.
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
    void OnSetMeterWindow(EndpointId window, std::int64_t number);

    // Probes COM1-COM15 (or the port limit) and starts a meter on every port that opens.
    // Returns the number of meters created.
    int ProbeSerialPorts(bool secondGen);
    // Numbers and starts `meter`, sends it to identify itself and lists it. False (meter
    // stopped and deleted) when it cannot be reached.
    bool LaunchMeter(std::unique_ptr<CMeter> meter, std::int64_t connectParam);
    void FinishScan();

    // Takes the meter out of the list (under the lock) and stops it.
    void RemoveMeterAt(std::size_t index);
    static void StopMeter(std::unique_ptr<CMeter> meter);
    void RebuildDescriptions();

    bool Subscribe(EndpointId window);
    // Posts to every subscriber, dropping those that are gone. With `withList`, each one
    // receives its own copy of the descriptions.
    void Notify(std::uint32_t id, std::uint64_t wParam, bool withList);
    Payload DescriptionsCopy() const;

    const EndpointId mainFrame_;
    std::atomic<int> state_{kStateNeverScanned};

    // Switchboard thread only.
    ScanCounters counters_;
    int countdown_ = 0;
    std::int64_t numberCounter_ = 0;
    std::vector<EndpointId> subscribers_;

    // Guards the meter list and the descriptions, which callers' threads read and empty.
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<CMeter>> meters_;
    MeterDescriptions descriptions_;

    CMessageThread thread_;
};

}  // namespace kestrion
