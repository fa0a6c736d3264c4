// The small USB service the USB transport stands on: attach and detach notices for the
// meter's identifiers, device descriptions, open and close, bulk transfers with time-outs
// and cancellation. libusb implements it for real devices, the simulator for tests and demo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrion {

// Names one attachment of one device. Handles are never 0 and never reused: a device that
// is unplugged and plugged in again, or announced again after a new Init, gets a new one.
// Serial meters carry device 0, so a USB handle can never be mistaken for one of them.
using UsbDeviceHandle = std::uint64_t;
inline constexpr UsbDeviceHandle kNoUsbDevice = 0;

// Results of backend operations: 0 success, otherwise one of these.
inline constexpr int kUsbOk = 0;
inline constexpr int kUsbErrorTimeout = 1;
inline constexpr int kUsbErrorNoDevice = 2;  // unplugged, or a handle no longer valid
inline constexpr int kUsbErrorCancelled = 3;
inline constexpr int kUsbErrorIo = 4;
inline constexpr int kUsbErrorNotOpen = 5;
inline constexpr int kUsbErrorAccess = 6;  // no permission (see the udev rule) or claimed
inline constexpr int kUsbErrorInvalid = 7;
inline constexpr int kUsbErrorNotSupported = 8;
inline constexpr int kUsbErrorOther = 9;

// A text for a backend result, for diagnostics.
std::string UsbStatusText(int status);

// Pipe direction as the device description reports it.
inline constexpr std::uint8_t kUsbPipeIn = 1;
inline constexpr std::uint8_t kUsbPipeOut = 2;
// Pipe types (the USB endpoint transfer types).
inline constexpr std::uint8_t kUsbPipeControl = 0;
inline constexpr std::uint8_t kUsbPipeIsochronous = 1;
inline constexpr std::uint8_t kUsbPipeBulk = 2;
inline constexpr std::uint8_t kUsbPipeInterrupt = 3;

struct structUsbPipe {
    std::uint8_t number = 0;  // the endpoint address (0x81 for IN endpoint 1)
    std::uint16_t maxPacketSize = 0;
    std::uint8_t type = 0;
    std::uint8_t direction = 0;  // kUsbPipeIn or kUsbPipeOut
    std::uint8_t interval = 0;
};

struct structUsbInterface {
    std::uint8_t number = 0;
    std::uint8_t alternateSetting = 0;  // the active one
    std::vector<structUsbPipe> pipes;
};

// What a device reports about itself: identifiers and its active configuration.
struct structUsbDeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::vector<structUsbInterface> interfaces;
};

// The identifiers a meter is recognised by. Every other property of a device (class,
// revision, interfaces) is left open.
struct structUsbMatch {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// The matching rule: both identifiers equal.
bool UsbDeviceMatches(const structUsbMatch& match, std::uint16_t vendorId, std::uint16_t productId);

// Notices from the backend. They run on a thread of the backend (never the caller of Init),
// one at a time, in the order the events happened.
struct structUsbCallbacks {
    // A matching device is present (already at Init, or plugged in later). Returning false
    // rejects it: it gets no detach notice and its handle is dropped.
    std::function<bool(UsbDeviceHandle, const structUsbDeviceInfo&)> attach;
    // An accepted device went away; its transfers fail from now on.
    std::function<void(UsbDeviceHandle)> detach;
};

class IUsbBackend {
public:
    virtual ~IUsbBackend() = default;

    // The backend's version, for the start-up debug line.
    virtual std::string VersionText() const = 0;

    // Starts the notices for devices matching `match`: an attach notice for each matching
    // device already present, then one per device plugged in, a detach notice per accepted
    // device removed. kUsbOk or an error (then no notice comes).
    virtual int Init(const structUsbMatch& match, structUsbCallbacks callbacks) = 0;
    // Stops the notices: once it returns, no callback runs or will run. Handles announced so
    // far stop working (their transfers end with kUsbErrorNoDevice). Harmless when not
    // initialised. Never called from a callback.
    virtual void Uninit() = 0;

    // The accepted devices attached now.
    virtual std::vector<UsbDeviceHandle> Devices() = 0;
    virtual int GetDeviceInfo(UsbDeviceHandle device, structUsbDeviceInfo& info) = 0;

    // Makes the device's pipes usable (claims its interfaces). Opening an open device
    // succeeds. Close releases it; harmless for a closed or unknown handle; transfers in
    // progress end.
    virtual int Open(UsbDeviceHandle device) = 0;
    virtual void Close(UsbDeviceHandle device) = 0;

    // One bulk transfer on `pipe` (an endpoint address) of an open device: reads up to
    // `length` bytes into `buffer` or writes `length` bytes from it, within `timeoutMs`
    // (negative: no limit). A read ends early when the device sends a short packet.
    // `transferred` holds the bytes moved even when the result is an error (a time-out
    // after part of the data, a cancel).
    virtual int Transfer(UsbDeviceHandle device, std::uint8_t pipe, bool read, std::uint8_t* buffer,
                         std::size_t length, std::size_t& transferred, std::int64_t timeoutMs) = 0;
    // Ends every transfer in progress on the device at once (kUsbErrorCancelled).
    virtual void CancelTransfers(UsbDeviceHandle device) = 0;
};

// The USB layer writes to the program's log (platform/Log.h) in the area "usb": its start-up
// line and a failed start at Debug, every packet at Trace. When KESTRION_USB_DEBUG is set to
// a non-empty value the first time this is called (the USB manager and every USB connection
// call it as they are made), the log's threshold is lowered to Trace, so that those lines
// reach the log's sink (standard error unless a sink is installed) along with the other
// areas' traces. Later calls do nothing.
void ApplyUsbDebugEnvironment();

}  // namespace kestrion
