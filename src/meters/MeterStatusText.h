// The text of a meter's status byte, as the meter windows, the menus and the acquisition's
// messages show it (" Standby", " Sensor (hardware) error", ...).
#pragma once

#include <cstdint>
#include <string>

namespace kestrion {

std::u16string GetMeterStatusText(std::uint8_t status);

}  // namespace kestrion
