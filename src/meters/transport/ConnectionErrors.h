// The connection error codes that every transport reports, and their texts for the user.
#pragma once

#include <string>

namespace kestrion {

inline constexpr int kConnectionNoError = -1;
inline constexpr int kErrorParametersNotSet = 1;
inline constexpr int kErrorPortNumber = 2;
inline constexpr int kErrorParity = 3;
inline constexpr int kErrorBaudRate = 4;
inline constexpr int kErrorDataBits = 5;
inline constexpr int kErrorStopBits = 6;
inline constexpr int kErrorOpenFailed = 11;
inline constexpr int kErrorEventCreation = 12;
inline constexpr int kErrorTransmission = 13;
inline constexpr int kErrorReceivedBuffer = 14;
inline constexpr int kErrorNotOpened = 15;
inline constexpr int kErrorInterruptMask = 16;
inline constexpr int kErrorNotResponding = 17;
inline constexpr int kErrorTimeout = 18;
inline constexpr int kErrorCommEvent = 19;
inline constexpr int kErrorConfigure = 20;
inline constexpr int kErrorUsbDescriptor = 21;
inline constexpr int kErrorUsbPipes = 22;
inline constexpr int kErrorAsyncTransfer = 23;
inline constexpr int kErrorBusy = 24;
// The device went away while the port was in use: a serial port that failed (an unplugged
// adapter, a closed line) or a USB meter that was unplugged.
inline constexpr int kErrorDeviceLost = 25;
// Not a connection error: the meter flagged a condition (or a reply failed its checksum).
inline constexpr int kStatusMeterFlagged = 50;

// "Connection Error: ..." for `code`; "Connection Error: Unknown Error" for any code
// without a text of its own.
std::u16string GetConnectionErrorText(int code);

}  // namespace kestrion
