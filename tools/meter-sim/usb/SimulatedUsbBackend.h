// Simulated USB meters behind the program's USB backend interface: each device is a TQ6
// engine of the simulator with one bulk OUT and one bulk IN pipe. Devices can be plugged in,
// unplugged (also by the engine's own armed disconnect) and made to fail at the USB level.
// Used by the tests of the USB transport and by the program's demo mode.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "meter-sim/SimEngine.h"
#include "meters/transport/IUsbBackend.h"
#include "meters/transport/UsbNoticeQueue.h"
#include "platform/Clock.h"

namespace kestrion::metersim {

// Failures below the meter protocol. Counts as for SimFault: 0 off, -1 always, n the next n.
enum class SimUsbFault {
    DeviceInfo,  // the device cannot describe itself
    Open,        // its pipes cannot be claimed
    Write,       // a bulk OUT transfer fails
    NoPipes,     // it describes no bulk pipes
};
inline constexpr int kSimUsbFaultCount = 4;

class CSimulatedUsbBackend final : public IUsbBackend {
public:
    using DeviceId = int;

    static constexpr std::uint8_t kOutPipe = 0x01;
    static constexpr std::uint8_t kInPipe = 0x81;
    static constexpr std::uint16_t kMaxPacketSize = 64;

    // Every wait (device latency, transfer time-outs) and every engine runs on `clock`
    // (the installed clock when none is given).
    explicit CSimulatedUsbBackend(std::shared_ptr<IClock> clock = nullptr);
    ~CSimulatedUsbBackend() override;

    // Plugs in a new simulated TQ6 meter with the given identifiers; it is announced at
    // once when the backend is initialised.
    DeviceId AddDevice(const SimConfig& config, const structUsbMatch& ids);
    std::shared_ptr<CSimEngine> Engine(DeviceId id);
    // Pulls the cable: transfers in progress end with kUsbErrorNoDevice, a detach notice
    // follows. Plug puts it back as a new attachment (new handle).
    void Unplug(DeviceId id);
    void Plug(DeviceId id);
    // The device's current handle; kNoUsbDevice while unplugged or not announced.
    UsbDeviceHandle HandleOf(DeviceId id);
    void SetUsbFault(DeviceId id, SimUsbFault fault, int count);
    // Bulk transfers started on the device so far (reads and writes).
    std::uint64_t TransfersStarted(DeviceId id);

    std::string VersionText() const override { return "simulated USB"; }
    int Init(const structUsbMatch& match, structUsbCallbacks callbacks) override;
    void Uninit() override;
    std::vector<UsbDeviceHandle> Devices() override;
    int GetDeviceInfo(UsbDeviceHandle device, structUsbDeviceInfo& info) override;
    int Open(UsbDeviceHandle device) override;
    void Close(UsbDeviceHandle device) override;
    int Transfer(UsbDeviceHandle device, std::uint8_t pipe, bool read, std::uint8_t* buffer,
                 std::size_t length, std::size_t& transferred, std::int64_t timeoutMs) override;
    void CancelTransfers(UsbDeviceHandle device) override;

private:
    struct Device {
        DeviceId id = 0;
        std::shared_ptr<CSimEngine> engine;
        structUsbMatch ids;
        bool plugged = true;
        UsbDeviceHandle handle = kNoUsbDevice;
        bool accepted = false;
        bool open = false;
        // Bumped on every host write, cancel and unplug, to wake waiting reads.
        std::uint64_t changes = 0;
        std::uint64_t cancels = 0;
        std::uint64_t transfers = 0;
        std::array<int, kSimUsbFaultCount> faults{};
    };

    Device* FindLocked(DeviceId id);
    Device* FindByHandleLocked(UsbDeviceHandle handle);
    bool TakeFaultLocked(Device& device, SimUsbFault fault);
    void AnnounceLocked(Device& device);
    void UnplugLocked(Device& device);
    int ReadLocked(std::unique_lock<std::mutex>& lock, Device& device, std::uint8_t* buffer,
                   std::size_t length, std::size_t& transferred, std::int64_t timeoutMs);

    const std::shared_ptr<IClock> clock_;
    CUsbNoticeQueue notices_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool initialised_ = false;
    structUsbMatch match_;
    structUsbCallbacks callbacks_;
    DeviceId nextId_ = 1;
    UsbDeviceHandle nextHandle_ = 1;
    std::map<DeviceId, Device> devices_;
};

}  // namespace kestrion::metersim
