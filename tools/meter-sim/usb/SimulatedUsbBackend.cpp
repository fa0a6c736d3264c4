/*
 * Simulates a USB bus holding TQ6 meter engines. Devices are kept by id in a map that never drops
 * them. Plugging and Init announce a device under a fresh handle through a queue of notices, and
 * only a device the attach callback accepts is listed by Devices. Writes on the out pipe feed the
 * engine; reads on the in pipe drain it and wait on its schedule. One mutex guards all state, and
 * a per-device change counter with a condition variable wakes waiting reads. Faults armed with
 * counts make chosen calls fail.
 */
#include "meter-sim/usb/SimulatedUsbBackend.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace kestrion::metersim {

namespace {

// Reports the given identifiers with one interface that has either no pipes or a bulk out pipe and
// a bulk in pipe, both at kMaxPacketSize.
structUsbDeviceInfo DescribeDevice(const structUsbMatch& ids, bool withPipes) {
    structUsbDeviceInfo info;
    info.vendorId = ids.vendorId;
    info.productId = ids.productId;
    structUsbInterface interface;
    if (withPipes) {
        interface.pipes.push_back(structUsbPipe{CSimulatedUsbBackend::kOutPipe,
                                                CSimulatedUsbBackend::kMaxPacketSize, kUsbPipeBulk,
                                                kUsbPipeOut, 0});
        interface.pipes.push_back(structUsbPipe{CSimulatedUsbBackend::kInPipe,
                                                CSimulatedUsbBackend::kMaxPacketSize, kUsbPipeBulk,
                                                kUsbPipeIn, 0});
    }
    info.interfaces.push_back(std::move(interface));
    return info;
}

}  // namespace

CSimulatedUsbBackend::CSimulatedUsbBackend(std::shared_ptr<IClock> clock)
    : clock_(clock ? std::move(clock) : CurrentClock()) {}

CSimulatedUsbBackend::~CSimulatedUsbBackend() {
    Uninit();
}

CSimulatedUsbBackend::DeviceId CSimulatedUsbBackend::AddDevice(const SimConfig& config,
                                                               const structUsbMatch& ids) {
    // Whatever model the config names, the USB device always runs a TQ6 engine.
    SimConfig tq6 = config;
    tq6.model = SimMeterModel::TQ6;
    std::shared_ptr<IClock> clock = clock_;
    auto engine = std::make_shared<CSimEngine>(tq6, [clock] {
        // The engine's clock shares the backend's clock and clamps negative readings to 0, since
        // SimClock is unsigned: -5 becomes 0.
        return static_cast<std::uint64_t>(std::max<std::int64_t>(clock->NowMs(), 0));
    });
    // The engine is built before taking the lock; the device is announced at once only if Init has
    // run, otherwise Init announces it later.
    std::lock_guard lock(mutex_);
    const DeviceId id = nextId_++;
    Device& device = devices_[id];
    device.id = id;
    device.engine = std::move(engine);
    device.ids = ids;
    if (initialised_)
        AnnounceLocked(device);
    return id;
}

std::shared_ptr<CSimEngine> CSimulatedUsbBackend::Engine(DeviceId id) {
    std::lock_guard lock(mutex_);
    Device* device = FindLocked(id);
    return device ? device->engine : nullptr;
}

void CSimulatedUsbBackend::Unplug(DeviceId id) {
    std::lock_guard lock(mutex_);
    if (Device* device = FindLocked(id))
        UnplugLocked(*device);
}

void CSimulatedUsbBackend::Plug(DeviceId id) {
    std::lock_guard lock(mutex_);
    Device* device = FindLocked(id);
    if (device == nullptr || device->plugged)
        return;
    device->engine->Plug();
    device->plugged = true;
    if (initialised_)
        AnnounceLocked(*device);
}

UsbDeviceHandle CSimulatedUsbBackend::HandleOf(DeviceId id) {
    std::lock_guard lock(mutex_);
    Device* device = FindLocked(id);
    return device ? device->handle : kNoUsbDevice;
}

