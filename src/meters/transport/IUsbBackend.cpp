/*
 * Gives each backend result code a readable text for diagnostics, applies the rule that a device
 * matches when both identifiers are equal, and raises the log's detail to Trace once when the USB
 * debug environment variable is set.
 */
#include "meters/transport/IUsbBackend.h"

#include <cstdlib>
#include <mutex>

#include "platform/Log.h"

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
        // kUsbErrorOther and any value not listed above share this text.
        default:
            return "other error";
    }
}

bool UsbDeviceMatches(const structUsbMatch& match, std::uint16_t vendorId,
                      std::uint16_t productId) {
    return vendorId == match.vendorId && productId == match.productId;
}

void ApplyUsbDebugEnvironment() {
    static std::once_flag once;
    // call_once runs the environment check only on the first call, even when several threads call
    // at once; a threshold already at or below Trace is left alone.
    std::call_once(once, [] {
        const char* flag = std::getenv("KESTRION_USB_DEBUG");
        if (flag != nullptr && *flag != 0 && GetLogThreshold() > LogLevel::Trace)
            SetLogThreshold(LogLevel::Trace);
    });
}

}  // namespace kestrion
