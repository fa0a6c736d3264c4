#include "meters/transport/IUsbBackend.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>

namespace kestrion {

std::string UsbStatusText(int status) {
    switch (status) {
        case kUsbOk:
            return "success";
        case kUsbErrorTimeout:
            return "transfer timed out";
        case kUsbErrorNoDevice:
            return "no such device (it may have been disconnected)";
        case kUsbErrorCancelled:
            return "transfer cancelled";
        case kUsbErrorIo:
            return "input/output error";
        case kUsbErrorNotOpen:
            return "device not open";
        case kUsbErrorAccess:
            return "access denied (insufficient permissions or device busy)";
        case kUsbErrorInvalid:
            return "invalid parameter";
        case kUsbErrorNotSupported:
            return "operation not supported on this platform";
        default:
            return "other error";
    }
}

bool UsbDeviceMatches(const structUsbMatch& match, std::uint16_t vendorId,
                      std::uint16_t productId) {
    return vendorId == match.vendorId && productId == match.productId;
}

namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& Sink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

}  // namespace

void UsbDebugLog(const std::string& line) {
    std::lock_guard lock(SinkMutex());
    if (Sink()) {
        Sink()(line);
        return;
    }
    const char* flag = std::getenv("KESTRION_USB_DEBUG");
    if (flag != nullptr && *flag != 0)
        std::clog << "kestrion usb: " << line << '\n';
}

void SetUsbDebugSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(SinkMutex());
    Sink() = std::move(sink);
}

}  // namespace kestrion