void CSimulatedUsbBackend::SetUsbFault(DeviceId id, SimUsbFault fault, int count) {
    std::lock_guard lock(mutex_);
    if (Device* device = FindLocked(id))
        device->faults[static_cast<std::size_t>(fault)] = count;
}

std::uint64_t CSimulatedUsbBackend::TransfersStarted(DeviceId id) {
    std::lock_guard lock(mutex_);
    Device* device = FindLocked(id);
    return device ? device->transfers : 0;
}

CSimulatedUsbBackend::Device* CSimulatedUsbBackend::FindLocked(DeviceId id) {
    const auto found = devices_.find(id);
    return found == devices_.end() ? nullptr : &found->second;
}

CSimulatedUsbBackend::Device* CSimulatedUsbBackend::FindByHandleLocked(UsbDeviceHandle handle) {
    if (handle == kNoUsbDevice)
        return nullptr;
    for (auto& [id, device] : devices_) {
        // A handle only matches while its device is plugged, so a call with a handle from before
        // an unplug gets kUsbErrorNoDevice.
        if (device.handle == handle && device.plugged)
            return &device;
    }
    return nullptr;
}

bool CSimulatedUsbBackend::TakeFaultLocked(Device& device, SimUsbFault fault) {
    int& count = device.faults[static_cast<std::size_t>(fault)];
    // Counts down only when positive: 2 fires twice and then stays 0, while -1 fires on every
    // call.
    if (count == 0)
        return false;
    if (count > 0)
        --count;
    return true;
}

void CSimulatedUsbBackend::AnnounceLocked(Device& device) {
    // The simulated bus announces every device, whatever its identifiers, so that the
    // receiver's own matching is what decides.
    device.handle = nextHandle_++;
    // Each announcement takes a new handle, so handles from an earlier attachment never match
    // again; acceptance and the open state start over.
    device.accepted = false;
    device.open = false;
    const DeviceId id = device.id;
    const UsbDeviceHandle handle = device.handle;
    const structUsbDeviceInfo info = DescribeDevice(device.ids, true);
    // The notice runs later, so it carries the id and handle rather than the device and rechecks
    // them first.
    notices_.Post([this, id, handle, info] {
        std::function<bool(UsbDeviceHandle, const structUsbDeviceInfo&)> attach;
        {
            std::lock_guard lock(mutex_);
            Device* device = FindLocked(id);
            if (device == nullptr || device->handle != handle || !device->plugged)
                return;  // unplugged before the notice came round
            attach = callbacks_.attach;
        }
        // The callback runs with the mutex released because it may call GetDeviceInfo or Open,
        // which lock it; the handle already works for those calls, though Devices lists it only
        // once accepted.
        const bool accepted = attach && attach(handle, info);
        std::lock_guard lock(mutex_);
        Device* device = FindLocked(id);
        // An unplug or Uninit during the callback has cleared the handle, and the answer is then
        // dropped.
        if (device == nullptr || device->handle != handle)
            return;
        device->accepted = accepted;
        // A refused device loses its handle, so no call can reach it until it is announced again.
        if (!accepted)
            device->handle = kNoUsbDevice;
    });
}

void CSimulatedUsbBackend::UnplugLocked(Device& device) {
    if (!device.plugged)
        return;
    if (!device.engine->IsUnplugged())
        device.engine->Unplug();
    device.plugged = false;
    const UsbDeviceHandle handle = device.handle;
    const bool accepted = device.accepted;
    device.handle = kNoUsbDevice;
    device.accepted = false;
    device.open = false;
    // Bumping the change counter wakes any read waiting on this device; it then sees the device
    // unplugged and returns kUsbErrorNoDevice.
    ++device.changes;
    changed_.notify_all();
    if (handle == kNoUsbDevice || !initialised_)
        return;
    // A device whose attach notice is still queued was never accepted when this was
    // decided; the attach notice then finds it unplugged and nothing is announced at all.
    notices_.Post([this, handle, accepted] {
        std::function<void(UsbDeviceHandle)> detach;
        {
            std::lock_guard lock(mutex_);
            detach = callbacks_.detach;
        }
        // A device the receiver never accepted was never reported, so it gets no detach either.
        if (accepted && detach)
            detach(handle);
    });
}

