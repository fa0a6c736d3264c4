/*
 * Implements the USB backend on libusb. A background thread drives libusb's events, and hotplug or
 * a single enumeration feeds arrivals and departures through a notice queue onto its own thread.
 * Each device gets an entry keyed by a handle that is never reused. Open stores an OpenDevice that
 * running transfers share, so closing or unplugging only drops the entry's reference and the
 * libusb handle closes after the last transfer ends. mutex_ guards the device map and the
 * callbacks, each entry's mutex guards its open state and in-flight set, and user callbacks run
 * with neither held.
 */
#include "meters/transport/LibusbBackend.h"

#include <libusb.h>

#include <condition_variable>
#include <set>
#include <utility>
#include <vector>

namespace kestrion {

// A device handle of libusb with the interfaces it claimed; closed when the last transfer
// that uses it has ended.
struct CLibusbBackend::OpenDevice {
    OpenDevice(libusb_device_handle* h, std::vector<int> interfaces)
        : handle(h), claimed(std::move(interfaces)) {}
    // Releases each claimed interface and then closes the handle, once the last owner (the entry
    // or a running Transfer) lets go.
    ~OpenDevice() {
        for (const int number : claimed) libusb_release_interface(handle, number);
        libusb_close(handle);
    }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;

    libusb_device_handle* handle;
    std::vector<int> claimed;
};

struct CLibusbBackend::Device {
    explicit Device(std::shared_ptr<libusb_device> d) : device(std::move(d)) {}

    std::shared_ptr<libusb_device> device;
    UsbDeviceHandle handle = kNoUsbDevice;
    // Stays false until attach returns true; Devices lists only accepted entries, and OnLeft sends
    // detach only for them.
    bool accepted = false;  // guarded by the backend's mutex
    // Guards what follows.
    std::mutex mutex;
    // Once set, Open and Transfer fail with kUsbErrorNoDevice.
    bool gone = false;
    std::shared_ptr<OpenDevice> open;
    // Transfers submitted and not yet completed, kept so that Close, CancelTransfers, Uninit and
    // removal can cancel them.
    std::set<libusb_transfer*> inflight;
};

struct LibusbHotplugTrampoline {
    static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device,
                                     libusb_hotplug_event event, void* user) {
        // Runs on libusb's event thread and only queues the event, so attach and detach never run
        // on that thread.
        static_cast<CLibusbBackend*>(user)->QueueHotplug(
            device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        return 0;  // stay registered
    }
};

namespace {

// Where a transfer's completion lands (libusb calls back on the event thread).
struct PendingTransfer {
    std::mutex mutex;
    std::condition_variable cv;
    bool complete = false;
};

// Runs on the event thread; the flag is set under the mutex so the waiter in Transfer can tell a
// real completion from a spurious wake-up.
void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer) {
    auto* pending = static_cast<PendingTransfer*>(transfer->user_data);
    std::lock_guard lock(pending->mutex);
    pending->complete = true;
    pending->cv.notify_all();
}

int FromTransferStatus(int status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return kUsbOk;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return kUsbErrorTimeout;
        case LIBUSB_TRANSFER_CANCELLED:
            return kUsbErrorCancelled;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return kUsbErrorNoDevice;
        default:
            return kUsbErrorIo;  // stall, overflow, error
    }
}

// Takes a libusb reference so the device outlives the hotplug call and a freed device list; the
// last shared_ptr copy drops it.
std::shared_ptr<libusb_device> Referenced(libusb_device* device) {
    libusb_ref_device(device);
    return std::shared_ptr<libusb_device>(device, [](libusb_device* d) { libusb_unref_device(d); });
}

}  // namespace

// NOT_FOUND counts as a vanished device and BUSY as access denied; any code not listed becomes
// kUsbErrorOther.
int CLibusbBackend::FromLibusbError(int error) {
    switch (error) {
        case LIBUSB_SUCCESS:
            return kUsbOk;
        case LIBUSB_ERROR_TIMEOUT:
            return kUsbErrorTimeout;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return kUsbErrorNoDevice;
        case LIBUSB_ERROR_ACCESS:
        case LIBUSB_ERROR_BUSY:
            return kUsbErrorAccess;
        case LIBUSB_ERROR_IO:
        case LIBUSB_ERROR_PIPE:
        case LIBUSB_ERROR_OVERFLOW:
            return kUsbErrorIo;
        case LIBUSB_ERROR_INVALID_PARAM:
            return kUsbErrorInvalid;
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return kUsbErrorNotSupported;
        case LIBUSB_ERROR_INTERRUPTED:
            return kUsbErrorCancelled;
        default:
            return kUsbErrorOther;
    }
}

