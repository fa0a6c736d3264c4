// structMeterInfo: the description of one meter, copied by value wherever a meter is
// described (the meter keeps one, the switchboard keeps lists, messages carry heap copies).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "meters/transport/SerialSettings.h"

namespace kestrion {

// Meter models.
inline constexpr std::int64_t kMeterModelUnknown = -1;
inline constexpr std::int64_t kMeterModelNone = 0;  // manual entry ("PC")
inline constexpr std::int64_t kMeterModelTQ4 = 1;
inline constexpr std::int64_t kMeterModelTQ6 = 2;

// Transports.
inline constexpr std::int64_t kMeterTransportUnknown = -1;
inline constexpr std::int64_t kMeterTransportSerial = 0;
inline constexpr std::int64_t kMeterTransportUsb = 1;

// Meter states (the meter's status byte, see GetMeterStatusText).
inline constexpr std::int64_t kMeterStateStandby = 0;
inline constexpr std::int64_t kMeterStateNotIdentified = 254;

// The meter number of a second-generation meter whose serial number is not a number.
inline constexpr std::int64_t kMeterNumberNotNumeric = 9999;

// Indexes of the six meter texts.
inline constexpr std::size_t kMeterTextModel = 0;
inline constexpr std::size_t kMeterTextSerialNumber = 1;
inline constexpr std::size_t kMeterTextHardwareVersion = 2;
inline constexpr std::size_t kMeterTextSoftwareVersion = 3;
inline constexpr std::size_t kMeterTextLoaderVersion = 4;
inline constexpr std::size_t kMeterTextTechnician = 5;
inline constexpr std::size_t kMeterTextCount = 6;

struct structMeterInfo {
    std::int64_t model = kMeterModelUnknown;
    std::int64_t transport = kMeterTransportUnknown;
    std::int64_t state = kMeterStateStandby;
    std::int64_t port = -1;    // COM port number; -1 none
    std::int64_t number = -1;  // given by the switchboard; -1 none
    std::uint64_t owner = 0;   // window that reserved the meter; 0 free
    std::uint64_t device = 0;  // USB device handle; 0 on serial
    // The meter's own identity: its thread's identifier, never reused, so that two meters
    // with the same number (TQ4 #1 and a TQ6 with serial 0001, two unconfigured TQ6) stay
    // apart. 0 in records that describe no running meter.
    std::uint64_t identity = 0;
    std::array<std::u16string, kMeterTextCount> texts;
    std::uint32_t baud = BAUD_1200;
    std::uint16_t dataBits = DATABITS_7;
    std::uint16_t parity = PARITY_NONE;
    std::uint16_t stopBits = STOPBITS_20;
};

}  // namespace kestrion