int CSimulatedUsbBackend::Init(const structUsbMatch& match, structUsbCallbacks callbacks) {
    // Calling Init again first drops the previous callbacks and handles, then re-announces every
    // plugged device; it always returns kUsbOk.
    Uninit();
    notices_.Start();
    std::lock_guard lock(mutex_);
    initialised_ = true;
    match_ = match;
    callbacks_ = std::move(callbacks);
    for (auto& [id, device] : devices_) {
        if (device.plugged)
            AnnounceLocked(device);
    }
    return kUsbOk;
}

void CSimulatedUsbBackend::Uninit() {
    {
        std::lock_guard lock(mutex_);
        if (!initialised_)
            return;
        initialised_ = false;
    }
    // The mutex is not held here because queued notices take it themselves.
    notices_.Stop();
    std::lock_guard lock(mutex_);
    callbacks_ = {};
    for (auto& [id, device] : devices_) {
        device.handle = kNoUsbDevice;
        device.accepted = false;
        device.open = false;
        // Devices keep their plugged state, so a later Init announces them again; blocked reads
        // wake and see the handle changed.
        ++device.changes;
    }
    changed_.notify_all();
}

std::vector<UsbDeviceHandle> CSimulatedUsbBackend::Devices() {
    std::lock_guard lock(mutex_);
    std::vector<UsbDeviceHandle> handles;
    for (const auto& [id, device] : devices_) {
        if (device.plugged && device.accepted && device.handle != kNoUsbDevice)
            handles.push_back(device.handle);
    }
    return handles;
}

int CSimulatedUsbBackend::GetDeviceInfo(UsbDeviceHandle handle, structUsbDeviceInfo& info) {
    std::lock_guard lock(mutex_);
    Device* device = FindByHandleLocked(handle);
    if (device == nullptr)
        return kUsbErrorNoDevice;
    if (TakeFaultLocked(*device, SimUsbFault::DeviceInfo))
        return kUsbErrorIo;
    // The DeviceInfo fault is checked first and consumes a count on its own; NoPipes is consumed
    // only when DeviceInfo did not fire, and it then reports the interface with no pipes.
    info = DescribeDevice(device->ids, !TakeFaultLocked(*device, SimUsbFault::NoPipes));
    return kUsbOk;
}

int CSimulatedUsbBackend::Open(UsbDeviceHandle handle) {
    std::lock_guard lock(mutex_);
    Device* device = FindByHandleLocked(handle);
    if (device == nullptr)
        return kUsbErrorNoDevice;
    if (device->open)
        return kUsbOk;
    if (TakeFaultLocked(*device, SimUsbFault::Open))
        return kUsbErrorAccess;
    device->open = true;
    return kUsbOk;
}

void CSimulatedUsbBackend::Close(UsbDeviceHandle handle) {
    std::lock_guard lock(mutex_);
    Device* device = FindByHandleLocked(handle);
    if (device == nullptr)
        return;
    device->open = false;
    // Close also counts as a cancel, so a read in progress ends with kUsbErrorCancelled.
    ++device->cancels;
    ++device->changes;
    changed_.notify_all();
}

void CSimulatedUsbBackend::CancelTransfers(UsbDeviceHandle handle) {
    std::lock_guard lock(mutex_);
    Device* device = FindByHandleLocked(handle);
    if (device == nullptr)
        return;
    ++device->cancels;
    ++device->changes;
    changed_.notify_all();
}

