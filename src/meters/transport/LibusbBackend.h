// The USB backend for real meters, on libusb-1.0: hotplug notices (or one enumeration where
// the platform has no hotplug), asynchronous bulk transfers that can be cancelled, and an
// event thread of its own that drives libusb.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "meters/transport/IUsbBackend.h"
#include "meters/transport/UsbNoticeQueue.h"

struct libusb_context;
struct libusb_device;

namespace kestrion {

class CLibusbBackend final : public IUsbBackend {
public:
    // Creates the libusb context and starts the event thread. Without a context (no USB
    // support on the machine) every operation fails and Init reports the error.
    CLibusbBackend();
    ~CLibusbBackend() override;
    CLibusbBackend(const CLibusbBackend&) = delete;
    CLibusbBackend& operator=(const CLibusbBackend&) = delete;

    bool HasContext() const { return context_ != nullptr; }

    std::string VersionText() const override;
    int Init(const structUsbMatch& match, structUsbCallbacks callbacks) override;
    void Uninit() override;
    std::vector<UsbDeviceHandle> Devices() override;
    int GetDeviceInfo(UsbDeviceHandle device, structUsbDeviceInfo& info) override;
    int Open(UsbDeviceHandle device) override;
    void Close(UsbDeviceHandle device) override;
    int Transfer(UsbDeviceHandle device, std::uint8_t pipe, bool read, std::uint8_t* buffer,
                 std::size_t length, std::size_t& transferred, std::int64_t timeoutMs) override;
    void CancelTransfers(UsbDeviceHandle device) override;

    // Turns a libusb error code into a backend result.
    static int FromLibusbError(int error);

private:
    struct Device;
    struct OpenDevice;

    friend struct LibusbHotplugTrampoline;

    void RunEvents();
    // Called on libusb's thread: hands the event to the notice thread.
    void QueueHotplug(libusb_device* device, bool arrived);
    void OnArrived(const std::shared_ptr<libusb_device>& device);
    void OnLeft(const std::shared_ptr<libusb_device>& device);
    std::shared_ptr<Device> Find(UsbDeviceHandle device);

    libusb_context* context_ = nullptr;
    std::atomic<bool> stopEvents_{false};
    std::thread eventThread_;
    CUsbNoticeQueue notices_;

    // Guards everything below.
    std::mutex mutex_;
    bool initialised_ = false;
    bool hotplugRegistered_ = false;
    int hotplugHandle_ = 0;
    structUsbMatch match_;
    structUsbCallbacks callbacks_;
    UsbDeviceHandle nextHandle_ = 1;
    std::map<UsbDeviceHandle, std::shared_ptr<Device>> devices_;
};

// The backend the program uses for real meters.
std::shared_ptr<IUsbBackend> CreateDefaultUsbBackend();

}  // namespace kestrion