CLibusbBackend::CLibusbBackend() {
    // On failure context_ stays null and no event thread starts, so Init later returns
    // kUsbErrorNotSupported.
    if (libusb_init(&context_) != LIBUSB_SUCCESS) {
        context_ = nullptr;
        return;
    }
    eventThread_ = std::thread(&CLibusbBackend::RunEvents, this);
}

// Uninit runs first, while the event thread can still complete the transfers it cancels. The
// thread is then woken and joined, and entries holding device references are cleared before
// libusb_exit.
CLibusbBackend::~CLibusbBackend() {
    Uninit();
    if (context_ == nullptr)
        return;
    stopEvents_.store(true);
    // Wakes an event wait in progress so the join need not wait out the slice.
    libusb_interrupt_event_handler(context_);
    if (eventThread_.joinable())
        eventThread_.join();
    {
        std::lock_guard lock(mutex_);
        devices_.clear();
    }
    libusb_exit(context_);
}

void CLibusbBackend::RunEvents() {
    while (!stopEvents_.load()) {
        // The 100 ms slices limit how long the loop can go without seeing stopEvents_.
        timeval slice{0, 100000};
        libusb_handle_events_timeout_completed(context_, &slice, nullptr);
    }
}

std::string CLibusbBackend::VersionText() const {
    const libusb_version* version = libusb_get_version();
    return "libusb " + std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->micro);
}

int CLibusbBackend::Init(const structUsbMatch& match, structUsbCallbacks callbacks) {
    if (context_ == nullptr)
        return kUsbErrorNotSupported;
    // Ends any earlier session, so a second Init starts over with the new match and callbacks.
    Uninit();
    {
        std::lock_guard lock(mutex_);
        match_ = match;
        callbacks_ = std::move(callbacks);
        initialised_ = true;
    }
    // The queue runs before registration because, with the enumerate flag, present devices can be
    // reported during the register call.
    notices_.Start();
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
        libusb_hotplug_callback_handle handle = 0;
        // With the enumerate flag the devices already present are reported first.
        const int result = libusb_hotplug_register_callback(
            context_,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE, match.vendorId, match.productId, LIBUSB_HOTPLUG_MATCH_ANY,
            &LibusbHotplugTrampoline::OnHotplug, this, &handle);
        // A failed registration tears the session down again, so no half-started state is left.
        if (result != LIBUSB_SUCCESS) {
            Uninit();
            return FromLibusbError(result);
        }
        std::lock_guard lock(mutex_);
        hotplugRegistered_ = true;
        hotplugHandle_ = handle;
        return kUsbOk;
    }
    // Without hotplug support the devices present now are all the program will see.
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) {
        Uninit();
        return FromLibusbError(static_cast<int>(count));
    }
    // Every device is queued; OnArrived drops those that don't match, since enumeration has no
    // vendor filter.
    for (ssize_t i = 0; i < count; ++i) QueueHotplug(list[i], true);
    // Unreferencing the listed devices is fine because QueueHotplug took its own reference to
    // each.
    libusb_free_device_list(list, 1);
    return kUsbOk;
}

void CLibusbBackend::Uninit() {
    bool deregister = false;
    int handle = 0;
    {
        std::lock_guard lock(mutex_);
        // Returns at once when not initialised, which makes repeated calls and the call from the
        // destructor harmless.
        if (!initialised_)
            return;
        initialised_ = false;
        deregister = hotplugRegistered_;
        handle = hotplugHandle_;
        hotplugRegistered_ = false;
    }
    if (deregister)
        libusb_hotplug_deregister_callback(context_, handle);
    // Waits for a notice being delivered; the rest are dropped.
    notices_.Stop();
    // Entries are swapped out under mutex_ and finished outside it, taking only each entry's own
    // mutex.
    std::map<UsbDeviceHandle, std::shared_ptr<Device>> devices;
    {
        std::lock_guard lock(mutex_);
        devices.swap(devices_);
        callbacks_ = {};
    }
    for (auto& [id, device] : devices) {
        std::lock_guard lock(device->mutex);
        device->gone = true;
        // Cancelling makes blocked Transfer calls return; each keeps its OpenDevice, so the handle
        // closes only after its transfer completes.
        for (libusb_transfer* transfer : device->inflight) libusb_cancel_transfer(transfer);
        device->open.reset();
    }
}

