// Watches the USB bus for second-generation meters: turns each attached meter into a started
// CUsbConnection handed to the switchboard (WM_SB_USB_DEVICE 1), and each removal into a
// WM_SB_USB_DEVICE 2 notice, while keeping the list of attached meters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "meters/transport/IUsbBackend.h"
#include "platform/Clock.h"
#include "platform/Messages.h"

namespace kestrion {

// wParam of WM_SB_USB_DEVICE.
inline constexpr std::uint64_t kUsbDeviceAttached = 1;
inline constexpr std::uint64_t kUsbDeviceDetached = 2;

// One attached meter as the backend reported it.
struct structUsbDeviceEntry {
    UsbDeviceHandle device = kNoUsbDevice;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
};

class CUsbManager {
public:
    // The version the driver kit used to announce; it stays in the start-up debug line.
    static constexpr const char* kVersionBanner = "10.3.0";

    // `clock` is handed to the connections it creates (their protocol waits).
    explicit CUsbManager(std::shared_ptr<IUsbBackend> backend,
                         std::shared_ptr<IClock> clock = nullptr);
    // Stops the notices (no callback runs afterwards) and forgets the devices.
    ~CUsbManager();
    CUsbManager(const CUsbManager&) = delete;
    CUsbManager& operator=(const CUsbManager&) = delete;

    // Starts watching for `ids`; attach and detach notices go to `switchboardThread`.
    // True when ready; a backend that fails to start leaves the manager unready and no USB
    // meter appears.
    bool Start(EndpointId switchboardThread, const structUsbMatch& ids);
    bool IsReady() const;

    std::vector<structUsbDeviceEntry> AttachedDevices() const;
    std::size_t DeviceCount() const;
    // The devices whose connection was announced to the switchboard and not detached since.
    std::vector<UsbDeviceHandle> AnnouncedDevices() const;

private:
    bool OnAttach(UsbDeviceHandle device, const structUsbDeviceInfo& info);
    void OnDetach(UsbDeviceHandle device);
    void Shutdown();

    const std::shared_ptr<IUsbBackend> backend_;
    const std::shared_ptr<IClock> clock_;
    // Written by Start before the backend's notices begin; read by them.
    EndpointId switchboard_ = 0;
    structUsbMatch ids_;
    // Guards the lists: notices arrive on the backend's thread, readers sit elsewhere.
    mutable std::mutex mutex_;
    std::vector<structUsbDeviceEntry> devices_;
    std::vector<UsbDeviceHandle> announced_;
    bool ready_ = false;
};

}  // namespace kestrion
