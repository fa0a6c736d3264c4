#include "meters/transport/UsbManager.h"

#include <algorithm>
#include <utility>

#include "meters/MeterMessages.h"
#include "meters/transport/UsbConnection.h"
#include "platform/Log.h"

namespace kestrion {

namespace {

constexpr char kLogArea[] = "usb";

}  // namespace

CUsbManager::CUsbManager(std::shared_ptr<IUsbBackend> backend, std::shared_ptr<IClock> clock)
    : backend_(std::move(backend)), clock_(clock ? std::move(clock) : CurrentClock()) {}

CUsbManager::~CUsbManager() {
    Shutdown();
}

bool CUsbManager::Start(EndpointId switchboardThread, const structUsbMatch& ids) {
    Shutdown();
    switchboard_ = switchboardThread;
    ids_ = ids;
    // The driver kit printed its version to its debug output; libusb has no such channel
    // and no named kernel driver instance (access comes from the udev rule), so the
    // banner is a debug log line naming the kit version the protocol was written for and
    // the backend actually in use.
    ApplyUsbDebugEnvironment();
    KESTRION_LOG(LogLevel::Debug, kLogArea,
                 std::string("USB user mode version ") + kVersionBanner + " (" +
                     (backend_ ? backend_->VersionText() : std::string("no backend")) + ")");
    if (!backend_)
        return false;
    structUsbCallbacks callbacks;
    callbacks.attach = [this](UsbDeviceHandle device, const structUsbDeviceInfo& info) {
        return OnAttach(device, info);
    };
    callbacks.detach = [this](UsbDeviceHandle device) { OnDetach(device); };
    const int status = backend_->Init(ids_, std::move(callbacks));
    if (status != kUsbOk) {
        // Not shown to the operator: no USB meter will appear, which is what they see.
        KESTRION_LOG(LogLevel::Debug, kLogArea,
                     "DriverInit: failed to initialize USB driver error:" + UsbStatusText(status));
        return false;
    }
    std::lock_guard lock(mutex_);
    ready_ = true;
    return true;
}

bool CUsbManager::IsReady() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

std::vector<structUsbDeviceEntry> CUsbManager::AttachedDevices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

std::size_t CUsbManager::DeviceCount() const {
    std::lock_guard lock(mutex_);
    return devices_.size();
}

std::vector<UsbDeviceHandle> CUsbManager::AnnouncedDevices() const {
    std::lock_guard lock(mutex_);
    return announced_;
}

bool CUsbManager::OnAttach(UsbDeviceHandle device, const structUsbDeviceInfo& info) {
    if (!UsbDeviceMatches(ids_, info.vendorId, info.productId))
        return false;
    std::size_t count = 0;
    {
        structUsbDeviceEntry entry;
        entry.device = device;
        entry.vendorId = info.vendorId;
        entry.productId = info.productId;
        if (!info.interfaces.empty()) {
            entry.interfaceNumber = info.interfaces.front().number;
            entry.alternateSetting = info.interfaces.front().alternateSetting;
        }
        std::lock_guard lock(mutex_);
        devices_.push_back(entry);
        count = devices_.size();
    }
    auto connection = std::make_unique<CUsbConnection>(backend_, clock_);
    if (connection->Start(device, count) < 0)
        return true;  // the connection stops as it goes; the device stays listed
    {
        std::lock_guard lock(mutex_);
        announced_.push_back(device);
    }
    // The switchboard owns the connection from here; if it has gone, the payload (and the
    // connection with its workers) is destroyed by the failed post.
    PostThreadMessage(switchboard_, WM_SB_USB_DEVICE, kUsbDeviceAttached, 0,
                      Payload::Owned(std::move(connection)));
    return true;
}

void CUsbManager::OnDetach(UsbDeviceHandle device) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(devices_, [device](const structUsbDeviceEntry& entry) {
            return entry.device == device;
        });
    }
    PostThreadMessage(switchboard_, WM_SB_USB_DEVICE, kUsbDeviceDetached,
                      static_cast<std::int64_t>(device));
    std::lock_guard lock(mutex_);
    std::erase(announced_, device);
}

void CUsbManager::Shutdown() {
    bool wasReady = false;
    {
        std::lock_guard lock(mutex_);
        wasReady = ready_;
        ready_ = false;
    }
    if (wasReady && backend_)
        backend_->Uninit();
    std::lock_guard lock(mutex_);
    devices_.clear();
    announced_.clear();
}

}  // namespace kestrion