void CLibusbBackend::QueueHotplug(libusb_device* device, bool arrived) {
    auto held = Referenced(device);
    // The captured reference keeps the device valid until the notice runs on the queue's thread.
    notices_.Post([this, held, arrived] {
        if (arrived) {
            OnArrived(held);
        } else {
            OnLeft(held);
        }
    });
}

void CLibusbBackend::OnArrived(const std::shared_ptr<libusb_device>& device) {
    libusb_device_descriptor descriptor{};
    // A device whose descriptor can't be read is ignored without a notice.
    if (libusb_get_device_descriptor(device.get(), &descriptor) != LIBUSB_SUCCESS)
        return;
    structUsbCallbacks callbacks;
    UsbDeviceHandle handle = kNoUsbDevice;
    {
        std::lock_guard lock(mutex_);
        if (!initialised_ || !UsbDeviceMatches(match_, descriptor.idVendor, descriptor.idProduct)) {
            return;
        }
        for (const auto& [id, known] : devices_) {
            if (known->device == device)
                return;  // reported twice (enumeration racing a plug-in)
        }
        auto entry = std::make_shared<Device>(device);
        // Handles start at 1 and only increase: the first device gets 1, and the same device
        // plugged in again gets 2.
        handle = entry->handle = nextHandle_++;
        devices_[handle] = entry;
        // The callbacks are copied so attach runs without mutex_; attach can then call
        // GetDeviceInfo or Open, which take that non-recursive mutex, without deadlocking.
        callbacks = callbacks_;
    }
    structUsbDeviceInfo info;
    // The entry is already in devices_, so GetDeviceInfo can describe it; if that fails, attach
    // still gets both identifiers.
    if (GetDeviceInfo(handle, info) != kUsbOk) {
        info.vendorId = descriptor.idVendor;
        info.productId = descriptor.idProduct;
    }
    // With no attach callback the device counts as rejected.
    const bool accepted = callbacks.attach && callbacks.attach(handle, info);
    std::shared_ptr<Device> entry;
    {
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(handle);
        // Uninit may have removed the entry while attach ran; then nothing is left to do.
        if (found == devices_.end())
            return;
        if (accepted) {
            found->second->accepted = true;
            return;
        }
        // A rejected device is removed and marked gone, so a handle the callback kept stops
        // working, and it never gets a detach.
        entry = found->second;
        devices_.erase(found);
    }
    std::lock_guard lock(entry->mutex);
    entry->gone = true;
    entry->open.reset();
}

void CLibusbBackend::OnLeft(const std::shared_ptr<libusb_device>& device) {
    std::shared_ptr<Device> entry;
    structUsbCallbacks callbacks;
    {
        std::lock_guard lock(mutex_);
        for (auto it = devices_.begin(); it != devices_.end(); ++it) {
            // shared_ptr equality compares the underlying libusb device pointers.
            if (it->second->device == device) {
                entry = it->second;
                devices_.erase(it);
                break;
            }
        }
        callbacks = callbacks_;
    }
    // Devices that never got an entry, or whose entry was already removed by a rejection or by
    // Uninit, produce no notice.
    if (!entry)
        return;
    {
        std::lock_guard lock(entry->mutex);
        entry->gone = true;
        for (libusb_transfer* transfer : entry->inflight) libusb_cancel_transfer(transfer);
        entry->open.reset();
    }
    if (entry->accepted && callbacks.detach)
        callbacks.detach(entry->handle);
}

// Returns a shared copy so the caller can keep using the entry after mutex_ is released, even if
// it is erased meanwhile.
std::shared_ptr<CLibusbBackend::Device> CLibusbBackend::Find(UsbDeviceHandle device) {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(device);
    return found == devices_.end() ? nullptr : found->second;
}

