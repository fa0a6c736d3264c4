// The result word of every meter answer: the meter number in the high 16 bits, a code in
// the low 16 bits (0 success, 2 scanning, 3 meter lost or not connected, 5 reserved by
// another window, otherwise a connection error code; -1, no error recorded, arrives as
// 0xFFFF).
#pragma once

#include <cstdint>

namespace kestrion {

inline constexpr std::int64_t kResultSuccess = 0;
inline constexpr std::int64_t kResultScanning = 2;
inline constexpr std::int64_t kResultNotConnected = 3;
inline constexpr std::int64_t kResultReserved = 5;
// The code of a meter thread that ended with a non-zero exit code.
inline constexpr int kErrorThreadExit = 56;

// wParam values of WM_METER_IDLE.
inline constexpr std::uint64_t kIdleFailed = 0;
inline constexpr std::uint64_t kIdleResultFollows = 1;  // sent; WM_METER_RESULT follows
inline constexpr std::uint64_t kIdleOwnRequest = 0x10001;

// Codes of a device-texts write (WM_METER_CONFIG_WRITTEN, WM_METER_CONFIG_RESULT).
inline constexpr std::int64_t kConfigWritten = 20;
inline constexpr std::int64_t kConfigRefused = 21;
inline constexpr std::int64_t kConfigNotConnected = 3;

constexpr std::uint32_t MakeResultWord(std::int64_t meterNumber, std::int64_t code) {
    return (static_cast<std::uint32_t>(meterNumber & 0xFFFF) << 16) |
           static_cast<std::uint32_t>(code & 0xFFFF);
}
constexpr std::uint16_t ResultMeterNumber(std::uint64_t word) {
    return static_cast<std::uint16_t>((word >> 16) & 0xFFFF);
}
constexpr std::uint16_t ResultCode(std::uint64_t word) {
    return static_cast<std::uint16_t>(word & 0xFFFF);
}

// A signed code carried in a message's unsigned wParam (-1 stays recognisable as -1 when
// read back with CodeFromParam).
constexpr std::uint64_t CodeParam(std::int64_t code) {
    return static_cast<std::uint64_t>(code);
}
constexpr std::int64_t CodeFromParam(std::uint64_t param) {
    return static_cast<std::int64_t>(param);
}

}  // namespace kestrion
