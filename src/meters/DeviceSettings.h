// Records that carry a second-generation meter's settings between the meter window and the
// meter: its device texts, and its serial port-setting letter.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Messages.h"

namespace kestrion {

// The device texts of a second-generation meter and the window that asked for them.
struct structDeviceSettings {
    EndpointId window = 0;
    std::u16string model;
    std::u16string serialNumber;
    std::u16string hardwareVersion;
    std::u16string softwareVersion;
    std::u16string technicianName;
    std::u16string loaderVersion;
};

// Port-setting letters: 'A' 1200 baud, 7 data bits, 2 stop bits; 'B' 1200, 8, 2;
// 'C' 9600, 8, 2; '0' not known.
inline constexpr char kPortLetterUnknown = '0';

// The meter's port-setting letter and the window that receives it.
struct structPortSetting {
    EndpointId window = 0;
    char letter = kPortLetterUnknown;
};

}  // namespace kestrion