std::vector<UsbDeviceHandle> CLibusbBackend::Devices() {
    std::lock_guard lock(mutex_);
    std::vector<UsbDeviceHandle> handles;
    for (const auto& [id, device] : devices_) {
        if (device->accepted)
            handles.push_back(id);
    }
    return handles;
}

int CLibusbBackend::GetDeviceInfo(UsbDeviceHandle device, structUsbDeviceInfo& info) {
    const auto entry = Find(device);
    if (!entry)
        return kUsbErrorNoDevice;
    libusb_device_descriptor descriptor{};
    int result = libusb_get_device_descriptor(entry->device.get(), &descriptor);
    if (result != LIBUSB_SUCCESS)
        return FromLibusbError(result);
    libusb_config_descriptor* config = nullptr;
    result = libusb_get_active_config_descriptor(entry->device.get(), &config);
    if (result != LIBUSB_SUCCESS)
        result = libusb_get_config_descriptor(entry->device.get(), 0, &config);
    if (result != LIBUSB_SUCCESS)
        return FromLibusbError(result);
    structUsbDeviceInfo described;
    described.vendorId = descriptor.idVendor;
    described.productId = descriptor.idProduct;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1)
            continue;
        // libusb does not report the active alternate setting; the meter uses the first.
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        structUsbInterface out;
        out.number = setting.bInterfaceNumber;
        out.alternateSetting = setting.bAlternateSetting;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            structUsbPipe pipe;
            pipe.number = endpoint.bEndpointAddress;
            pipe.maxPacketSize = endpoint.wMaxPacketSize;
            // The low two bits of bmAttributes are the transfer type, matching the kUsbPipe type
            // constants; bit 0x80 of the address marks IN, so 0x81 is IN and 0x02 is OUT.
            pipe.type = endpoint.bmAttributes & 0x03;
            pipe.direction = (endpoint.bEndpointAddress & 0x80) != 0 ? kUsbPipeIn : kUsbPipeOut;
            pipe.interval = endpoint.bInterval;
            out.pipes.push_back(pipe);
        }
        described.interfaces.push_back(std::move(out));
    }
    libusb_free_config_descriptor(config);
    // info is assigned only on success, so a caller never sees a partial description.
    info = std::move(described);
    return kUsbOk;
}

int CLibusbBackend::Open(UsbDeviceHandle device) {
    const auto entry = Find(device);
    if (!entry)
        return kUsbErrorNoDevice;
    std::lock_guard lock(entry->mutex);
    if (entry->gone)
        return kUsbErrorNoDevice;
    // An already open device succeeds without claiming its interfaces again.
    if (entry->open)
        return kUsbOk;
    libusb_device_handle* handle = nullptr;
    int result = libusb_open(entry->device.get(), &handle);
    if (result != LIBUSB_SUCCESS)
        return FromLibusbError(result);
    // A kernel driver bound to the interface is set aside while the program holds it.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    libusb_config_descriptor* config = nullptr;
    result = libusb_get_active_config_descriptor(entry->device.get(), &config);
    if (result != LIBUSB_SUCCESS) {
        libusb_close(handle);
        return FromLibusbError(result);
    }
    std::vector<int> claimed;
    // Claims the number of each interface's first alternate setting, the one GetDeviceInfo
    // describes; the loop stops at the first failure and the claims made before it are undone
    // below.
    for (int i = 0; i < config->bNumInterfaces && result == LIBUSB_SUCCESS; ++i) {
        if (config->interface[i].num_altsetting < 1)
            continue;
        const int number = config->interface[i].altsetting[0].bInterfaceNumber;
        result = libusb_claim_interface(handle, number);
        if (result == LIBUSB_SUCCESS)
            claimed.push_back(number);
    }
    libusb_free_config_descriptor(config);
    if (result != LIBUSB_SUCCESS) {
        for (const int number : claimed) libusb_release_interface(handle, number);
        libusb_close(handle);
        return FromLibusbError(result);
    }
    entry->open = std::make_shared<OpenDevice>(handle, std::move(claimed));
    return kUsbOk;
}