int CSimulatedUsbBackend::Transfer(UsbDeviceHandle handle, std::uint8_t pipe, bool read,
                                   std::uint8_t* buffer, std::size_t length,
                                   std::size_t& transferred, std::int64_t timeoutMs) {
    transferred = 0;
    std::unique_lock lock(mutex_);
    Device* device = FindByHandleLocked(handle);
    if (device == nullptr)
        return kUsbErrorNoDevice;
    ++device->transfers;
    // Checked before the open state, so an armed disconnect shows as a missing device even on a
    // closed handle.
    if (device->engine->IsUnplugged()) {
        UnplugLocked(*device);  // the engine's own armed disconnect
        return kUsbErrorNoDevice;
    }
    if (!device->open)
        return kUsbErrorNotOpen;
    if (buffer == nullptr && length > 0)
        return kUsbErrorInvalid;
    if (read) {
        if (pipe != kInPipe)
            return kUsbErrorInvalid;
        return ReadLocked(lock, *device, buffer, length, transferred, timeoutMs);
    }
    if (pipe != kOutPipe)
        return kUsbErrorInvalid;
    if (TakeFaultLocked(*device, SimUsbFault::Write))
        return kUsbErrorIo;
    // The whole buffer is taken in one call, and the change counter wakes a read that may be
    // waiting for the answer.
    device->engine->Write(std::span<const std::uint8_t>(buffer, length));
    transferred = length;
    ++device->changes;
    changed_.notify_all();
    return kUsbOk;
}

int CSimulatedUsbBackend::ReadLocked(std::unique_lock<std::mutex>& lock, Device& device,
                                     std::uint8_t* buffer, std::size_t length,
                                     std::size_t& transferred, std::int64_t timeoutMs) {
    // The deadline and cancel count are fixed at the start; a Close or CancelTransfers during the
    // read changes `cancels` and ends it.
    const std::int64_t deadline = clock_->DeadlineAfter(timeoutMs);
    const UsbDeviceHandle handle = device.handle;
    const std::uint64_t cancels = device.cancels;
    bool expired = false;
    for (;;) {
        // Devices live in a map that never drops them, so `device` stays valid; the
        // handle tells whether it is still the same attachment.
        if (device.handle != handle || !device.plugged)
            return kUsbErrorNoDevice;
        if (device.cancels != cancels)
            return kUsbErrorCancelled;
        if (device.engine->IsUnplugged()) {
            UnplugLocked(device);
            return kUsbErrorNoDevice;
        }
        const std::vector<std::uint8_t> chunk = device.engine->Read(length - transferred);
        std::copy(chunk.begin(), chunk.end(), buffer + transferred);
        transferred += chunk.size();
        // A full length ends the read; otherwise a total that is a whole multiple of the packet
        // size keeps waiting, since a full packet may be followed by more.
        if (transferred == length)
            return kUsbOk;
        // A packet shorter than the pipe's maximum ends a bulk read, as on a real bus.
        if (!chunk.empty() && transferred % kMaxPacketSize != 0)
            return kUsbOk;
        if (expired)
            return kUsbErrorTimeout;

        // Any write, close, cancel, unplug or Uninit bumps `changes`, which ends the wait early.
        const std::uint64_t seen = device.changes;
        const auto ready = [&device, seen] { return device.changes != seen; };
        const std::int64_t now = clock_->NowMs();
        const std::optional<std::uint64_t> due = device.engine->NextOutputDueMs();
        // With the deadline at 1000 and output due at 900, the read pauses until 900 however that
        // wait ends; output due at 800 when it is already 850 gives a wait until 851.
        if (due && static_cast<std::int64_t>(*due) <= deadline) {
            // The meter's answer is on its way: its latency is a pause, not a time-out.
            const std::int64_t until = std::max(static_cast<std::int64_t>(*due), now + 1);
            clock_->WaitUntil(lock, changed_, until, ready, WaitKind::Pause);
        } else if (!clock_->WaitUntil(lock, changed_, deadline, ready, WaitKind::Timeout)) {
            expired = true;  // one more look at what arrived just in time
        }
    }
}

}  // namespace kestrion::metersim