void CLibusbBackend::Close(UsbDeviceHandle device) {
    const auto entry = Find(device);
    if (!entry)
        return;
    std::lock_guard lock(entry->mutex);
    // Unlike removal, gone stays false, so the device can be opened again.
    for (libusb_transfer* transfer : entry->inflight) libusb_cancel_transfer(transfer);
    entry->open.reset();
}

void CLibusbBackend::CancelTransfers(UsbDeviceHandle device) {
    const auto entry = Find(device);
    if (!entry)
        return;
    std::lock_guard lock(entry->mutex);
    for (libusb_transfer* transfer : entry->inflight) libusb_cancel_transfer(transfer);
}

int CLibusbBackend::Transfer(UsbDeviceHandle device, std::uint8_t pipe, bool read,
                             std::uint8_t* buffer, std::size_t length, std::size_t& transferred,
                             std::int64_t timeoutMs) {
    transferred = 0;
    // libusb takes the length as an int, so anything above INT32_MAX is refused; a null buffer is
    // allowed only for zero length.
    if (length > static_cast<std::size_t>(INT32_MAX) || (buffer == nullptr && length > 0))
        return kUsbErrorInvalid;
    const auto entry = Find(device);
    if (!entry)
        return kUsbErrorNoDevice;
    std::shared_ptr<OpenDevice> open;
    {
        std::lock_guard lock(entry->mutex);
        if (entry->gone)
            return kUsbErrorNoDevice;
        // This copy keeps the libusb handle open for the whole transfer, even if Close or removal
        // resets the entry's pointer.
        open = entry->open;
    }
    if (!open)
        return kUsbErrorNotOpen;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr)
        return kUsbErrorOther;
    // pending can live on this stack frame because the function waits below until the completion
    // callback has run.
    PendingTransfer pending;
    // Pipe 0x01 read becomes 0x81, and pipe 0x81 written becomes 0x01.
    const std::uint8_t endpoint =
        read ? static_cast<std::uint8_t>(pipe | 0x80) : static_cast<std::uint8_t>(pipe & 0x7F);
    // libusb reads 0 as no limit, so a negative request becomes 0 and an explicit 0 becomes 1 ms:
    // -1 gives 0, 0 gives 1, 250 gives 250.
    const unsigned timeout =
        timeoutMs < 0 ? 0u : static_cast<unsigned>(timeoutMs > 0 ? timeoutMs : 1);
    libusb_fill_bulk_transfer(transfer, open->handle, endpoint, buffer, static_cast<int>(length),
                              &OnTransferDone, &pending, timeout);
    {
        std::lock_guard lock(entry->mutex);
        // The second check under the entry's lock catches a Close, or a Close and reopen, since
        // the first check; submitting under that lock means any later cancel finds the transfer in
        // inflight.
        if (entry->gone || entry->open != open) {
            libusb_free_transfer(transfer);
            return entry->gone ? kUsbErrorNoDevice : kUsbErrorNotOpen;
        }
        const int result = libusb_submit_transfer(transfer);
        if (result != LIBUSB_SUCCESS) {
            libusb_free_transfer(transfer);
            return FromLibusbError(result);
        }
        entry->inflight.insert(transfer);
    }
    {
        // libusb always completes a submitted transfer (time-out, cancel, removal), and the
        // event thread runs as long as this backend exists.
        std::unique_lock lock(pending.mutex);
        pending.cv.wait(lock, [&pending] { return pending.complete; });
    }
    {
        std::lock_guard lock(entry->mutex);
        // The transfer leaves inflight only after it completes, so until then a cancel can still
        // reach it.
        entry->inflight.erase(transfer);
    }
    // The bytes moved are reported even when the status is a time-out or a cancel.
    transferred =
        transfer->actual_length > 0 ? static_cast<std::size_t>(transfer->actual_length) : 0;
    const int status = FromTransferStatus(transfer->status);
    libusb_free_transfer(transfer);
    return status;
}

std::shared_ptr<IUsbBackend> CreateDefaultUsbBackend() {
    // The backend is returned even without a libusb context; its Init then fails with
    // kUsbErrorNotSupported.
    return std::make_shared<CLibusbBackend>();
}

}  // namespace kestrion
